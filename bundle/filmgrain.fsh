// Film grain: smooth value noise on a lattice of cells grainsize pixels
// wide, turned off the pixel grid so the grain shows no rows, added to the
// three channels alike. It is strongest in the midtones and half as strong
// at black and white, where film shows less of it. The lattice is seeded by
// timer, which the filter derives from the settings: the same settings give
// the same grain.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D bgl_RenderedTexture;
uniform float bgl_RenderedTextureWidth;
uniform float bgl_RenderedTextureHeight;
uniform float timer;
uniform float grainamount;
uniform float grainsize;
varying vec2 v_texcoord0;

// A value in 0..1 for a lattice point, from fractional arithmetic alone:
// cheaper than a sine hash and the same on every driver with highp.
float lattice(vec2 cell) {
  vec3 p = fract(vec3(cell.xyx) * 0.1031 + timer * 0.0137);
  p += dot(p, p.yzx + 33.33);
  return fract((p.x + p.y) * p.z);
}

float grain(vec2 pixel) {
  // About 17 degrees off the pixel rows.
  const mat2 turn = mat2(0.956, 0.292, -0.292, 0.956);
  vec2 cell = turn * pixel / max(grainsize, 0.5);
  vec2 i = floor(cell);
  vec2 f = fract(cell);
  f = f * f * (3.0 - 2.0 * f);
  float a = lattice(i);
  float b = lattice(i + vec2(1.0, 0.0));
  float c = lattice(i + vec2(0.0, 1.0));
  float d = lattice(i + vec2(1.0, 1.0));
  return mix(mix(a, b, f.x), mix(c, d, f.x), f.y) - 0.5;
}

void main() {
  vec4 color = texture2D(bgl_RenderedTexture, v_texcoord0);
  vec2 pixel = v_texcoord0 * vec2(bgl_RenderedTextureWidth, bgl_RenderedTextureHeight);
  float luminance = dot(color.rgb, vec3(0.299, 0.587, 0.114));
  float tone = 2.0 * luminance - 1.0;
  float strength = grainamount * 2.0 * (1.0 - 0.5 * tone * tone);
  gl_FragColor = vec4(clamp(color.rgb + grain(pixel) * strength, 0.0, 1.0), color.a);
}
