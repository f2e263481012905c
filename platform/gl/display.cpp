#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace gl {
namespace {

std::mutex& displayMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<Display>& openDisplay() {
  static std::shared_ptr<Display> display;
  return display;
}

bool containsName(std::string_view list, std::string_view name) {
  if (name.empty()) return false;
  size_t pos = 0;
  while ((pos = list.find(name, pos)) != std::string_view::npos) {
    bool startOk = pos == 0 || list[pos - 1] == ' ';
    size_t end = pos + name.size();
    bool endOk = end == list.size() || list[end] == ' ';
    if (startOk && endOk) return true;
    pos = end;
  }
  return false;
}

void logEglFailure(const char* call, Platform platform) {
  fnd::logf("gl: %s failed on the %s platform: %s", call, platformName(platform),
            eglErrorText(eglGetError()).c_str());
}

// The surface kind a config must support on each platform.
EGLint surfaceTypeFor(Platform platform) {
  switch (platform) {
    case Platform::Surfaceless:
      return EGL_PBUFFER_BIT;
    case Platform::X11:
      return EGL_WINDOW_BIT | EGL_PBUFFER_BIT;
  }
  return EGL_PBUFFER_BIT;
}

EGLDisplay platformDisplay(Platform platform) {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (client == nullptr) {
    logEglFailure("eglQueryString(client extensions)", platform);
    return EGL_NO_DISPLAY;
  }
  EGLenum eglPlatform = 0;
  const char* needed = nullptr;
  switch (platform) {
    case Platform::Surfaceless:
      eglPlatform = EGL_PLATFORM_SURFACELESS_MESA;
      needed = "EGL_MESA_platform_surfaceless";
      break;
    case Platform::X11: {
      // EGL would fall back to some default server; a window must appear
      // where the user asked, or nowhere.
      const char* name = std::getenv("DISPLAY");
      if (name == nullptr || *name == '\0') {
        fnd::log("gl: no X server to open the x11 platform on: DISPLAY is not set");
        return EGL_NO_DISPLAY;
      }
      eglPlatform = EGL_PLATFORM_X11_EXT;
      needed = "EGL_EXT_platform_x11";
      break;
    }
  }
  for (const char* name : {"EGL_EXT_platform_base", needed}) {
    if (!containsName(client, name)) {
      fnd::logf("gl: EGL lacks %s, needed for the %s platform", name, platformName(platform));
      return EGL_NO_DISPLAY;
    }
  }
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay == nullptr) {
    fnd::logf("gl: eglGetProcAddress(eglGetPlatformDisplayEXT) found nothing");
    return EGL_NO_DISPLAY;
  }
  EGLDisplay display = getPlatformDisplay(eglPlatform, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) logEglFailure("eglGetPlatformDisplayEXT", platform);
  return display;
}

std::atomic<int> failingInitializations{0};

// The configs EGL offers that are looked through for one that keeps a
// window's back buffer.
constexpr EGLint kConfigsLookedAt = 64;

// Pause before the second try: long enough for a busy X server to answer.
constexpr auto kRetryPause = std::chrono::milliseconds(250);

// The display of the platform, initialized; tried twice.
EGLDisplay initializedDisplay(Platform platform, EGLint* major, EGLint* minor) {
  for (int attempt = 1;; ++attempt) {
    EGLDisplay egl = platformDisplay(platform);
    if (egl == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;  // logged; nothing to try again
    bool initialized = false;
    if (failingInitializations.load() > 0) {
      --failingInitializations;
      fnd::logf("gl: eglInitialize failed on the %s platform: failure made by a test", platformName(platform));
    } else {
      initialized = eglInitialize(egl, major, minor);
      if (!initialized) logEglFailure("eglInitialize", platform);
    }
    if (initialized) return egl;
    // Drops whatever the failed start left behind, so the next try begins
    // afresh.
    eglTerminate(egl);
    if (attempt == 2) {
      fnd::logf("gl: EGL could not be started on the %s platform, at the second try either", platformName(platform));
      return EGL_NO_DISPLAY;
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace

void Display::failNextInitializationsForTesting(int count) { failingInitializations = count; }

const char* platformName(Platform platform) {
  switch (platform) {
    case Platform::Surfaceless:
      return "surfaceless";
    case Platform::X11:
      return "x11";
  }
  return "unknown";
}

std::shared_ptr<Display> Display::open(Platform platform) {
  std::lock_guard<std::mutex> lock(displayMutex());
  std::shared_ptr<Display>& display = openDisplay();
  if (display) {
    if (display->platform() == platform) return display;
    if (platform == Platform::Surfaceless && display->supportsWindows()) return display;
    fnd::logf("gl: the display is already open on the %s platform, not %s",
              platformName(display->platform()), platformName(platform));
    return nullptr;
  }
  display = openNew(platform);
  return display;
}

std::shared_ptr<Display> Display::opened() {
  std::lock_guard<std::mutex> lock(displayMutex());
  return openDisplay();
}

std::shared_ptr<Display> Display::openNew(Platform platform) {
  // Before the driver starts (it reads the environment at its start).
  keepDriverCacheSafe();
  EGLint major = 0;
  EGLint minor = 0;
  EGLDisplay egl = initializedDisplay(platform, &major, &minor);
  if (egl == EGL_NO_DISPLAY) return nullptr;  // logged
  // Whatever fails from here leaves an initialized display nobody holds.
  auto fail = [egl]() -> std::shared_ptr<Display> {
    eglTerminate(egl);
    return nullptr;
  };

  const char* extensions = eglQueryString(egl, EGL_EXTENSIONS);
  if (extensions == nullptr) {
    logEglFailure("eglQueryString(EGL_EXTENSIONS)", platform);
    return fail();
  }
  // Contexts are made current without a surface: offscreen work draws only
  // into framebuffer objects.
  if (!containsName(extensions, "EGL_KHR_surfaceless_context")) {
    fnd::logf("gl: EGL lacks EGL_KHR_surfaceless_context on the %s platform",
              platformName(platform));
    return fail();
  }
  const EGLint attributes[] = {
      EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
      EGL_SURFACE_TYPE,    surfaceTypeFor(platform),
      EGL_RED_SIZE,        8,
      EGL_GREEN_SIZE,      8,
      EGL_BLUE_SIZE,       8,
      EGL_ALPHA_SIZE,      8,
      EGL_NONE,
  };
  EGLConfig configs[kConfigsLookedAt] = {};
  EGLint count = 0;
  if (!eglChooseConfig(egl, attributes, configs, kConfigsLookedAt, &count)) {
    logEglFailure("eglChooseConfig", platform);
    return fail();
  }
  if (count < 1) {
    fnd::logf("gl: no EGL config for OpenGL ES 2.0 with RGBA8 on the %s platform",
              platformName(platform));
    return fail();
  }
  EGLConfig config = configs[0];

  EGLint visual = 0;
  if (platform == Platform::X11 && !eglGetConfigAttrib(egl, config, EGL_NATIVE_VISUAL_ID, &visual)) {
    logEglFailure("eglGetConfigAttrib(EGL_NATIVE_VISUAL_ID)", platform);
    return fail();
  }
  // EGL's first choice, or the first after it of the same visual (the
  // window is made for that visual) whose window surfaces can keep their
  // back buffer from frame to frame: a frame then draws only what changed.
  bool preserves = false;
  if (platform == Platform::X11) {
    for (EGLint i = 0; i < count && !preserves; ++i) {
      EGLint surfaces = 0;
      EGLint sameVisual = 0;
      if (eglGetConfigAttrib(egl, configs[i], EGL_SURFACE_TYPE, &surfaces) &&
          eglGetConfigAttrib(egl, configs[i], EGL_NATIVE_VISUAL_ID, &sameVisual) && sameVisual == visual &&
          (surfaces & EGL_SWAP_BEHAVIOR_PRESERVED_BIT) != 0) {
        config = configs[i];
        preserves = true;
      }
    }
  }

  std::shared_ptr<Display> display(new Display());
  display->display_ = egl;
  display->config_ = config;
  display->configPreservesSwaps_ = preserves;
  display->nativeVisualId_ = visual;
  display->platform_ = platform;
  display->major_ = major;
  display->minor_ = minor;
  display->extensions_ = extensions;
  return display;
}

bool Display::hasEglExtension(std::string_view name) const {
  return containsName(extensions_, name);
}

}  // namespace gl
