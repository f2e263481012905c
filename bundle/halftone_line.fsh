// A line screen: lines dotSize pixels apart, turned by rotation, each as
// thick as the picture is dark at that pixel (a full cell where it is
// black, nothing where it is white), black ink on white paper.
#extension GL_OES_standard_derivatives : enable
precision highp float;

uniform sampler2D tex0;
uniform float dotSize;
uniform float rotation;
uniform vec2 dims;
uniform vec2 one;
varying vec2 v_texcoord0;

void main() {
  float size = max(dotSize, 1.0);
  vec2 p = v_texcoord0 * dims;
  float across = -sin(rotation) * p.x + cos(rotation) * p.y;
  float d = abs(across - (floor(across / size) + 0.5) * size);
  vec3 colour = texture2D(tex0, v_texcoord0).rgb;
  float darkness = 1.0 - dot(colour, vec3(0.299, 0.587, 0.114));
  float half_width = 0.5 * size * darkness;
  float aa = max(fwidth(across), 0.5);
  float ink = 1.0 - smoothstep(half_width - aa, half_width + aa, d);
  if (darkness < 0.01) ink = 0.0;
  gl_FragColor = vec4(vec3(1.0 - ink), 1.0);
}
