// The weighted luminance of the sampled colour as an opaque grey. The
// contrast filter draws it into a single pixel to measure its pivot.
precision mediump float;

uniform sampler2D tex0;
varying vec2 v_texcoord0;

void main() {
  vec4 color = texture2D(tex0, v_texcoord0);
  float grey = dot(color.rgb, vec3(0.3086, 0.6094, 0.0820));
  gl_FragColor = vec4(vec3(grey), 1.0);
}
