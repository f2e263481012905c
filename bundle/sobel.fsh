// Sobel gradient magnitude of the luminance, one target pixel apart.
precision mediump float;

uniform sampler2D tex0;
uniform vec2 texSize;
varying vec2 v_texcoord0;

float at(float x, float y) {
  return dot(texture2D(tex0, v_texcoord0 + vec2(x, y) / texSize).rgb, vec3(0.299, 0.587, 0.114));
}

void main() {
  float gx = -at(-1.0, -1.0) - 2.0 * at(-1.0, 0.0) - at(-1.0, 1.0) + at(1.0, -1.0) + 2.0 * at(1.0, 0.0) + at(1.0, 1.0);
  float gy = -at(-1.0, -1.0) - 2.0 * at(0.0, -1.0) - at(1.0, -1.0) + at(-1.0, 1.0) + 2.0 * at(0.0, 1.0) + at(1.0, 1.0);
  gl_FragColor = vec4(vec3(clamp(length(vec2(gx, gy)) / 4.0, 0.0, 1.0)), 1.0);
}
