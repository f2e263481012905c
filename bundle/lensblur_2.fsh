// The lens blur: a weighted mix of the samples at "offsets" (rings of a
// disc, in texture coordinates). A sample weighs 1 + power x luma^power, so
// highlights dominate the disc as they do in an out-of-focus lens, while a
// flat area stays flat.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform float power;
uniform int sampleCount;
uniform vec2 offsets[70];
varying vec2 v_texcoord0;

void main() {
  vec3 sum = vec3(0.0);
  float total = 0.0;
  for (int i = 0; i < 70; ++i) {
    if (i >= sampleCount) break;
    vec3 c = texture2D(tex0, v_texcoord0 + offsets[i]).rgb;
    float w = 1.0 + power * pow(dot(c, vec3(0.299, 0.587, 0.114)), power);
    sum += c * w;
    total += w;
  }
  vec4 centre = texture2D(tex0, v_texcoord0);
  gl_FragColor = total > 0.0 ? vec4(sum / total, centre.a) : centre;
}
