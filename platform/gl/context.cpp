/*
 * Creates GL contexts and keeps, for each thread, a record of the context and window surface bound
 * there. Calls that bind or unbind go to EGL first and change the record only when EGL succeeds,
 * so a failed switch leaves the record as it was. ContextScope binds a context for a while and
 * then restores the earlier one; HelperContextScope lends a thread without a context one from its
 * owner's pool of sharing contexts. Binding has to go through these methods, or the record no
 * longer matches EGL.
 */
#include <cstdio>
#include <string>

#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace gl {
namespace {

// eglGetError reports on the thread's latest EGL call, so this has to run straight after the one
// that failed.
void logEglFailure(const char* call, const std::string& label) {
  fnd::logf("gl: %s failed for context \"%s\": %s", call, label.c_str(),
            eglErrorText(eglGetError()).c_str());
}

// The calling thread's current context. Holding it here keeps the context
// alive while current. When the thread ends with a context still current,
// EGL would keep it bound to the dead thread and refuse it to every other
// thread, so the record releases it.
struct ThreadCurrent {
  std::shared_ptr<Context> context;
  // The window surface bound with it, kept alive while bound.
  std::shared_ptr<WindowSurface> surface;

  // The body runs before the members are released, so EGL lets go of the context while it and its
  // display still exist.
  ~ThreadCurrent() {
    if (context) {
      eglMakeCurrent(context->display()->eglDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE,
                     EGL_NO_CONTEXT);
    }
  }
};

ThreadCurrent& threadCurrent() {
  thread_local ThreadCurrent current;
  return current;
}

}  // namespace

std::shared_ptr<Context> Context::create(const std::shared_ptr<Display>& display,
                                         const Context* shareWith, std::string label,
                                         int clientVersion) {
  if (!display) {
    fnd::logf("gl: no display for context \"%s\"", label.c_str());
    return nullptr;
  }
  if (shareWith != nullptr && shareWith->display() != display) {
    fnd::logf("gl: context \"%s\" cannot share with \"%s\" of another display", label.c_str(),
              shareWith->label().c_str());
    return nullptr;
  }
  // The bound API is per thread, and contexts may be made on any thread.
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    logEglFailure("eglBindAPI(EGL_OPENGL_ES_API)", label);
    return nullptr;
  }
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, clientVersion, EGL_NONE};
  EGLContext egl = eglCreateContext(display->eglDisplay(), display->config(),
                                    shareWith ? shareWith->eglContext() : EGL_NO_CONTEXT,
                                    attributes);
  if (egl == EGL_NO_CONTEXT) {
    logEglFailure("eglCreateContext", label);
    return nullptr;
  }
  std::shared_ptr<Context> context(new Context());
  context->display_ = display;
  context->context_ = egl;
  context->label_ = std::move(label);
  context->clientVersion_ = clientVersion;
  return context;
}

Context::~Context() {
  // No thread has this context current: each thread's record holds it while
  // it is. Its framebuffer object goes with it, being the context's own.
  if (!eglDestroyContext(display_->eglDisplay(), context_)) {
    logEglFailure("eglDestroyContext", label_);
  }
}

bool Context::makeCurrent() {
  ThreadCurrent& current = threadCurrent();
  // Already current: a window surface bound with it stays bound. Calling makeCurrentWithSurface
  // with null drops the surface.
  if (current.context.get() == this) return true;
  if (!eglMakeCurrent(display_->eglDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
    logEglFailure("eglMakeCurrent", label_);
    return false;
  }
  // Only after EGL has switched: this may release the last reference to the previous context,
  // whose destructor destroys it.
  current.context = shared_from_this();
  current.surface.reset();
  Caps::load();
  return true;
}

bool Context::makeCurrentWithSurface(const std::shared_ptr<WindowSurface>& surface) {
  ThreadCurrent& current = threadCurrent();
  if (current.context.get() == this && current.surface == surface) return true;
  if (surface && surface->display() != display_) {
    fnd::logf("gl: context \"%s\" cannot draw into a window surface of another display", label_.c_str());
    return false;
  }
  const EGLSurface egl = surface ? surface->eglSurface() : EGL_NO_SURFACE;
  if (!eglMakeCurrent(display_->eglDisplay(), egl, egl, context_)) {
    logEglFailure(surface ? "eglMakeCurrent(window surface)" : "eglMakeCurrent", label_);
    return false;
  }
  current.context = shared_from_this();
  current.surface = surface;
  Caps::load();
  return true;
}

std::shared_ptr<WindowSurface> Context::currentSurface() const {
  const ThreadCurrent& current = threadCurrent();
  return current.context.get() == this ? current.surface : nullptr;
}

bool Context::clearCurrent() {
  ThreadCurrent& current = threadCurrent();
  if (!current.context) return true;
  if (!eglMakeCurrent(current.context->display()->eglDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE,
                      EGL_NO_CONTEXT)) {
    logEglFailure("eglMakeCurrent(no context)", current.context->label());
    return false;
  }
  current.context.reset();
  current.surface.reset();
  return true;
}

std::shared_ptr<Context> Context::current() { return threadCurrent().context; }

bool Context::isCurrent() const { return threadCurrent().context.get() == this; }

// Framebuffer objects are not shared between contexts, so each context makes its own at first use.
// It has to be current here because glGenFramebuffers acts on whichever context the thread has
// bound.
GLuint Context::framebuffer() {
  if (!isCurrent()) {
    fnd::logf("gl: framebuffer of context \"%s\" asked for on a thread where it is not current",
              label_.c_str());
    return 0;
  }
  GLuint name = framebuffer_.load(std::memory_order_acquire);
  if (name != 0) return name;
  glGenFramebuffers(1, &name);
  if (name == 0) {
    fnd::logf("gl: glGenFramebuffers gave no framebuffer for context \"%s\"", label_.c_str());
    return 0;
  }
  framebuffer_.store(name, std::memory_order_release);
  return name;
}

// Hands out an idle helper first, else makes one until kMaxHelpers exist; null means the caller
// has to do without. helperCount_ counts those made, lent or idle, and does not go down when one
// is given back. For an owner labelled "ui", the first is "ui helper 1".
std::shared_ptr<Context> Context::borrowHelper() {
  std::lock_guard<std::mutex> lock(helpersMutex_);
  if (!idleHelpers_.empty()) {
    std::shared_ptr<Context> helper = std::move(idleHelpers_.back());
    idleHelpers_.pop_back();
    return helper;
  }
  if (helperFailed_ || helperCount_ >= kMaxHelpers) return nullptr;
  std::shared_ptr<Context> helper = create(display_, this, label_ + " helper " + std::to_string(helperCount_ + 1));
  if (!helper) {
    // Remembered so that creation is not tried again; helpers already made still go round.
    helperFailed_ = true;
    return nullptr;
  }
  ++helperCount_;
  return helper;
}

void Context::giveBackHelper(std::shared_ptr<Context> helper) {
  if (!helper) return;
  std::lock_guard<std::mutex> lock(helpersMutex_);
  idleHelpers_.push_back(std::move(helper));
}

int Context::helperCount() const {
  std::lock_guard<std::mutex> lock(helpersMutex_);
  return helperCount_;
}

// A thread that has any context current gets no helper, and the destructor then leaves its binding
// alone. The scope also stays empty when the pool has none to give.
HelperContextScope::HelperContextScope(const std::shared_ptr<Context>& owner) : owner_(owner) {
  if (!owner_ || Context::current()) return;
  helper_ = owner_->borrowHelper();
  if (helper_ && !helper_->makeCurrent()) {
    owner_->giveBackHelper(std::move(helper_));
    helper_.reset();
  }
}

HelperContextScope::~HelperContextScope() {
  if (!helper_) return;
  // The order matters: glFinish needs the helper still current, and completes its commands before
  // other contexts go on with the shared objects. The helper is unbound before it goes back, since
  // EGL refuses the next borrower a context still current on another thread.
  glFinish();
  Context::clearCurrent();
  owner_->giveBackHelper(std::move(helper_));
}

std::string Context::description() const {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "<gl::Context \"%s\" OpenGL ES %d, EGLContext %p>",
                label_.c_str(), clientVersion_, context_);
  return buffer;
}

// Gives both contexts or neither: when the second fails, the local ui is released on return.
ContextPair createContextPair(const std::shared_ptr<Display>& display) {
  ContextPair pair;
  std::shared_ptr<Context> ui = Context::create(display, nullptr, "ui");
  if (!ui) return pair;
  std::shared_ptr<Context> background = Context::create(display, ui.get(), "background");
  if (!background) return pair;
  pair.ui = std::move(ui);
  pair.background = std::move(background);
  return pair;
}

GLuint currentFramebuffer() {
  std::shared_ptr<Context> context = Context::current();
  if (!context) {
    fnd::log("gl: framebuffer asked for with no context current on this thread");
    return 0;
  }
  return context->framebuffer();
}

ContextScope::ContextScope(const std::shared_ptr<Context>& context) : previous_(Context::current()) {
  // Read before the switch, because binding another context clears the record's surface.
  if (previous_) previousSurface_ = previous_->currentSurface();
  ok_ = context && context->makeCurrent();
}

// When the constructor's switch failed or changed nothing, the record already matches and
// makeCurrentWithSurface returns at once.
ContextScope::~ContextScope() {
  if (previous_) {
    previous_->makeCurrentWithSurface(previousSurface_);
  } else {
    Context::clearCurrent();
  }
}

void finishAndClearCurrent() {
  // glFinish needs a current context, so it has to come before the unbinding.
  if (Context::current()) glFinish();
  Context::clearCurrent();
}

}  // namespace gl
