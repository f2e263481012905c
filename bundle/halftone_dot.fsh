// A dot screen: cells of dotSize pixels on a grid turned by rotation; each
// cell holds one round ink dot whose area follows the darkness of the
// picture at the cell's centre, black ink on white paper. The edge is
// smoothed over about one pixel (fwidth), so the screen does not crawl.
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
  float c = cos(rotation);
  float s = sin(rotation);
  vec2 p = v_texcoord0 * dims;
  vec2 q = vec2(c * p.x + s * p.y, -s * p.x + c * p.y);
  vec2 centre = (floor(q / size) + 0.5) * size;
  vec2 back = vec2(c * centre.x - s * centre.y, s * centre.x + c * centre.y);
  vec3 colour = texture2D(tex0, clamp(back * one, 0.0, 1.0)).rgb;
  float darkness = 1.0 - dot(colour, vec3(0.299, 0.587, 0.114));
  float radius = 0.5642 * size * sqrt(darkness);
  float d = length(q - centre);
  float aa = max(fwidth(d), 0.5);
  float ink = 1.0 - smoothstep(radius - aa, radius + aa, d);
  if (darkness < 0.01) ink = 0.0;
  gl_FragColor = vec4(vec3(1.0 - ink), 1.0);
}
