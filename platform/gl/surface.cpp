#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace gl {

std::shared_ptr<WindowSurface> WindowSurface::create(const std::shared_ptr<Display>& display,
                                                     unsigned long nativeWindow) {
  if (!display || !display->supportsWindows()) {
    fnd::logf("gl: a window surface needs a display on the x11 platform, not %s",
              display ? platformName(display->platform()) : "none");
    return nullptr;
  }
  if (nativeWindow == 0) {
    fnd::log("gl: a window surface needs a window");
    return nullptr;
  }
  auto createSurface = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC>(
      eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
  if (createSurface == nullptr) {
    fnd::log("gl: eglGetProcAddress(eglCreatePlatformWindowSurfaceEXT) found nothing");
    return nullptr;
  }
  // The X11 platform takes a pointer to the window id.
  unsigned long window = nativeWindow;
  EGLSurface egl = createSurface(display->eglDisplay(), display->config(), &window, nullptr);
  if (egl == EGL_NO_SURFACE) {
    fnd::logf("gl: eglCreatePlatformWindowSurfaceEXT failed for window 0x%lx: %s", nativeWindow,
              eglErrorText(eglGetError()).c_str());
    return nullptr;
  }
  std::shared_ptr<WindowSurface> surface(new WindowSurface());
  surface->display_ = display;
  surface->surface_ = egl;
  return surface;
}

WindowSurface::~WindowSurface() {
  if (!eglDestroySurface(display_->eglDisplay(), surface_)) {
    fnd::logf("gl: eglDestroySurface failed: %s", eglErrorText(eglGetError()).c_str());
  }
}

bool WindowSurface::swapBuffers() {
  auto context = Context::current();
  if (!context || context->currentSurface().get() != this) {
    fnd::log("gl: swapBuffers of a window surface that is not current on this thread");
    return false;
  }
  if (!eglSwapBuffers(display_->eglDisplay(), surface_)) {
    fnd::logf("gl: eglSwapBuffers failed: %s", eglErrorText(eglGetError()).c_str());
    return false;
  }
  return true;
}

}  // namespace gl
