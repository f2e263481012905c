// One shape sprite per light. The corner offsets are turned by the rotation
// and, for distortion, squeezed along the line to the image centre the
// farther the light is from it (the cat's-eye of a real lens).
//
// The uniforms the fragment stage shares are declared mediump in both.
// Everything that is the same over a light, or linear across its quad, is
// worked out here so the fragment stage stays short: the two colours pass
// through the brightness and the saturation matrix (both linear, so they
// commute with the mixing), and each pattern is a ramp a + b r in the
// distance r from the sprite centre, where a is linear across the quad.
// Secondary colour patterns (index): 0 the primary alone, 1 a sharp split
// across the direction, 2 a secondary core, 3 a secondary rim, 4 a soft ramp
// along the direction. Gradients (index): 0 none, 1 a fade along the
// direction, 2 a bright rim, 3 a bright core, 4 a darker middle.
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
uniform float dispersion;
uniform mediump float brightness;
uniform mediump mat3 saturationMatrix;
varying vec2 v_texcoord0;
varying vec3 v_primary;
varying vec3 v_secondary;
// x: the secondary ramp's linear part, y: its slope in r; z, w: the gradient's.
varying vec4 v_ramps;
varying float v_fringe;

// (slope along the direction, slope in r, constant) of each pattern.
vec3 secondaryRamp(float index) {
  if (index < 0.5) return vec3(0.0, 0.0, 0.0);
  if (index < 1.5) return vec3(12.5, 0.0, 0.5);
  if (index < 2.5) return vec3(0.0, -1.43, 1.0);
  if (index < 3.5) return vec3(0.0, 2.0, -1.0);
  return vec3(1.0, 0.0, 0.5);
}

vec3 gradientRamp(float index) {
  if (index < 0.5) return vec3(0.0, 0.0, 1.0);
  if (index < 1.5) return vec3(0.55, 0.0, 0.725);
  if (index < 2.5) return vec3(0.0, 0.4, 0.6);
  if (index < 3.5) return vec3(0.0, -0.45, 1.0);
  return vec3(0.0, 0.5, 0.5);
}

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
  v_primary = saturationMatrix * (primaryColor.rgb * brightness);
  v_secondary = saturationMatrix * (secondaryColor.rgb * brightness);
  vec2 p = texcoord0 - 0.5;
  vec3 sr = secondaryRamp(floor(secondaryColorTextureIndex + 0.5));
  vec3 gr = gradientRamp(floor(gradientTextureIndex + 0.5));
  float sa = dot(p, vec2(cos(secondaryColorTextureAngle), sin(secondaryColorTextureAngle)));
  float ga = dot(p, vec2(cos(gradientTextureAngle), sin(gradientTextureAngle)));
  v_ramps = vec4(sr.x * sa + sr.z, sr.y, gr.x * ga + gr.z, gr.y);
  v_fringe = clamp(dispersion * dispersionFactor, 0.0, 1.0);
}
