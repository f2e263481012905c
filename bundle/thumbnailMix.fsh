// A history thumbnail from the four texels per pixel that thumbnailTaps laid
// out (tex0, twice the thumbnail's side), weighed as linear sampling of the
// picture (texSize) weighs them.
precision highp float;

uniform sampler2D tex0;
uniform vec2 texSize;
uniform vec2 thumbScale;
uniform vec2 thumbOffset;
uniform float side;
varying vec2 v_texcoord0;

void main() {
  vec2 p = (v_texcoord0 * thumbScale + thumbOffset) * texSize - 0.5;
  vec2 f = p - floor(p);
  float tapStep = 0.5 / side;
  vec4 a = texture2D(tex0, v_texcoord0 + vec2(-0.5, -0.5) * tapStep);
  vec4 b = texture2D(tex0, v_texcoord0 + vec2(0.5, -0.5) * tapStep);
  vec4 c = texture2D(tex0, v_texcoord0 + vec2(-0.5, 0.5) * tapStep);
  vec4 d = texture2D(tex0, v_texcoord0 + vec2(0.5, 0.5) * tapStep);
  gl_FragColor = mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}
