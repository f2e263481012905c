// A bundle image (tex1) laid over the photo (tex0). overlayMatrix maps the
// photo coordinate to the overlay coordinate sampled there (the texture's
// wrap mode tiles or clamps it); blendMode picks how the two combine and
// blendFactor, times the overlay's own alpha, how strongly:
//   1 multiply, 2 add, 3 screen, 4 overlay, anything else the overlay as it is.
// Each bundle image is neutral where its mode changes nothing (white under
// multiply, black under add and screen, mid grey under overlay).
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform sampler2D tex1;
uniform int blendMode;
uniform float blendFactor;
uniform mat3 overlayMatrix;
varying vec2 v_texcoord0;

vec3 blended(vec3 base, vec3 over) {
  if (blendMode == 1) return base * over;
  if (blendMode == 2) return min(base + over, vec3(1.0));
  if (blendMode == 3) return vec3(1.0) - (vec3(1.0) - base) * (vec3(1.0) - over);
  if (blendMode == 4) {
    vec3 low = 2.0 * base * over;
    vec3 high = vec3(1.0) - 2.0 * (vec3(1.0) - base) * (vec3(1.0) - over);
    return mix(low, high, step(vec3(0.5), base));
  }
  return over;
}

void main() {
  vec4 photo = texture2D(tex0, v_texcoord0);
  vec4 over = texture2D(tex1, (overlayMatrix * vec3(v_texcoord0, 1.0)).xy);
  // Textures hold premultiplied colour; the blends want it straight.
  vec3 overColour = over.a > 0.0 ? over.rgb / over.a : vec3(0.0);
  float strength = clamp(blendFactor, 0.0, 1.0) * over.a;
  gl_FragColor = vec4(mix(photo.rgb, blended(photo.rgb, overColour), strength), photo.a);
}
