#include "engine/shader_manager.h"

#include "engine/core_data_manager.h"
#include "engine/point_fusion.h"
#include "platform/foundation/log.h"

PXShaderManager::PXShaderManager()
    : ownCache_(std::make_unique<gl::ProgramCache>(loadShaderSource)), cache_(*ownCache_) {}

PXShaderManager::PXShaderManager(gl::ProgramCache& cache) : cache_(cache) {}

namespace {

// The process's program cache, reading the shader store too.
gl::ProgramCache& storeFedSharedCache() {
  gl::ProgramCache::shared().setSourceLoader(loadShaderSource);
  return gl::ProgramCache::shared();
}

}  // namespace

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
  if (fileName.starts_with(PXFusedPointProgramPrefix)) return fusedPointProgramSource(fileName, loadShaderSource);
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
    case 3: glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA); break;
    default: glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
  }
}

PXBlendModeState::~PXBlendModeState() { glDisable(GL_BLEND); }
