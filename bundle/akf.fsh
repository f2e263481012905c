// Anisotropic Kuwahara filter. The disc of the sector weights is stretched
// into an ellipse along the local flow (tfm: tangent, anisotropy A): the
// half-axes radius * (alpha + A) / alpha along the tangent and
// radius * alpha / (alpha + A) across it (each clamped to 0.1..2 radius).
// A 7 x 7 grid of points of the unit disc (u = (i, j) / 6, |u| <= 1/2) is
// mapped onto the ellipse, so the cost per pixel does not grow with the
// radius. Each sector's mean is weighted by 1 / (1 + (255 var)^(q/2)), var
// the sum of the colour channels' variances, so the flattest sector wins
// and q sets how sharply.
//
// Sector k's weight at a grid point u is the weight texture (sector 0, a
// smoothed quarter disc) at u turned by -k quarter turns. The grid is the
// same for every pixel, so those weights are read from the texture once,
// when the kernel is made, and arrive as sectorWeights: entry 0 the centre's,
// entry n the four sectors' weights (x..w) at the n-th point v listed in
// main. v and its turns (-v.y, v.x), -v, (v.y, -v.x) cover the grid; each
// turn hands the same four weights on to the next sector. The four
// sectors are summed side by side in the lanes of a vec4.
precision highp float;

uniform sampler2D src;
uniform sampler2D K0123;
uniform sampler2D tfm;
uniform vec2 texSize;
uniform float radius;
uniform float q;
uniform float alpha;
uniform vec4 sectorWeights[8];
varying vec2 v_texcoord0;

vec4 mr; vec4 mg; vec4 mb; vec4 mw;
vec4 sr; vec4 sg; vec4 sb;
vec2 along; vec2 across;

void add(vec2 offset, vec4 w) {
  vec3 c = texture2D(src, v_texcoord0 + offset).rgb;
  mr += c.r * w; mg += c.g * w; mb += c.b * w; mw += w;
  sr += (c.r * c.r) * w; sg += (c.g * c.g) * w; sb += (c.b * c.b) * w;
}

// grid: (i, j) with i > 0, j >= 0.
void orbit(vec2 grid, vec4 w) {
  vec2 v = grid / 6.0;
  vec2 o0 = v.x * along + v.y * across;
  vec2 o1 = -v.y * along + v.x * across;
  add(o0, w);
  add(o1, w.wxyz);
  add(-o0, w.zwxy);
  add(-o1, w.yzwx);
}

void main() {
  vec4 f = texture2D(tfm, v_texcoord0);
  vec2 t = f.xy;
  vec2 n = vec2(-t.y, t.x);
  float A = f.z;
  float a = radius * clamp((alpha + A) / alpha, 0.1, 2.0);
  float b = radius * clamp(alpha / (alpha + A), 0.1, 2.0);
  along = (2.0 * a) * t / texSize;
  across = (2.0 * b) * n / texSize;
  mr = vec4(0.0); mg = vec4(0.0); mb = vec4(0.0); mw = vec4(0.0);
  sr = vec4(0.0); sg = vec4(0.0); sb = vec4(0.0);
  add(vec2(0.0), sectorWeights[0]);
  orbit(vec2(1.0, 0.0), sectorWeights[1]);
  orbit(vec2(2.0, 0.0), sectorWeights[2]);
  orbit(vec2(3.0, 0.0), sectorWeights[3]);
  orbit(vec2(1.0, 1.0), sectorWeights[4]);
  orbit(vec2(2.0, 1.0), sectorWeights[5]);
  orbit(vec2(1.0, 2.0), sectorWeights[6]);
  orbit(vec2(2.0, 2.0), sectorWeights[7]);
  vec4 safe = max(mw, vec4(1e-20));
  vec4 meanR = mr / safe;
  vec4 meanG = mg / safe;
  vec4 meanB = mb / safe;
  vec4 v = abs(sr / safe - meanR * meanR) + abs(sg / safe - meanG * meanG) + abs(sb / safe - meanB * meanB);
  vec4 w = vec4(1.0) / (vec4(1.0) + pow(max(255.0 * v, vec4(1e-4)), vec4(0.5 * q)));
  w *= vec4(greaterThan(mw, vec4(0.0)));
  float total = dot(w, vec4(1.0));
  vec3 result = vec3(dot(meanR, w), dot(meanG, w), dot(meanB, w));
  vec3 centre = texture2D(src, v_texcoord0).rgb;
  gl_FragColor = vec4(total > 0.0 ? result / total : centre, 1.0);
}
