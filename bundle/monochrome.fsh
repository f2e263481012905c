// Monochrome: the pixel's grey, optionally mapped through a tone table, then
// coloured through a tint table, applied with the strength blendFactor.
// Tables are 256 x 1 and read at texel centres: entry i holds the output for
// input level i in R, G, B and the master output in A.

// Full float where the driver has it: a driver may run mediump as half
// floats, converting at every step, which costs more than it saves.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform sampler2D texLUT;   // the tone table, read when drawMode is 1
uniform sampler2D texTint;  // the tint table, read when tintMode is 1
uniform int drawMode;
uniform int tintMode;
uniform float blendFactor;
varying vec2 v_texcoord0;

const vec3 kLuma = vec3(0.299, 0.587, 0.114);

vec4 entry(sampler2D table, float level) {
  return texture2D(table, vec2((level * 255.0 + 0.5) / 256.0, 0.5));
}

void main() {
  vec4 colour = texture2D(tex0, v_texcoord0);
  float grey = dot(colour.rgb, kLuma);
  if (drawMode == 1) {
    // As a look-up pass would map a grey pixel: the channel tables, then the master.
    grey = entry(texLUT, dot(entry(texLUT, grey).rgb, kLuma)).a;
  }
  vec3 toned = vec3(grey);
  if (tintMode == 1) {
    toned = entry(texTint, grey).rgb;
  }
  gl_FragColor = vec4(mix(colour.rgb, toned, blendFactor), colour.a);
}
