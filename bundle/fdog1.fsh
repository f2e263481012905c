// The difference of Gaussians smoothed along the flow (a line integral
// that follows the tangent field, Gaussian of sigma_m, out to 2 sigma_m and
// at most 16 steps each way), then softly thresholded into dark outlines
// on white: 1 where the smoothed value is positive, 1 + tanh(phi h) below.
// img holds the DoG in R and the tangent of tfm in G and B ("fdog0" copies
// it there), so each step of the walk is one read instead of two.
precision highp float;

uniform sampler2D img;
uniform sampler2D tfm;
uniform float phi;
uniform float sigma_m;
uniform vec2 img_size;
varying vec2 v_texcoord0;

// tanh is not a GLSL ES 1.00 built-in.
float tanhOf(float x) {
  float e = exp(2.0 * clamp(x, -10.0, 10.0));
  return (e - 1.0) / (e + 1.0);
}

void main() {
  float sm = max(sigma_m, 0.1);
  float reach = min(ceil(2.0 * sm), 16.0);
  float k = 1.0 / (2.0 * sm * sm);
  vec4 centre = texture2D(img, v_texcoord0);
  float sum = centre.r;
  float total = 1.0;
  for (int side = 0; side < 2; ++side) {
    vec2 uv = v_texcoord0;
    vec2 t = centre.gb * (side == 0 ? 1.0 : -1.0);
    for (int i = 1; i <= 16; ++i) {
      float d = float(i);
      if (d > reach) break;
      uv += t / img_size;
      vec4 here = texture2D(img, uv);
      vec2 next = here.gb;
      t = dot(next, t) < 0.0 ? -next : next;
      float w = exp(-d * d * k);
      sum += w * here.r;
      total += w;
    }
  }
  float h = sum / total;
  float edge = h > 0.0 ? 1.0 : 1.0 + tanhOf(phi * h);
  gl_FragColor = vec4(vec3(edge), 1.0);
}
