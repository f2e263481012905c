// Saturation that spares colours which are already saturated. The colour
// moves towards its saturated colour S(v) x colour (the saturation matrix of
// the same factor) by a weight that falls with its own saturation (max - min
// channel): weight = 1 - spread x min(v, 1). Raising vibrance boosts muted
// colours most; lowering it mutes them first, and the shield fades as the
// factor approaches 0, where every colour reaches its grey as with
// saturation 0. The target's unsigned bytes clip what lands outside 0..1.
//
// S(v) x c - c = (1 - v) x (L - c), L the weighted luminance, so the filter
// passes vibrancePull = ((1 - v), (1 - v) x min(v, 1)) and the result is
// c + (pull.x - pull.y x spread) x (L - c). A software rasteriser runs this
// at about the copy's speed; a mat3 uniform, per-pixel min/max between
// channels and every further uniform component each cost it noticeably.
// spread = (|r - g| + |g - b| + |b - r|) / 2 is max - min without them.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform vec2 vibrancePull;
varying vec2 v_texcoord0;

void main() {
  vec4 color = texture2D(tex0, v_texcoord0);
  vec3 c = color.rgb;
  float spread = dot(abs(c - c.gbr), vec3(0.5));
  float luminance = dot(c, vec3(0.3086, 0.6094, 0.0820));
  gl_FragColor = vec4(c + (vibrancePull.x - vibrancePull.y * spread) * (vec3(luminance) - c), color.a);
}
