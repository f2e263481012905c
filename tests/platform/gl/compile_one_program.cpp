// Starts GL with EGL alone (surfaceless) and compiles and links one program,
// so that a test sees what the driver by itself does with the environment it
// is given: none of the program's own GL code runs here. Ends 0 once the
// program is linked; any other end names the step that failed.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstdlib>

namespace {

GLuint compiled(GLenum kind, const char* text) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint done = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &done);
  return done == GL_TRUE ? shader : 0;
}

}  // namespace

int main() {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay == nullptr) return 2;
  const EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return 3;
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return 4;
  const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (!eglChooseConfig(display, wanted, &config, 1, &configs) || configs < 1) return 5;
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  const EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return 6;
  const GLuint vertex = compiled(GL_VERTEX_SHADER, "attribute vec4 position;\nvoid main() { gl_Position = position; }\n");
  const GLuint fragment =
      compiled(GL_FRAGMENT_SHADER, "precision mediump float;\nvoid main() { gl_FragColor = vec4(0.5); }\n");
  if (vertex == 0 || fragment == 0) return 7;
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  // Ends without tearing the driver down: what is asked is already on disk
  // (the driver makes its cache folder as the context is made), and the
  // sanitizers' exit checks would report the driver's own allocations.
  std::_Exit(linked == GL_TRUE ? 0 : 8);
}
