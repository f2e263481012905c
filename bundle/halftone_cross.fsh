// A cross-hatched screen: two line screens at right angles, turned by
// rotation, dotSize pixels apart. Each line set covers the fraction
// f = 1 - sqrt(1 - darkness) of its cell, so the two together cover the
// darkness of the picture at that pixel.
#extension GL_OES_standard_derivatives : enable
precision highp float;

uniform sampler2D tex0;
uniform float dotSize;
uniform float rotation;
uniform vec2 dims;
uniform vec2 one;
varying vec2 v_texcoord0;

float lineInk(float across, float size, float halfWidth) {
  float d = abs(across - (floor(across / size) + 0.5) * size);
  float aa = max(fwidth(across), 0.5);
  return 1.0 - smoothstep(halfWidth - aa, halfWidth + aa, d);
}

void main() {
  float size = max(dotSize, 1.0);
  float c = cos(rotation);
  float s = sin(rotation);
  vec2 p = v_texcoord0 * dims;
  vec3 colour = texture2D(tex0, v_texcoord0).rgb;
  float darkness = 1.0 - dot(colour, vec3(0.299, 0.587, 0.114));
  float halfWidth = 0.5 * size * (1.0 - sqrt(max(1.0 - darkness, 0.0)));
  float ink = max(lineInk(-s * p.x + c * p.y, size, halfWidth), lineInk(c * p.x + s * p.y, size, halfWidth));
  if (darkness < 0.01) ink = 0.0;
  gl_FragColor = vec4(vec3(1.0 - ink), 1.0);
}
