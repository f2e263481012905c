/*
 * Turns pairs of shader names into linked GL programs and keeps the results, so that a pair is
 * built at most once for each live context. A request goes through ProgramCache::program, which
 * looks up the current context's own table and on a miss calls buildProgram; that loads, checks
 * and compiles both texts, then links them. Failure travels back as 0 at every step, with log
 * lines on the way. The tables, the record of failed pairs and the source loader are shared
 * between threads under one mutex.
 */
#include "platform/gl/program_cache.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace gl {
namespace {

// Far above any program text of ours.
constexpr size_t kMaxShaderFileBytes = 1 << 20;

// GL counts the terminating null in the length it reports but not in the count it writes: a
// 4-character log gives length 5 and written 4, and a length of 1 is an empty log.
std::string infoLog(GLuint object, bool isProgram) {
  GLint length = 0;
  if (isProgram) {
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  } else {
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  }
  if (length <= 1) return {};
  std::vector<char> text(static_cast<size_t>(length));
  GLsizei written = 0;
  if (isProgram) {
    glGetProgramInfoLog(object, length, &written, text.data());
  } else {
    glGetShaderInfoLog(object, length, &written, text.data());
  }
  return std::string(text.data(), static_cast<size_t>(written));
}

}  // namespace

std::optional<std::string> bundleShaderSource(std::string_view fileName) {
  if (const auto path = fnd::bundlePathForResource(fileName)) {
    if (const auto bytes = fnd::readFile(*path, kMaxShaderFileBytes)) {
      return std::string(bytes->begin(), bytes->end());
    }
  }
  return std::nullopt;
}

// On success the caller owns the shader left in *shader. It is 0 when the text could not be loaded
// or was refused, but after a failed compile it still names an object, which the caller must
// delete.
GLint compileShader(GLuint* shader, GLenum type, std::string_view fileName, const ShaderSourceLoader& load) {
  *shader = 0;
  const auto source = load ? load(fileName) : bundleShaderSource(fileName);
  if (!source) {
    fnd::log(type == GL_VERTEX_SHADER ? "Failed to load vertex shader" : "Failed to load fragment shader");
    return 0;
  }
  // The driver here also takes later GLSL versions, which other OpenGL ES
  // 2.0 drivers refuse; a text that slipped to one must not pass unnoticed.
  if (!isGlslEs100(*source)) {
    fnd::logf("Shader %.*s is not GLSL ES 1.00 (its #version is not 100)", static_cast<int>(fileName.size()),
              fileName.data());
    return 0;
  }
  *shader = glCreateShader(type);
  const char* text = source->c_str();
  const GLint length = static_cast<GLint>(source->size());
  glShaderSource(*shader, 1, &text, &length);
  glCompileShader(*shader);
  // Read whatever the status, since a driver may also leave warnings for a shader that compiled.
  if (const std::string log = infoLog(*shader, false); !log.empty()) {
    fnd::logf("Shader compile log:\n%s", log.c_str());
  }
  GLint status = 0;
  glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
  if (status == 0) fnd::logf("Failed to compile shader:\n%s", source->c_str());
  return status;
}

GLint linkProgram(GLuint program) {
  glLinkProgram(program);
  GLint status = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status == 0) {
    if (const std::string log = infoLog(program, true); !log.empty()) {
      fnd::logf("Program link log:\n%s", log.c_str());
    }
    fnd::logf("Failed to link program %d", static_cast<int>(program));
  }
  return status;
}

void deleteShaderProgram(GLuint vertexShader, GLuint fragmentShader, GLuint program) {
  if (vertexShader != 0) glDeleteShader(vertexShader);
  if (fragmentShader != 0) glDeleteShader(fragmentShader);
  if (program != 0) glDeleteProgram(program);
}

GLuint buildProgram(std::string_view vertexShader, std::string_view fragmentShader, const ShaderSourceLoader& load) {
  const GLuint program = glCreateProgram();
  GLuint vertex = 0;
  GLuint fragment = 0;
  if (!compileShader(&vertex, GL_VERTEX_SHADER, std::string(vertexShader) + ".vsh", load)) {
    // The vertex shader may exist although its compile failed, so it is passed on here;
    // deleteShaderProgram skips it when it is 0.
    deleteShaderProgram(vertex, 0, program);
    return 0;
  }
  if (!compileShader(&fragment, GL_FRAGMENT_SHADER, std::string(fragmentShader) + ".fsh", load)) {
    deleteShaderProgram(vertex, fragment, program);
    return 0;
  }
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  if (!linkProgram(program)) {
    deleteShaderProgram(vertex, fragment, program);
    return 0;
  }
  // Attached shaders live on with the program and go when it goes.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  return program;
}

ProgramCache::ProgramCache(ShaderSourceLoader load) : load_(std::move(load)) {}

ProgramCache& ProgramCache::shared() {
  // Never destroyed: programs may be asked for until the process ends.
  static ProgramCache* cache = new ProgramCache();
  return *cache;
}

// Affects only pairs not yet built: programs already kept stay as they are, and a pair that has
// failed stays at 0 under the new loader too.
void ProgramCache::setSourceLoader(ShaderSourceLoader load) {
  std::lock_guard<std::mutex> lock(mutex_);
  load_ = std::move(load);
}

// The program returned stays in the table and is handed out again, so callers must not delete it.
GLuint ProgramCache::program(std::string_view vertexShader, std::string_view fragmentShader) {
  std::string entry;
  entry.reserve(vertexShader.size() + 1 + fragmentShader.size());
  entry.append(vertexShader).append(":").append(fragmentShader);

  // A build without a context would fail for that reason alone; caching its
  // 0 would break the pair for the rest of the process.
  const std::shared_ptr<Context> context = Context::current();
  if (!context) {
    fnd::logf("gl: program %s asked for with no GL context current", entry.c_str());
    return 0;
  }

  // Held through the build as well, so two threads never build at once, and a source loader must
  // not call back into this cache.
  std::lock_guard<std::mutex> lock(mutex_);
  // Must come before the search below, which compares bare addresses: a new context may be
  // allocated where a dead one was, and would otherwise be given the dead one's programs.
  std::erase_if(contexts_, [](const ContextPrograms& programs) { return programs.alive.expired(); });
  ContextPrograms* programs = nullptr;
  for (ContextPrograms& candidate : contexts_) {
    if (candidate.context == context.get()) programs = &candidate;
  }
  if (!programs) programs = &contexts_.emplace_back(ContextPrograms{context.get(), context, {}});

  if (auto found = programs->programDictionary.find(entry); found != programs->programDictionary.end()) {
    return found->second;
  }
  // The sources are the same for every context: a pair that failed once
  // fails again, and has been reported.
  const GLuint program = failedPrograms_.contains(entry) ? 0 : buildProgram(vertexShader, fragmentShader, load_);
  // A failure is noted twice: here for the other contexts, and as a 0 in this context's table,
  // where the next lookup finds it.
  if (program == 0) failedPrograms_.insert(entry);
  programs->programDictionary.emplace(std::move(entry), program);
  return program;
}

}  // namespace gl
