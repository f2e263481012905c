// This level's smoothed structure tensor (texJK) averaged with the coarser
// level's (texJK1, upsampled bilinearly from coarseSize), so the flow of
// large shapes steers the finer levels where their own structure is weak.
precision highp float;

uniform sampler2D texJK;
uniform sampler2D texJK1;
uniform vec2 coarseSize;
varying vec2 v_texcoord0;

vec4 upsampled(vec2 uv) {
  vec2 p = uv * coarseSize - 0.5;
  vec2 f = fract(p);
  vec2 base = (floor(p) + 0.5) / coarseSize;
  vec2 one = 1.0 / coarseSize;
  vec4 a = texture2D(texJK1, base);
  vec4 b = texture2D(texJK1, base + vec2(one.x, 0.0));
  vec4 c = texture2D(texJK1, base + vec2(0.0, one.y));
  vec4 d = texture2D(texJK1, base + one);
  return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

void main() {
  gl_FragColor = vec4(0.5 * (texture2D(texJK, v_texcoord0).rgb + upsampled(v_texcoord0).rgb), 1.0);
}
