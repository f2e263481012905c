// The bright-spot (facula) map: the dilated picture where its luma reaches
// the highlight threshold, black elsewhere.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform int sampleCount;
uniform vec2 offsets[35];
varying vec2 v_texcoord0;

const float kHighlight = 0.85;

void main() {
  vec4 best = texture2D(tex0, v_texcoord0);
  float bestLuma = dot(best.rgb, vec3(0.299, 0.587, 0.114));
  for (int i = 0; i < 35; ++i) {
    if (i >= sampleCount) break;
    vec4 c = texture2D(tex0, v_texcoord0 + offsets[i]);
    float luma = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    if (luma > bestLuma) {
      best = c;
      bestLuma = luma;
    }
  }
  gl_FragColor = bestLuma >= kHighlight ? vec4(best.rgb, 1.0) : vec4(0.0, 0.0, 0.0, 1.0);
}
