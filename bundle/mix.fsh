// Dark outlines (tex0: white paper, darker where a line is) drawn over the
// colours of tex1 by multiplying. The outlines may be smaller than the
// target (computed on a reduced copy) and half-float, which samples
// nearest, so they are stretched back bilinearly by hand from tex0Size.
precision highp float;

uniform sampler2D tex0;
uniform sampler2D tex1;
uniform vec2 tex0Size;
varying vec2 v_texcoord0;

float outline(vec2 uv) {
  vec2 p = uv * tex0Size - 0.5;
  vec2 f = fract(p);
  vec2 base = (floor(p) + 0.5) / tex0Size;
  vec2 one = 1.0 / tex0Size;
  float a = texture2D(tex0, base).r;
  float b = texture2D(tex0, base + vec2(one.x, 0.0)).r;
  float c = texture2D(tex0, base + vec2(0.0, one.y)).r;
  float d = texture2D(tex0, base + one).r;
  return clamp(mix(mix(a, b, f.x), mix(c, d, f.x), f.y), 0.0, 1.0);
}

void main() {
  vec4 colour = texture2D(tex1, v_texcoord0);
  gl_FragColor = vec4(colour.rgb * outline(v_texcoord0), 1.0);
}
