// Sharpening: the difference between the image and its blur, scaled by
// amount, added where it exceeds threshold (in levels of 255) per channel.
precision mediump float;

uniform sampler2D tex0;
uniform sampler2D texBlur;
uniform float amount;
uniform float threshold;
varying vec2 v_texcoord0;

void main() {
  vec4 color = texture2D(tex0, v_texcoord0);
  vec3 detail = color.rgb - texture2D(texBlur, v_texcoord0).rgb;
  vec3 mask = step(vec3(threshold / 255.0), abs(detail));
  gl_FragColor = vec4(color.rgb + detail * amount * mask, color.a);
}
