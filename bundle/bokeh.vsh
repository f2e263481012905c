// One shape sprite per light. The corner offsets are turned by the rotation
// and, for distortion, squeezed along the line to the image centre the
// farther the light is from it (the cat's-eye of a real lens). The pattern
// directions are handed on as unit vectors so the fragment stage only takes
// dot products.
attribute vec2 vertex;
attribute vec2 position;
attribute float dispersionFactor;
attribute vec2 texcoord0;
attribute vec4 primaryColor;
attribute vec4 secondaryColor;
attribute float secondaryColorTextureIndex;
attribute float secondaryColorTextureAngle;
attribute float gradientTextureIndex;
attribute float gradientTextureAngle;
attribute float bokehScale;
uniform mat4 matrix;
uniform vec2 imageSize;
uniform float scale;
uniform float rotation;
uniform float distortion;
varying vec2 v_texcoord0;
varying vec4 v_primary;
varying vec4 v_secondary;
varying vec3 v_secondaryPattern;
varying vec3 v_gradientPattern;
varying float v_dispersion;

void main() {
  vec2 corner = vertex * scale * bokehScale;
  float c = cos(rotation);
  float s = sin(rotation);
  corner = vec2(c * corner.x - s * corner.y, s * corner.x + c * corner.y);
  float off = length(position);
  vec2 radial = off > 0.0001 ? position / off : vec2(1.0, 0.0);
  float along = dot(corner, radial);
  float squeeze = 1.0 - 0.5 * distortion * clamp(off * 2.0, 0.0, 1.0);
  corner += radial * along * (squeeze - 1.0);
  gl_Position = matrix * vec4(position * imageSize + corner, 0.0, 1.0);
  v_texcoord0 = texcoord0;
  v_primary = primaryColor;
  v_secondary = secondaryColor;
  v_secondaryPattern = vec3(cos(secondaryColorTextureAngle), sin(secondaryColorTextureAngle),
                            secondaryColorTextureIndex);
  v_gradientPattern = vec3(cos(gradientTextureAngle), sin(gradientTextureAngle), gradientTextureIndex);
  v_dispersion = dispersionFactor;
}
