// The vertex stage of the compositor's programs. Every draw is the unit
// square stretched over a rectangle of the view's own space (points); the
// view's mapping to the screen takes it on to clip space. The fragment stages
// work in the view's space too, so rounded corners and blur follow a turned
// or scaled view.
attribute vec2 position;
uniform vec4 quad;        // x, y, width, height in the view's points
uniform mat3 toClip;      // view points -> clip space
uniform vec4 textureRect; // the rectangle (view points) the texture covers
varying vec2 v_local;
varying vec2 v_texcoord0;

void main() {
  vec2 local = quad.xy + position * quad.zw;
  vec3 clip = toClip * vec3(local, 1.0);
  gl_Position = vec4(clip.xy, 0.0, 1.0);
  v_local = local;
  v_texcoord0 = (local - textureRect.xy) / textureRect.zw;
}
