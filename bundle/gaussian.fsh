// One axis of a separable Gaussian of sigma pixels (direction (1, 0) or
// (0, 1)); taps out to 2 sigma, at most 12 on each side, weights
// renormalised over the taps used. The weights are the same at every
// pixel, so the caller works them out once from sigma: centreWeight for
// the centre, weights[q] for the taps 4q + 1 to 4q + 4 on each side, reach
// the last tap.
precision highp float;

uniform sampler2D tex0;
uniform float sigma;
uniform vec2 texSize;
uniform vec2 direction;
uniform float centreWeight;
uniform vec4 weights[3];
uniform float reach;
varying vec2 v_texcoord0;

vec2 step;

vec4 pair(float d) {
  return texture2D(tex0, v_texcoord0 + d * step) + texture2D(tex0, v_texcoord0 - d * step);
}

void main() {
  step = direction / texSize;
  vec4 sum = centreWeight * texture2D(tex0, v_texcoord0);
  for (int q = 0; q < 3; ++q) {
    vec4 w = weights[q];
    float d = float(4 * q + 1);
    if (d > reach) break;
    sum += w.x * pair(d);
    if (d + 1.0 > reach) break;
    sum += w.y * pair(d + 1.0);
    if (d + 2.0 > reach) break;
    sum += w.z * pair(d + 2.0);
    if (d + 3.0 > reach) break;
    sum += w.w * pair(d + 3.0);
  }
  gl_FragColor = sum;
}
