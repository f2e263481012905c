// A gamma curve on each colour channel, as the midtone of a levels control:
// out = in^(1 / gammaFactor). Above 1 lifts the midtones, below 1 darkens
// them; black and white stay where they are.
precision mediump float;

uniform sampler2D tex0;
uniform float gammaFactor;
varying vec2 v_texcoord0;

void main() {
  vec4 color = texture2D(tex0, v_texcoord0);
  // The slider's far end (0) would divide by zero; at 0.01 the curve is
  // already dark for everything but near-white.
  float exponent = 1.0 / max(gammaFactor, 0.01);
  // Colours from the image are never negative, and the exponent is always
  // positive, so pow is defined everywhere (0 stays 0).
  gl_FragColor = vec4(pow(color.rgb, vec3(exponent)), color.a);
}
