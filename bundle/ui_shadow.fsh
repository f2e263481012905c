// The shadow of a view without a background: the alpha of its content,
// blurred by a Gaussian of the shadow's sigma (9 x 9 taps, 3/4 sigma apart),
// in the shadow colour. Outside the content there is nothing to blur.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform vec4 color;        // premultiplied, the view's opacity included
uniform vec2 tapStep;      // 3/4 sigma in texture coordinates, per axis
varying vec2 v_texcoord0;

float alphaAt(vec2 t) {
  if (t.x < 0.0 || t.y < 0.0 || t.x > 1.0 || t.y > 1.0) return 0.0;
  return texture2D(tex0, t).a;
}

void main() {
  float sum = 0.0;
  float total = 0.0;
  for (int j = -4; j <= 4; j++) {
    for (int i = -4; i <= 4; i++) {
      // exp(-(d / sigma)^2 / 2) with d = 0.75 sigma x the tap's index.
      float w = exp(-0.28125 * float(i * i + j * j));
      sum += w * alphaAt(v_texcoord0 + vec2(float(i), float(j)) * tapStep);
      total += w;
    }
  }
  gl_FragColor = color * (sum / total);
}
