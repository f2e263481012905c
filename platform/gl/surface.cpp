/*
 * Wraps an X11 window in an EGL surface and tells how old the contents of its back buffer are.
 * create() settles the way for good: the driver reports buffer age, or the surface is asked to
 * preserve its back buffer, or neither. bufferAge() answers from that choice, setDamageRegion()
 * acts where partial update was found, and swapBuffers() demands that this surface is the thread's
 * current one. The object owns the EGL surface and destroys it in its destructor.
 */
#include <algorithm>
#include <atomic>

#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace gl {

namespace {

// Read by create() alone, so a change affects surfaces made afterwards and not those that exist.
std::atomic<bool> keepingRefused{false};

}  // namespace

void WindowSurface::setKeepingRefusedForTesting(bool refused) { keepingRefused = refused; }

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
  // From here the object owns the EGL surface: dropping the pointer destroys it, so no path below
  // needs its own clean-up.
  std::shared_ptr<WindowSurface> surface(new WindowSurface());
  surface->display_ = display;
  surface->surface_ = egl;
  if (keepingRefused) return surface;
  // A frame that draws only what changed needs the rest of the last frame
  // in the back buffer: where the driver tells each buffer's age, that says
  // which frame a buffer holds (and swaps cost no copy); otherwise the
  // surface is asked to keep its back buffer, where its config can.
  const EGLDisplay eglDisplay = display->eglDisplay();
  const bool partialUpdate = display->hasEglExtension("EGL_KHR_partial_update");
  // Partial update brings its own buffer age query with the same token value as the EXT one, so
  // either extension serves bufferAge().
  surface->readsAge_ = partialUpdate || display->hasEglExtension("EGL_EXT_buffer_age");
  if (partialUpdate) {
    surface->setDamageRegion_ =
        reinterpret_cast<PFNEGLSETDAMAGEREGIONKHRPROC>(eglGetProcAddress("eglSetDamageRegionKHR"));
  }
  if (!surface->readsAge_ && display->configPreservesSwaps()) {
    EGLint behavior = 0;
    if (eglSurfaceAttrib(eglDisplay, egl, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED) &&
        eglQuerySurface(eglDisplay, egl, EGL_SWAP_BEHAVIOR, &behavior)) {
      // Taken from the value the surface reports back, not from the mere success of the request.
      surface->preserved_ = behavior == EGL_BUFFER_PRESERVED;
    } else {
      fnd::logf("gl: the window surface cannot keep its back buffer: %s", eglErrorText(eglGetError()).c_str());
    }
  }
  return surface;
}

// An age of n means the back buffer holds the frame from n swaps ago; 0 means its contents cannot
// be relied on and everything must be redrawn. A preserved buffer answers 1, but not before the
// first swap, when there is no finished frame to keep.
int WindowSurface::bufferAge() const {
  if (readsAge_) {
    EGLint age = 0;
    if (!eglQuerySurface(display_->eglDisplay(), surface_, EGL_BUFFER_AGE_EXT, &age)) {
      fnd::logf("gl: the window surface's buffer age cannot be read: %s", eglErrorText(eglGetError()).c_str());
      return 0;
    }
    return std::max(age, 0);
  }
  return preserved_ && swapped_ ? 1 : 0;
}

void WindowSurface::setDamageRegion(int x, int y, int width, int height) {
  if (!setDamageRegion_) return;
  EGLint rect[4] = {x, y, width, height};
  // EGL refuses a region when the buffer age was not queried earlier in the same frame, so
  // bufferAge() has to come first.
  if (!setDamageRegion_(display_->eglDisplay(), surface_, rect, 1)) {
    fnd::logf("gl: eglSetDamageRegionKHR failed: %s", eglErrorText(eglGetError()).c_str());
  }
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
  swapped_ = true;
  return true;
}

}  // namespace gl
