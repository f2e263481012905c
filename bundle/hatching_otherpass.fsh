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

// Brightness is a factor about 1, as the panels show it: 1 keeps the
// photo's tones, and each unit either way shifts them by a quarter, so
// that the drawing's range of strokes still shows at 0 and 2.
const float kBrightnessReach = 0.25;

// Dynamic sampler indexing is not GLSL ES 1.00: pick by comparison, so
// that a pixel reads the two textures it blends and nothing past the run.
float stroke(float index, vec2 uv) {
  if (index >= textureCount) return 1.0;
  if (index < 0.5) return texture2D(hatchingTexs[0], uv).r;
  if (index < 1.5) return texture2D(hatchingTexs[1], uv).r;
  if (index < 2.5) return texture2D(hatchingTexs[2], uv).r;
  if (index < 3.5) return texture2D(hatchingTexs[3], uv).r;
  if (index < 4.5) return texture2D(hatchingTexs[4], uv).r;
  return texture2D(hatchingTexs[5], uv).r;
}

void main() {
  vec3 colour = texture2D(tex0, v_texcoord0).rgb;
  float tone = dot(colour, vec3(0.299, 0.587, 0.114));
  tone = clamp((tone - 0.5) * max(contrast, 0.0) + 0.5 + (brightness - 1.0) * kBrightnessReach, 0.0, 1.0);
  if (tone < startTone || tone >= endTone) discard;
  vec2 p = v_texcoord0 * detail;
  float c = cos(rotation);
  float s = sin(rotation);
  vec2 uv = vec2(c * p.x + s * p.y, -s * p.x + c * p.y);
  float k = (tone - startTone) / toneDelta;
  float f = clamp(k - floor(k), 0.0, 1.0);
  float i = clamp(floor(k), 0.0, textureCount - 1.0);
  if (k < 0.0) { f = 0.0; }
  float ink = mix(stroke(i, uv), stroke(i + 1.0, uv), f);
  gl_FragColor = vec4(vec3(0.96078431, 0.95686275, 0.94117647) * ink, 1.0);
}
