// A later pass of the pen strokes for drivers with too few texture units
// (see "hatching_firstpass"): the strokes of its run of textures for the
// tones from startTone up to endTone; every other pixel keeps what the
// passes before drew, or the paper.
precision highp float;

uniform sampler2D tex0;
// Up to six stroke textures: a run of the set on units 1 onward. Entries
// past the run are never selected.
uniform sampler2D hatchingTexs[6];
uniform float textureCount;
uniform vec2 detail;
uniform float brightness;
uniform float contrast;
uniform float rotation;
uniform float toneDelta;
uniform float startTone;
uniform float endTone;
varying vec2 v_texcoord0;

void main() {
  vec3 colour = texture2D(tex0, v_texcoord0).rgb;
  float tone = dot(colour, vec3(0.299, 0.587, 0.114));
  tone = clamp((tone - 0.5) * max(contrast, 0.0) + 0.5 + brightness, 0.0, 1.0);
  if (tone < startTone || tone >= endTone) discard;
  vec2 p = v_texcoord0 * detail;
  float c = cos(rotation);
  float s = sin(rotation);
  vec2 uv = vec2(c * p.x + s * p.y, -s * p.x + c * p.y);
  float k = (tone - startTone) / toneDelta;
  float f = clamp(k - floor(k), 0.0, 1.0);
  float i = clamp(floor(k), 0.0, textureCount - 1.0);
  if (k < 0.0) { f = 0.0; }
  float s0 = 1.0;
  float s1 = 1.0;
  // Dynamic sampler indexing is not GLSL ES 1.00: pick by comparison.
  for (int t = 0; t < 6; ++t) {
    if (float(t) >= textureCount) break;
    float v = texture2D(hatchingTexs[t], uv).r;
    if (float(t) == i) s0 = v;
    if (float(t) == i + 1.0) s1 = v;
  }
  if (i + 1.0 >= textureCount) s1 = 1.0;
  gl_FragColor = vec4(vec3(0.96078431, 0.95686275, 0.94117647) * mix(s0, s1, f), 1.0);
}
