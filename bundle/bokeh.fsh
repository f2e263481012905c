// A light: the shape sprite in its two tones and gradient (prepared by the
// vertex stage), with colour fringes at its rim where the light has
// dispersion, handed to GL blending (add, or screen when blendMode is 1).
precision mediump float;
uniform sampler2D bokehTex;
uniform sampler2D colorDispersionTex;
uniform mediump float brightness;
uniform mediump mat3 saturationMatrix;
uniform int blendMode;
varying vec2 v_texcoord0;
varying vec3 v_primary;
varying vec3 v_secondary;
varying vec4 v_ramps;
varying float v_fringe;

void main() {
  vec4 sprite = texture2D(bokehTex, v_texcoord0);
  float shape = sprite.a;
  vec2 p = v_texcoord0 - 0.5;
  float r = length(p) * 2.0;
  float secondary = clamp(v_ramps.x + v_ramps.y * r, 0.0, 1.0);
  float shade = v_ramps.z + v_ramps.w * r;
  vec3 colour = mix(v_primary, v_secondary, secondary) * shade;
  if (v_fringe > 0.0) {
    // The rim outside the sprite's smaller copy (its red channel) takes the
    // colours of the dispersion ramp.
    float inner = sprite.r;
    vec3 rim = saturationMatrix * (texture2D(colorDispersionTex, vec2(clamp(r, 0.0, 1.0), 0.5)).rgb * brightness);
    colour = mix(colour, rim, clamp((shape - inner) * v_fringe * 2.0, 0.0, 1.0));
  }
  colour *= shape;
  if (blendMode == 1) colour = clamp(colour, 0.0, 1.0);
  gl_FragColor = vec4(max(colour, 0.0), 0.0);
}
