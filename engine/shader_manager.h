#pragma once
// Linked shader programs by name. A program is named by its vertex shader
// and its fragment shader ("base" and "lookup"); their texts are the files
// "<name>.vsh" and "<name>.fsh", found as plain bundle resources first, else
// in the bundle's shader store (PXCoreDataManager::getData). Every text must
// be GLSL ES 1.00.
//
// The cache itself is the GL layer's (platform/gl/program_cache.h):
// programs per context, a failed pair reported once, safe from the main
// thread and filterQueue. The process's manager draws from the process's
// program cache, which the UI layer's compositor uses too, and gives it the
// shader store as its source.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gl/gl.h"
#include "platform/gl/program_cache.h"

class PXShaderManager {
 public:
  // An empty map. The application uses instance(); a separate manager
  // (tests) builds programs of its own, which it never deletes.
  PXShaderManager();
  PXShaderManager(const PXShaderManager&) = delete;
  PXShaderManager& operator=(const PXShaderManager&) = delete;

  // The process's manager, made on first use.
  static PXShaderManager& instance();

  // The current context's program of the pair, cached under "vs:fs"; built
  // on first request in that context. Without a current context, 0 is
  // returned and nothing is cached, so a later call with one still builds.
  GLuint getProgramVS_FS(std::string_view vertexShader, std::string_view fragmentShader);

 private:
  explicit PXShaderManager(gl::ProgramCache& cache);

  std::unique_ptr<gl::ProgramCache> ownCache_;
  gl::ProgramCache& cache_;
};

// A program from "<vs>.vsh" and "<fs>.fsh"; 0 on failure (logged).
GLuint buildShaderProgram(std::string_view vertexShader, std::string_view fragmentShader);
// Loads the text of the file and compiles it as a shader of that type,
// storing the shader's name in *shader (0 when none was created). Returns
// the compile status (non-zero when compiled). A missing text logs "Failed to
// load vertex shader" (or fragment shader); a text that is not GLSL ES 1.00
// is refused without compiling; a non-empty compiler log is written as
// "Shader compile log:\n..."; a failure also writes "Failed to compile
// shader:\n" with the source.
GLint compileShader(GLuint* shader, GLenum type, std::string_view fileName);
// Links; on failure logs the linker's log and "Failed to link program <n>".
GLint linkProgram(GLuint program);
// Deletes each of the three that is not 0.
void deleteShaderProgram(GLuint vertexShader, GLuint fragmentShader, GLuint program);

// The text of a shader file: a made program's text (below), else the plain
// bundle resource of that name, else the shader store's entry; nothing when
// none has it.
std::optional<std::string> loadShaderSource(std::string_view fileName);

// Programs whose text is made rather than read: a file name that starts with
// `prefix` gets its text from `make`, which reads the programs it is made of
// through the loader it is given. The module that names such programs hands
// its maker in before it asks for one (the point-step fusion does); the
// manager knows nothing else of it. A second maker for a prefix replaces the
// first.
using PXShaderSourceMaker = std::optional<std::string> (*)(std::string_view fileName,
                                                           std::optional<std::string> (*load)(std::string_view));
void PXRegisterShaderSourceMaker(std::string_view prefix, PXShaderSourceMaker make);

// The GL blend state under which the blend-mode programs ("base_blend_mode",
// "line_blend_mode", "fill_blend_mode") combine with what the target holds.
// Those programs write the drawn colour premultiplied (texture x colour, the
// colour's alpha as opacity), or in mode 0 the colour itself; the blending
// is done by GL, set per mode:
//   0       no blending: the colour replaces the target's pixels
//   1, ...  source over (premultiplied): S + D (1 - Sa)
//   2       plus-lighter: min(1, S + D)
//   3       multiply: S D + D (1 - Sa)
// Any other mode draws as 1. Held while drawing; blending is off again
// afterwards, as every other program expects.
class PXBlendModeState {
 public:
  explicit PXBlendModeState(int32_t blendMode);
  ~PXBlendModeState();
  PXBlendModeState(const PXBlendModeState&) = delete;
  PXBlendModeState& operator=(const PXBlendModeState&) = delete;
};
