#pragma once
// Linked GL programs by name, for every layer that draws. A program is named
// by its vertex shader and its fragment shader ("base" and "lookup"); their
// texts "<name>.vsh" and "<name>.fsh" come from a source loader. Every text
// must be GLSL ES 1.00.
//
// Programs are cached per GL context. The two contexts share one group, so
// they could share program objects too, but uniform values belong to the
// program: the render queue and the main thread drawing with one program
// would overwrite each other's projection and samplers. A pair that failed
// to build is remembered for every context, so a broken pair is reported
// once. A cache is used from the main thread and from the render queue: it
// is locked, and the lock is held across a build, so each pair is built
// once per context.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/gl/gl.h"

namespace gl {

// The text of a shader file, or nothing when there is none of that name.
using ShaderSourceLoader = std::function<std::optional<std::string>(std::string_view fileName)>;

// The plain bundle resource of that name, read whole (up to 1 MB).
std::optional<std::string> bundleShaderSource(std::string_view fileName);

// Loads the text of the file and compiles it as a shader of that type,
// storing the shader's name in *shader (0 when none was created). Returns
// the compile status (non-zero when compiled). A missing text logs "Failed to
// load vertex shader" (or fragment shader); a text that is not GLSL ES 1.00
// is refused without compiling; a non-empty compiler log is written as
// "Shader compile log:\n..."; a failure also writes "Failed to compile
// shader:\n" with the source.
GLint compileShader(GLuint* shader, GLenum type, std::string_view fileName, const ShaderSourceLoader& load);
// Links; on failure logs the linker's log and "Failed to link program <n>".
GLint linkProgram(GLuint program);
// Deletes each of the three that is not 0.
void deleteShaderProgram(GLuint vertexShader, GLuint fragmentShader, GLuint program);
// A program from "<vs>.vsh" and "<fs>.fsh"; 0 on failure (logged).
GLuint buildProgram(std::string_view vertexShader, std::string_view fragmentShader, const ShaderSourceLoader& load);

class ProgramCache {
 public:
  // An empty cache whose texts come from `load` (plain bundle resources
  // when it is empty). Programs it built are never deleted.
  explicit ProgramCache(ShaderSourceLoader load = {});
  ProgramCache(const ProgramCache&) = delete;
  ProgramCache& operator=(const ProgramCache&) = delete;

  // The process's cache, which the UI layer and the engine draw from. Its
  // texts come from plain bundle resources until the engine installs the
  // loader that also reads its shader store.
  static ProgramCache& shared();
  // Replaces the loader for the builds to come.
  void setSourceLoader(ShaderSourceLoader load);

  // The current context's program of the pair, cached under "vs:fs"; built
  // on first request in that context. Without a current context, 0 is
  // returned (one log line) and nothing is cached, so a later call with one
  // still builds.
  GLuint program(std::string_view vertexShader, std::string_view fragmentShader);

 private:
  struct ContextPrograms {
    const Context* context = nullptr;
    std::weak_ptr<Context> alive;  // a context that is gone took its programs with it
    std::unordered_map<std::string, GLuint> programDictionary;
  };

  std::mutex mutex_;
  ShaderSourceLoader load_;
  std::vector<ContextPrograms> contexts_;
  std::unordered_set<std::string> failedPrograms_;
};

}  // namespace gl
