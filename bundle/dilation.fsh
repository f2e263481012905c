// The dilation: each pixel becomes the brightest (by luma) of the samples at
// "offsets" and itself, so light areas grow over darker ones.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform int sampleCount;
uniform vec2 offsets[35];
varying vec2 v_texcoord0;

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
  gl_FragColor = best;
}
