// Each channel read at its own offset (red and blue pushed apart sideways),
// the split picture mixed with the original by factor.
precision mediump float;

uniform sampler2D tex0;
uniform float factor;
uniform vec2 offsetRed;
uniform vec2 offsetGreen;
uniform vec2 offsetBlue;
varying vec2 v_texcoord0;

void main() {
  vec4 color = texture2D(tex0, v_texcoord0);
  vec3 split = vec3(texture2D(tex0, v_texcoord0 + offsetRed).r, texture2D(tex0, v_texcoord0 + offsetGreen).g,
                    texture2D(tex0, v_texcoord0 + offsetBlue).b);
  gl_FragColor = vec4(mix(color.rgb, split, factor), color.a);
}
