// The full-size result of a ring pass drawn at a reduced size: texReduced
// is read at the pixel's own coordinate, so linear filtering stretches it
// over the image.
//   mode 0: the stretched picture itself (a blur everywhere);
//   mode 1: mixed with the picture (tex0) by the blur map's strength times
//           blurGain (the ring unit in reduced pixels), so where the map asks
//           for less blur than a reduced pixel the sharp picture shows;
//   mode 2: the brighter (by luma) of the two (a dilation, which never
//           darkens, keeps the picture's own detail where it wins).
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform sampler2D texReduced;
uniform sampler2D blurMap;
uniform int mode;
uniform float blurGain;
varying vec2 v_texcoord0;

void main() {
  vec4 reduced = texture2D(texReduced, v_texcoord0);
  if (mode == 0) {
    gl_FragColor = reduced;
    return;
  }
  vec4 color = texture2D(tex0, v_texcoord0);
  if (mode == 1) {
    float weight = clamp(texture2D(blurMap, v_texcoord0).r * blurGain, 0.0, 1.0);
    gl_FragColor = vec4(mix(color.rgb, reduced.rgb, weight), color.a);
  } else {
    vec3 luma = vec3(0.299, 0.587, 0.114);
    gl_FragColor = dot(reduced.rgb, luma) > dot(color.rgb, luma) ? reduced : color;
  }
}
