/*
 * Reads the GL extension string and two limits once per process and answers later questions from
 * that stored copy, whichever context is current then. Context::makeCurrent calls Caps::load, and
 * some getters also load on demand, which needs a context current on the calling thread. One mutex
 * guards the values; the atomic flag only lets load return without taking it. Overrides sit beside
 * the values read and win over them until resetOverrides.
 */
#include <mutex>
#include <optional>

#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace gl {
namespace {

struct CapsState {
  std::mutex mutex;
  std::atomic<bool> loaded{false};
  std::string extensions;
  int maxTextureSize = 0;
  int maxTextureImageUnits = 0;
  std::optional<std::string> extensionsOverride;
  std::optional<int> maxTextureSizeOverride;
  std::optional<int> maxTextureImageUnitsOverride;
};

CapsState& state() {
  static CapsState caps;
  return caps;
}

// Needs the state's mutex held.
bool loadLocked(CapsState& caps) {
  if (caps.loaded.load(std::memory_order_relaxed)) return true;
  // GL calls need a current context. This return and the one below leave loaded false, so a later
  // call tries again.
  if (eglGetCurrentContext() == EGL_NO_CONTEXT) return false;
  const GLubyte* extensions = glGetString(GL_EXTENSIONS);
  if (extensions == nullptr) {
    fnd::logf("gl: glGetString(GL_EXTENSIONS) gave nothing: %s",
              glErrorText(glGetError()).c_str());
    return false;
  }
  GLint maxTextureSize = 0;
  GLint maxTextureImageUnits = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &maxTextureImageUnits);
  // Copied, since the string glGetString returns belongs to the driver.
  caps.extensions = reinterpret_cast<const char*>(extensions);
  caps.maxTextureSize = maxTextureSize;
  caps.maxTextureImageUnits = maxTextureImageUnits;
  // Stored last: the release pairs with the acquire in Caps::load, so a thread that sees true
  // there can count on the values being filled in.
  caps.loaded.store(true, std::memory_order_release);
  return true;
}

bool ensureLoaded(CapsState& caps, const char* what) {
  if (loadLocked(caps)) return true;
  fnd::logf("gl: %s asked for before any GL context was current", what);
  return false;
}

}  // namespace

bool Caps::load() {
  CapsState& caps = state();
  // makeCurrent calls this every time; after the first read it costs a load.
  if (caps.loaded.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(caps.mutex);
  return loadLocked(caps);
}

std::string Caps::extensions() {
  CapsState& caps = state();
  std::lock_guard<std::mutex> lock(caps.mutex);
  // Looked at before loading, so an override answers even with no context current.
  if (caps.extensionsOverride) return *caps.extensionsOverride;
  if (!ensureLoaded(caps, "GL extensions")) return {};
  return caps.extensions;
}

int Caps::maxTextureSize() {
  CapsState& caps = state();
  std::lock_guard<std::mutex> lock(caps.mutex);
  if (caps.maxTextureSizeOverride) return *caps.maxTextureSizeOverride;
  if (!ensureLoaded(caps, "GL_MAX_TEXTURE_SIZE")) return 0;
  return caps.maxTextureSize;
}

// Neither loads nor logs, unlike maxTextureSize, so it can be asked on a thread without a context;
// with no override, 0 means that nothing has been read yet.
int Caps::knownMaxTextureSize() {
  CapsState& caps = state();
  std::lock_guard<std::mutex> lock(caps.mutex);
  if (caps.maxTextureSizeOverride) return *caps.maxTextureSizeOverride;
  return caps.loaded.load(std::memory_order_relaxed) ? caps.maxTextureSize : 0;
}

int Caps::maxTextureImageUnits() {
  CapsState& caps = state();
  std::lock_guard<std::mutex> lock(caps.mutex);
  if (caps.maxTextureImageUnitsOverride) return *caps.maxTextureImageUnitsOverride;
  if (!ensureLoaded(caps, "GL_MAX_TEXTURE_IMAGE_UNITS")) return 0;
  return caps.maxTextureImageUnits;
}

void Caps::overrideExtensions(std::string extensions) {
  CapsState& caps = state();
  std::lock_guard<std::mutex> lock(caps.mutex);
  caps.extensionsOverride = std::move(extensions);
}

void Caps::overrideMaxTextureSize(int size) {
  CapsState& caps = state();
  std::lock_guard<std::mutex> lock(caps.mutex);
  caps.maxTextureSizeOverride = size;
}

void Caps::overrideMaxTextureImageUnits(int units) {
  CapsState& caps = state();
  std::lock_guard<std::mutex> lock(caps.mutex);
  caps.maxTextureImageUnitsOverride = units;
}

void Caps::resetOverrides() {
  CapsState& caps = state();
  std::lock_guard<std::mutex> lock(caps.mutex);
  caps.extensionsOverride.reset();
  caps.maxTextureSizeOverride.reset();
  caps.maxTextureImageUnitsOverride.reset();
}

bool hasExtension(std::string_view text) {
  // find reports an empty text at position 0, so without this an empty name would count as
  // present.
  if (text.empty()) return false;
  return Caps::extensions().find(text) != std::string::npos;
}

}  // namespace gl
