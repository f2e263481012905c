/*
 * Turns a pair of shader names into a linked GL program and sets the blending that drawing runs
 * under. Requests pass through the manager to a program cache, which is given loadShaderSource for
 * its texts; the free compile and build functions use the same loader without going through the
 * manager. Source makers sit in one process-wide list behind a mutex and must be registered before
 * a name with their prefix is loaded.
 */
#include "engine/shader_manager.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core_data_manager.h"
#include "platform/foundation/log.h"

// ownCache_ is declared before cache_, so it is already built when the reference binds to it;
// swapping the members would break this.
PXShaderManager::PXShaderManager()
    : ownCache_(std::make_unique<gl::ProgramCache>(loadShaderSource)), cache_(*ownCache_) {}

PXShaderManager::PXShaderManager(gl::ProgramCache& cache) : cache_(cache) {}

namespace {

// The process's program cache, reading the shader store too.
gl::ProgramCache& storeFedSharedCache() {
  gl::ProgramCache::shared().setSourceLoader(loadShaderSource);
  return gl::ProgramCache::shared();
}

struct SourceMakers {
  std::mutex mutex;
  std::vector<std::pair<std::string, PXShaderSourceMaker>> byPrefix;
};

SourceMakers& sourceMakers() {
  static SourceMakers makers;
  return makers;
}

// The maker whose prefix starts the name; nullptr for a plain program.
PXShaderSourceMaker sourceMakerFor(std::string_view fileName) {
  SourceMakers& makers = sourceMakers();
  // Held only for the lookup: the maker runs after release, since it may call loadShaderSource,
  // which locks this non-recursive mutex again.
  std::lock_guard lock(makers.mutex);
  for (const auto& [prefix, make] : makers.byPrefix) {
    // The earliest registered match wins, not the longest prefix.
    if (fileName.starts_with(prefix)) return make;
  }
  return nullptr;
}

}  // namespace

void PXRegisterShaderSourceMaker(std::string_view prefix, PXShaderSourceMaker make) {
  SourceMakers& makers = sourceMakers();
  std::lock_guard lock(makers.mutex);
  for (auto& [known, maker] : makers.byPrefix) {
    if (known == prefix) {
      maker = make;
      return;
    }
  }
  makers.byPrefix.emplace_back(std::string(prefix), make);
}

PXShaderManager& PXShaderManager::instance() {
  static PXShaderManager manager(storeFedSharedCache());
  return manager;
}

GLuint PXShaderManager::getProgramVS_FS(std::string_view vertexShader, std::string_view fragmentShader) {
  if (!gl::Context::current()) {
    fnd::logf("PXShaderManager: program %.*s:%.*s asked for with no GL context current",
              static_cast<int>(vertexShader.size()), vertexShader.data(), static_cast<int>(fragmentShader.size()),
              fragmentShader.data());
    return 0;
  }
  return cache_.program(vertexShader, fragmentShader);
}

std::optional<std::string> loadShaderSource(std::string_view fileName) {
  // A maker's answer is final: an empty result does not fall through to the bundle or the store.
  if (const PXShaderSourceMaker make = sourceMakerFor(fileName)) return make(fileName, loadShaderSource);
  if (auto text = gl::bundleShaderSource(fileName)) return text;
  return PXCoreDataManager::sharedSingleton().getData(fileName);
}

GLint compileShader(GLuint* shader, GLenum type, std::string_view fileName) {
  return gl::compileShader(shader, type, fileName, loadShaderSource);
}

GLint linkProgram(GLuint program) { return gl::linkProgram(program); }

void deleteShaderProgram(GLuint vertexShader, GLuint fragmentShader, GLuint program) {
  gl::deleteShaderProgram(vertexShader, fragmentShader, program);
}

GLuint buildShaderProgram(std::string_view vertexShader, std::string_view fragmentShader) {
  return gl::buildProgram(vertexShader, fragmentShader, loadShaderSource);
}

PXBlendModeState::PXBlendModeState(int32_t blendMode) {
  if (blendMode == 0) {
    glDisable(GL_BLEND);
    return;
  }
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  switch (blendMode) {
    case 2: glBlendFunc(GL_ONE, GL_ONE); break;
    // With S = 0.25, Sa = 0.5 and D = 0.8 this gives 0.2 + 0.4 = 0.6.
    case 3: glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA); break;
    default: glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
  }
}

// Switches blending off rather than restoring the earlier state, so an inner scope's end also ends
// blending for an outer one.
PXBlendModeState::~PXBlendModeState() { glDisable(GL_BLEND); }
