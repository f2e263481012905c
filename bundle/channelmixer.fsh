// Channel mixer: each output channel is a weighted sum of the three input
// channels plus a constant. parameters[0..2] are the red, green and blue
// rows (weight of R, weight of G, weight of B, constant).

// Full float where the driver has it: a driver may run mediump as half
// floats, converting at every step, which costs more than it saves.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform vec4 parameters[3];
varying vec2 v_texcoord0;

void main() {
  vec4 colour = texture2D(tex0, v_texcoord0);
  vec4 terms = vec4(colour.rgb, 1.0);
  // The target's unsigned bytes clamp the sums to 0..1.
  gl_FragColor = vec4(dot(parameters[0], terms), dot(parameters[1], terms), dot(parameters[2], terms), colour.a);
}
