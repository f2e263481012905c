/*
 * Turns EGL and GL error codes into text, drains and logs pending GL errors, and tells whether a
 * shader source keeps to GLSL ES 1.00. The last goes by #version directives alone: withoutComments
 * first strips the source, then isGlslEs100 walks it line by line. No state is kept here between
 * calls, but checkError clears errors recorded in the context current on the calling thread.
 */
#include <cctype>
#include <cstdio>

#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace gl {
namespace {

const char* eglErrorName(EGLint error) {
  switch (error) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return "unknown EGL error";
  }
}

const char* glErrorName(GLenum error) {
  switch (error) {
    case GL_NO_ERROR: return "GL_NO_ERROR";
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "unknown GL error";
  }
}

// Source text with every comment replaced by a space (GLSL comments do not
// nest; a newline inside a block comment is kept so that lines stay lines).
std::string withoutComments(std::string_view source) {
  std::string out;
  out.reserve(source.size());
  size_t i = 0;
  while (i < source.size()) {
    // The newline that ends the comment is not consumed here; the next pass copies it, so a
    // directive after it still starts its own line.
    if (source.compare(i, 2, "//") == 0) {
      while (i < source.size() && source[i] != '\n') ++i;
      out += ' ';
    } else if (source.compare(i, 2, "/*") == 0) {
      // Searching from i + 2 keeps the star of the opening from also closing the comment. An
      // unclosed comment runs to the end of the source.
      size_t end = source.find("*/", i + 2);
      size_t stop = end == std::string_view::npos ? source.size() : end + 2;
      out += ' ';
      for (size_t k = i; k < stop; ++k) {
        if (source[k] == '\n') out += '\n';
      }
      i = stop;
    } else {
      out += source[i++];
    }
  }
  return out;
}

// The carriage return counts as blank, so a version line ending in CR LF still compares equal to
// 100 after trimming. Newline is absent because lines are split on it first.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string eglErrorText(EGLint error) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s (0x%04X)", eglErrorName(error),
                static_cast<unsigned>(error));
  return buffer;
}

// GL_INVALID_ENUM gives "GL_INVALID_ENUM (0x0500)"; a code without a name still shows its number.
std::string glErrorText(GLenum error) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s (0x%04X)", glErrorName(error),
                static_cast<unsigned>(error));
  return buffer;
}

bool checkError(std::string_view where) {
  // A lost context can report errors for ever; a handful says enough.
  constexpr int kMaxErrors = 8;
  std::string errors;
  // glGetError hands back one recorded error per call and clears it, hence the loop. Errors left
  // by earlier GL calls are therefore reported under this place too.
  for (int i = 0; i < kMaxErrors; ++i) {
    GLenum error = glGetError();
    if (error == GL_NO_ERROR) break;
    if (!errors.empty()) errors += ", ";
    errors += glErrorText(error);
  }
  if (errors.empty()) return true;
  fnd::logf("gl: %s at %.*s", errors.c_str(), static_cast<int>(where.size()), where.data());
  return false;
}

// True unless some #version line names anything other than 100; a source without such a line
// passes, since GLSL ES takes it as 1.00. For "#version 300 es" the directive name ends after
// "version", the trimmed rest is "300 es", and the result is false.
bool isGlslEs100(std::string_view source) {
  const std::string text = withoutComments(source);
  size_t lineStart = 0;
  while (lineStart <= text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    std::string_view line(text.data() + lineStart, lineEnd - lineStart);
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i < line.size() && line[i] == '#') {
      ++i;
      while (i < line.size() && isBlank(line[i])) ++i;
      std::string_view directive = line.substr(i);
      size_t nameEnd = 0;
      while (nameEnd < directive.size() &&
             (std::isalnum(static_cast<unsigned char>(directive[nameEnd])) ||
              directive[nameEnd] == '_')) {
        ++nameEnd;
      }
      if (directive.substr(0, nameEnd) == "version") {
        std::string_view rest = directive.substr(nameEnd);
        size_t b = 0;
        while (b < rest.size() && isBlank(rest[b])) ++b;
        size_t e = rest.size();
        while (e > b && isBlank(rest[e - 1])) --e;
        if (rest.substr(b, e - b) != "100") return false;
      }
    }
    lineStart = lineEnd + 1;
  }
  return true;
}

}  // namespace gl
