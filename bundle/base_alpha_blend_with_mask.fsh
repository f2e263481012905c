// The blurred photo (tex0) where the frame's mask (tex1) is opaque, weighted
// by the mask's alpha and premultiplied: drawn with "one, one minus source
// alpha" blending it covers the sharp photo under the frame and leaves it
// where the mask is transparent.
precision mediump float;

uniform sampler2D tex0;
uniform sampler2D tex1;
varying vec2 v_texcoord0;

void main() {
  float weight = texture2D(tex1, v_texcoord0).a;
  gl_FragColor = texture2D(tex0, v_texcoord0) * weight;
}
