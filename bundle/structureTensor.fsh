// The structure tensor of the picture's colour gradient, one target pixel
// apart: Sobel derivatives gx, gy of each channel, summed as
// (gx.gx, gy.gy, gx.gy) over R, G and B. The components are signed and
// unbounded, so the target is half-float.
precision highp float;

uniform sampler2D tex0;
uniform vec2 texSize;
varying vec2 v_texcoord0;

vec3 at(float x, float y) { return texture2D(tex0, v_texcoord0 + vec2(x, y) / texSize).rgb; }

void main() {
  vec3 gx = (-1.0 * at(-1.0, -1.0) - 2.0 * at(-1.0, 0.0) - 1.0 * at(-1.0, 1.0) +
             1.0 * at(1.0, -1.0) + 2.0 * at(1.0, 0.0) + 1.0 * at(1.0, 1.0)) / 4.0;
  vec3 gy = (-1.0 * at(-1.0, -1.0) - 2.0 * at(0.0, -1.0) - 1.0 * at(1.0, -1.0) +
             1.0 * at(-1.0, 1.0) + 2.0 * at(0.0, 1.0) + 1.0 * at(1.0, 1.0)) / 4.0;
  gl_FragColor = vec4(dot(gx, gx), dot(gy, gy), dot(gx, gy), 1.0);
}
