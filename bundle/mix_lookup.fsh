// The ink drawing tinted: outlines (tex0, bilinear by hand from tex0Size as
// in "mix") over the strokes on paper (tex1), the result's tone then looked
// up in the table tex2 (one row: entry i the colour of tone i).
precision highp float;

uniform sampler2D tex0;
uniform sampler2D tex1;
uniform sampler2D tex2;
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
  vec3 drawn = texture2D(tex1, v_texcoord0).rgb * outline(v_texcoord0);
  float tone = dot(drawn, vec3(0.299, 0.587, 0.114));
  gl_FragColor = vec4(texture2D(tex2, vec2((tone * 255.0 + 0.5) / 256.0, 0.5)).rgb, 1.0);
}
