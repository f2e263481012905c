// One glow sprite per light, centred on the light (positions are fractions
// of the image from its centre) and sized by the light's glow factor.
attribute vec2 vertex;
attribute vec2 position;
attribute vec2 texcoord0;
attribute vec4 primaryColor;
attribute float glowScale;
uniform mat4 matrix;
uniform vec2 imageSize;
uniform float scale;
varying vec2 v_texcoord0;
varying vec4 v_color;

void main() {
  vec2 centre = position * imageSize;
  gl_Position = matrix * vec4(centre + vertex * scale * glowScale, 0.0, 1.0);
  v_texcoord0 = texcoord0;
  v_color = primaryColor;
}
