// "lensblur_2" with the disc shrunk per pixel by the blur map's red value
// (0 no blur, 1 the full disc); the map is stretched over the image.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform sampler2D blurMap;
uniform float power;
uniform int sampleCount;
uniform vec2 offsets[70];
varying vec2 v_texcoord0;

void main() {
  vec4 centre = texture2D(tex0, v_texcoord0);
  float scale = clamp(texture2D(blurMap, v_texcoord0).r, 0.0, 1.0);
  if (scale <= 0.0) {
    gl_FragColor = centre;
    return;
  }
  vec3 sum = vec3(0.0);
  float total = 0.0;
  for (int i = 0; i < 70; ++i) {
    if (i >= sampleCount) break;
    vec3 c = texture2D(tex0, v_texcoord0 + offsets[i] * scale).rgb;
    float w = 1.0 + power * pow(dot(c, vec3(0.299, 0.587, 0.114)), power);
    sum += c * w;
    total += w;
  }
  gl_FragColor = total > 0.0 ? vec4(sum / total, centre.a) : centre;
}
