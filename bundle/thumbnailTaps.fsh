// The four texels a history thumbnail's linear sampling reads for each of
// its pixels, laid out 2 x 2 per pixel in a target of twice its side: point
// steps drawn on these give each texel exactly what the step's own pass
// gives it, and thumbnailMix weighs them as the sampling would have.
// The thumbnail shows the centre of the picture: a pixel at c (0..1 across
// the thumbnail) reads the picture at c * thumbScale + thumbOffset.
precision highp float;

uniform sampler2D tex0;
uniform vec2 texSize;
uniform vec2 thumbScale;
uniform vec2 thumbOffset;
uniform float side;
varying vec2 v_texcoord0;

void main() {
  vec2 tap = floor(v_texcoord0 * 2.0 * side);
  vec2 pixel = floor(tap * 0.5);
  vec2 corner = tap - 2.0 * pixel;
  vec2 p = ((pixel + 0.5) / side * thumbScale + thumbOffset) * texSize - 0.5;
  vec2 texel = clamp(floor(p) + corner, vec2(0.0), texSize - 1.0);
  gl_FragColor = texture2D(tex0, (texel + 0.5) / texSize);
}
