// Blend mode 3, screen: black leaves the photo as it is.
// One of the overlay filter's programs, one per blend mode, so that each
// fragment does its own mode's arithmetic alone. overlayMatrix maps the
// photo coordinate to the overlay coordinate sampled there (the texture's
// wrap mode tiles or clamps it); blendFactor is the overlay's strength. The
// overlays are opaque bundle images.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;  // photo
uniform sampler2D tex1;  // overlay
uniform float blendFactor;
uniform mat3 overlayMatrix;
varying vec2 v_texcoord0;

void main() {
  vec4 photo = texture2D(tex0, v_texcoord0);
  vec3 b = photo.rgb;
  vec3 o = texture2D(tex1, (overlayMatrix * vec3(v_texcoord0, 1.0)).xy).rgb;
  vec3 blended = b + o - b * o;
  gl_FragColor = vec4(mix(b, blended, blendFactor), photo.a);
}
