#pragma once
// The GL platform layer: one EGL display for the process, OpenGL ES 2.0
// contexts that share one group, the context current on each thread, the
// driver's capabilities, and small checks for callers.
//
// Every EGL failure writes one log line naming the call and the EGL error
// and returns nullptr/false/0; nothing here throws.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace gl {

// The GL driver keeps the programs it compiles in a cache on disk, whose
// index file it maps into memory. It makes the index as a sparse file, so
// its first write to a page of the map that the disk cannot give (the disk
// is full) ends the process with a bus error; the cache's entries are
// written with plain writes, which merely fail there. So the cache is kept
// only where its index cannot fault.
//
// Settles the cache before the driver starts, so that a disk that fills at
// any moment after cannot fault on the index: the index is made where it is
// missing (the disk must also have room for entries) and given all its
// blocks (an existing one keeps its bytes); the driver then uses it as it
// finds it, in the one layout that uses that index, whatever layout the
// person's variables ask for (one log line says when they asked for
// another). Where it cannot be (a full or read-only disk, a folder that
// cannot be made), what was made for it is taken away and the cache is off
// for this run (MESA_SHADER_CACHE_DISABLE, one log line saying why), even
// where the person's variables ask for it. The folder is the one the
// driver's variables name, and a cache they turned off stays off. Changes
// the environment, so it must run before any other thread reads it: the
// program calls it first thing in main; Display::open calls it for a process
// that did not. Once per process.
void keepDriverCacheSafe();

// How the display reaches the driver. Headless runs need no window system at
// all, so they ask for the surfaceless platform explicitly (the default
// display needs a running X server on Mesa). The desktop host opens the
// display on the X11 platform first: its window surface must be made on the
// same display, with the display's config, for the contexts of the one share
// group to draw into it.
enum class Platform {
  Surfaceless,
  // The X server that $DISPLAY names, reached through a connection of EGL's
  // own. Offscreen work runs as on the surfaceless platform; window surfaces
  // come on top.
  X11,
};

const char* platformName(Platform platform);

class Display {
 public:
  // The process's one display. The first successful call opens it with the
  // platform asked for; later calls return the same display. A display open
  // on the X11 platform also answers a call for the surfaceless platform
  // (it does all offscreen work as well, and code that needs no window asks
  // for surfaceless whoever opened the display); any other mismatch fails.
  // A display that does not start (EGL's initialization fails, as it now
  // and then does on a busy X server) is tried once more after a short
  // pause before the open fails with a log line that says so. A failed open
  // is retried by the next call. The display is never
  // terminated: a host's surfaces and every context may use it until the
  // process ends.
  static std::shared_ptr<Display> open(Platform platform = Platform::Surfaceless);

  // The display opened so far, or nullptr.
  static std::shared_ptr<Display> opened();

  EGLDisplay eglDisplay() const { return display_; }
  // RGBA8, OpenGL ES 2.0 renderable, and usable with the platform's surfaces.
  EGLConfig config() const { return config_; }
  // The native visual of the config (an X visual id on the X11 platform):
  // a window that shall take a surface of this display is made with it.
  // 0 when the platform has none.
  EGLint nativeVisualId() const { return nativeVisualId_; }
  // Whether window surfaces can be made on this display.
  bool supportsWindows() const { return platform_ == Platform::X11; }
  Platform platform() const { return platform_; }
  int eglMajorVersion() const { return major_; }
  int eglMinorVersion() const { return minor_; }
  // Whole-name match in the display's EGL extension list.
  bool hasEglExtension(std::string_view name) const;
  // Whether the config's window surfaces can keep their back buffer across
  // a swap (EGL_SWAP_BEHAVIOR_PRESERVED_BIT). The config is EGL's first
  // choice, or the first of the same visual that can.
  bool configPreservesSwaps() const { return configPreservesSwaps_; }

  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Tests: the next `count` initializations fail as EGL's own would.
  static void failNextInitializationsForTesting(int count);

 private:
  Display() = default;
  static std::shared_ptr<Display> openNew(Platform platform);

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLConfig config_ = nullptr;
  bool configPreservesSwaps_ = false;
  EGLint nativeVisualId_ = 0;
  Platform platform_ = Platform::Surfaceless;
  int major_ = 0;
  int minor_ = 0;
  std::string extensions_;
};

// A window's drawing surface on the display, made with the display's config
// (the window must have been made with the config's native visual). While a
// context is current with it (Context::makeCurrentWithSurface), framebuffer 0
// is the window. The surface is destroyed when its last holder lets go; the
// record of a thread's current context holds it too, so it outlives its
// last use. Destroy it before the native window.
class WindowSurface {
 public:
  // On the X11 platform the native window is an X window id. nullptr (one
  // log line) on a display without windows, or when EGL refuses.
  static std::shared_ptr<WindowSurface> create(const std::shared_ptr<Display>& display,
                                               unsigned long nativeWindow);
  ~WindowSurface();
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

  EGLSurface eglSurface() const { return surface_; }
  const std::shared_ptr<Display>& display() const { return display_; }
  // Shows what was drawn into framebuffer 0. Needs a context current with
  // this surface on the calling thread; false (one log line) otherwise.
  bool swapBuffers();

  // What the back buffer holds before a frame is drawn into it: the frame
  // swapped that many swaps ago, as it was drawn. Where the driver tells
  // the buffer's age (EGL_EXT_buffer_age) that is its age; where the surface
  // was made to keep its back buffer (EGL_BUFFER_PRESERVED, when the config
  // can) it is 1 after the first swap; 0 otherwise, and before the first
  // swap: nothing is known. Needs the surface current.
  int bufferAge() const;
  // Tells a driver that takes it (EGL_KHR_partial_update) the only part of
  // the back buffer the coming frame draws, in GL's window coordinates,
  // after bufferAge() and before anything is drawn. Nothing elsewhere.
  void setDamageRegion(int x, int y, int width, int height);

  // Tests: surfaces made while set neither ask to keep their back buffer
  // nor read a buffer age, as on a driver that can do neither.
  static void setKeepingRefusedForTesting(bool refused);

 private:
  WindowSurface() = default;
  std::shared_ptr<Display> display_;
  EGLSurface surface_ = EGL_NO_SURFACE;
  bool preserved_ = false;
  bool readsAge_ = false;
  bool swapped_ = false;
  PFNEGLSETDAMAGEREGIONKHRPROC setDamageRegion_ = nullptr;
};

// One OpenGL ES context. A context is current on at most one thread; the
// record of which context is current is kept per thread and holds the
// context alive, so a context is never destroyed while some thread still
// has it current. A thread that ends with a context current releases it, so
// the context stays usable by other threads.
class Context : public std::enable_shared_from_this<Context> {
 public:
  // A context on the display, in the share group of shareWith when given
  // (textures, buffers and programs are shared; framebuffer objects are
  // not). The label names the context in log lines.
  static std::shared_ptr<Context> create(const std::shared_ptr<Display>& display,
                                         const Context* shareWith, std::string label,
                                         int clientVersion = 2);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Makes this context current on the calling thread, without a surface.
  // Fails (false, one log line) when EGL refuses, for instance while
  // another thread has it current; the thread's current context is then
  // unchanged. When the context is already current here, nothing changes
  // (a window surface bound with makeCurrentWithSurface stays bound).
  bool makeCurrent();
  // Makes this context current on the calling thread, drawing into the
  // window surface (nullptr: no surface). The surface must be of this
  // context's display. False (one log line) when EGL refuses.
  bool makeCurrentWithSurface(const std::shared_ptr<WindowSurface>& surface);
  // The window surface bound with this context on the calling thread, or
  // nullptr.
  std::shared_ptr<WindowSurface> currentSurface() const;
  // Makes no context current on the calling thread.
  static bool clearCurrent();
  // The context current on the calling thread, or nullptr.
  static std::shared_ptr<Context> current();
  bool isCurrent() const;

  // This context's framebuffer object for offscreen targets, made on first
  // use. Framebuffer objects belong to one context, so each context has its
  // own. Needs this context current on the calling thread; 0 otherwise.
  GLuint framebuffer();

  // Contexts of this context's share group that worker threads borrow (see
  // HelperContextScope), so that several threads read textures or copy
  // between them at once: the software rasteriser does each such call on
  // the calling thread alone. Made when first needed, at most kMaxHelpers,
  // kept with this context. Any thread may borrow; a helper is current on
  // one thread at a time, from borrowHelper to giveBackHelper.
  static constexpr int kMaxHelpers = 3;
  // An idle helper, or a new one while fewer than kMaxHelpers exist;
  // nullptr when all are lent or one cannot be made (one log line, and no
  // further tries).
  std::shared_ptr<Context> borrowHelper();
  void giveBackHelper(std::shared_ptr<Context> helper);
  // How many helpers exist.
  int helperCount() const;

  EGLContext eglContext() const { return context_; }
  const std::shared_ptr<Display>& display() const { return display_; }
  const std::string& label() const { return label_; }
  int clientVersion() const { return clientVersion_; }
  // For log lines: label, client version and the EGL handle.
  std::string description() const;

 private:
  Context() = default;

  std::shared_ptr<Display> display_;
  EGLContext context_ = EGL_NO_CONTEXT;
  std::string label_;
  int clientVersion_ = 2;
  std::atomic<GLuint> framebuffer_{0};

  mutable std::mutex helpersMutex_;
  std::vector<std::shared_ptr<Context>> idleHelpers_;
  int helperCount_ = 0;
  bool helperFailed_ = false;
};

// On a worker thread with no context current: a helper of the owner current
// for the scope's life (ok() false when none could be had, or the thread
// already has a context current). At its end the helper's commands are
// finished, so what it wrote is complete for the group's other contexts,
// and the helper goes back to the owner. The owner's own thread finishes
// its commands before workers read what it drew.
class HelperContextScope {
 public:
  explicit HelperContextScope(const std::shared_ptr<Context>& owner);
  ~HelperContextScope();
  HelperContextScope(const HelperContextScope&) = delete;
  HelperContextScope& operator=(const HelperContextScope&) = delete;
  bool ok() const { return helper_ != nullptr; }

 private:
  std::shared_ptr<Context> owner_;
  std::shared_ptr<Context> helper_;
};

// The UI context and the background context, the latter in the former's
// share group. Both are nullptr when either could not be made.
struct ContextPair {
  std::shared_ptr<Context> ui;
  std::shared_ptr<Context> background;
};
ContextPair createContextPair(const std::shared_ptr<Display>& display);

// Whether any EGL context is current on the calling thread, made by this
// layer or not.
inline bool hasCurrentContext() { return eglGetCurrentContext() != EGL_NO_CONTEXT; }

// The framebuffer object of the context current on the calling thread; 0
// (and a log line) when no context is current.
GLuint currentFramebuffer();

// Makes a context current on the calling thread for the scope's life and
// then puts back the context (and window surface) that was current before,
// or none. For work that must run on a context of its own, such as freeing
// its objects, whatever the caller had current.
class ContextScope {
 public:
  explicit ContextScope(const std::shared_ptr<Context>& context);
  ~ContextScope();
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
  // Whether the context was made current (false for nullptr, or when EGL refused).
  bool ok() const { return ok_; }

 private:
  std::shared_ptr<Context> previous_;
  std::shared_ptr<WindowSurface> previousSurface_;
  bool ok_ = false;
};

// Closes a block of work on a worker thread's context: waits until its GL
// commands are complete, so that the other context of the group may read
// what they drew, then makes no context current.
void finishAndClearCurrent();

// The driver's capabilities, read once with a context current (the first
// successful makeCurrent reads them) and kept, so that any thread can ask
// without a context of its own. Tests override each value to reach the
// branches of a weaker driver.
class Caps {
 public:
  static std::string extensions();
  static int maxTextureSize();
  static int maxTextureImageUnits();
  // The largest texture side where it is known (overridden, or read once a
  // context was current), with no GL call and no log line: 0 before GL has
  // started, or where it never did. For work that may run either side of
  // the start and treats 0 as no limit.
  static int knownMaxTextureSize();

  static void overrideExtensions(std::string extensions);
  static void overrideMaxTextureSize(int size);
  static void overrideMaxTextureImageUnits(int units);
  static void resetOverrides();

  // Reads the values when they have not been read yet and a context is
  // current on the calling thread. True when they are available.
  static bool load();
};

// True when the extension string contains the text (a part of a name
// matches, so "_color_buffer_half_float" finds any vendor's version).
// An empty text matches nothing.
bool hasExtension(std::string_view text);

// Reads every pending GL error; when there was one, writes one log line
// with the errors and where, and returns false.
bool checkError(std::string_view where);

// True when the shader text is GLSL ES 1.00: it has no #version directive,
// or only "#version 100". The driver also accepts later versions, which
// other OpenGL ES 2.0 drivers refuse, so our program texts are held to 1.00.
bool isGlslEs100(std::string_view source);

// "EGL_BAD_ACCESS (0x3002)" and the like, for log lines.
std::string eglErrorText(EGLint error);
// "GL_INVALID_ENUM (0x0500)" and the like, for log lines.
std::string glErrorText(GLenum error);

}  // namespace gl
