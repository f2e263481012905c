// "dilation" with the rings scaled per pixel by the blur map's red value
// (0 the pixel itself, 1 the full rings); the map is stretched over the image.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform sampler2D blurMap;
uniform int sampleCount;
uniform vec2 offsets[35];
varying vec2 v_texcoord0;

void main() {
  float scale = clamp(texture2D(blurMap, v_texcoord0).r, 0.0, 1.0);
  vec4 best = texture2D(tex0, v_texcoord0);
  float bestLuma = dot(best.rgb, vec3(0.299, 0.587, 0.114));
  for (int i = 0; i < 35; ++i) {
    if (i >= sampleCount) break;
    vec4 c = texture2D(tex0, v_texcoord0 + offsets[i] * scale);
    float luma = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    if (luma > bestLuma) {
      best = c;
      bestLuma = luma;
    }
  }
  gl_FragColor = best;
}
