// The photo with the summed glows added, its alpha kept.
precision mediump float;
uniform sampler2D tex0;
uniform sampler2D glowLayer;
varying vec2 v_texcoord0;

void main() {
  vec4 photo = texture2D(tex0, v_texcoord0);
  vec3 glow = texture2D(glowLayer, v_texcoord0).rgb;
  gl_FragColor = vec4(min(photo.rgb + glow, 1.0), photo.a);
}
