// A view's content: its 2D-layer bitmap (cairo's premultiplied B, G, R, A
// bytes, uploaded as they are and put in order here) or a GL view's drawable
// (R, G, B, A). Cut to the rounded corners when the view clips.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform float swapRedBlue;     // 1 for 2D-layer bitmaps
uniform float opacity;
uniform vec4 shape;            // centre x, y and half width, half height (points)
uniform float radius;          // > 0: cut to this corner radius
uniform float pointsPerPixel;
varying vec2 v_local;
varying vec2 v_texcoord0;

float roundedBoxDistance(vec2 p, vec2 halfSize, float r) {
  vec2 q = abs(p) - halfSize + vec2(r);
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

void main() {
  vec4 texel = texture2D(tex0, v_texcoord0);
  vec4 c = mix(texel, texel.bgra, swapRedBlue);
  float mask = 1.0;
  if (radius > 0.0) {
    float r = min(radius, min(shape.z, shape.w));
    mask = clamp(0.5 - roundedBoxDistance(v_local - shape.xy, shape.zw, r) / pointsPerPixel, 0.0, 1.0);
  }
  gl_FragColor = c * (opacity * mask);
}
