// One level of the multi-scale abstraction: the picture at this level
// (texFK) mixed with the coarser level's result (texFK1, upsampled
// bilinearly from coarseSize). The coarse result takes weight ps where the
// two agree; where they differ by more than tau_v (detail the coarse level
// lost) the picture comes back, the faster the larger the detail pd.
precision highp float;

uniform sampler2D texFK;
uniform sampler2D texFK1;
uniform float level;
uniform float ps;
uniform float pd;
uniform float tau_v;
uniform vec2 coarseSize;
varying vec2 v_texcoord0;

vec4 upsampled(vec2 uv) {
  vec2 p = uv * coarseSize - 0.5;
  vec2 f = fract(p);
  vec2 base = (floor(p) + 0.5) / coarseSize;
  vec2 one = 1.0 / coarseSize;
  vec4 a = texture2D(texFK1, base);
  vec4 b = texture2D(texFK1, base + vec2(one.x, 0.0));
  vec4 c = texture2D(texFK1, base + vec2(0.0, one.y));
  vec4 d = texture2D(texFK1, base + one);
  return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

void main() {
  vec3 fine = texture2D(texFK, v_texcoord0).rgb;
  vec3 coarse = upsampled(v_texcoord0).rgb;
  float keepFine = clamp(pd * max(length(fine - coarse) - tau_v, 0.0), 0.0, 1.0);
  gl_FragColor = vec4(mix(fine, coarse, ps * (1.0 - keepFine)), 1.0);
}
