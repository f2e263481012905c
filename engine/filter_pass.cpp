/*
 * Draws an image's texture through a fragment shader into a new render target and makes that
 * target the image's texture. The one-pass functions look up the program, fetch the input texture,
 * draw, and hand over the result, stopping at the first step that yields 0 or null. Filters with
 * several passes can call the same three steps themselves. Inside the draw, a callback sets the
 * uniforms while the program is current, for which PXUniforms offers chained setters. These find
 * each location by name through a per-thread cache tied to the current GL context.
 */
#include "engine/filter_pass.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "engine/uniform_names.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

GLuint filterPassProgram(std::string_view fragmentShader) {
  const GLuint program = PXShaderManager::instance().getProgramVS_FS("base", fragmentShader);
  if (program == 0) {
    // The view need not end in a null character, so its length is passed as the precision, which
    // printf formatting takes as an int.
    fnd::logf("filter pass: program base:%.*s is not available; image left unchanged",
              static_cast<int>(fragmentShader.size()), fragmentShader.data());
  }
  return program;
}

std::shared_ptr<PXTexture> filterPassInput(PXImageWrapper& image) {
  if (image.isEmpty()) {
    fnd::log("filter pass: the image is empty; nothing to filter");
    return nullptr;
  }
  std::shared_ptr<PXTexture> texture = image.getTexture();
  if (!texture || texture->texture() == 0) {
    fnd::log("filter pass: the image has no texture to draw from; image left unchanged");
    return nullptr;
  }
  return texture;
}

std::shared_ptr<PXRenderTarget> drawFilterPass(const PXTexture& input, GLuint program, gfx::Size targetSize,
                                               const PXFilterPassUniforms& setUniforms, PXFilterPassSampling sampling) {
  // Lets a caller pass on the result of filterPassProgram unchecked: a 0 ends here, before a
  // target is allocated.
  if (program == 0) return nullptr;
  auto target = PXRenderTarget::initWithSize_internalFormat_format_type(targetSize, GL_RGBA, GL_RGBA,
                                                                        GL_UNSIGNED_BYTE);
  if (!target) return nullptr;
  // A per-pixel pass at the input's size: nearest. Anything else keeps the
  // texture's filtering (the guard compares against an impossible size).
  const bool perPixel = sampling == PXFilterPassSampling::PerPixel;
  // The guard is a local, so it stays in force through the draw and until the function returns.
  PXScopedNearestSampling nearest(input, perPixel ? target->size() : gfx::Size{-1, -1});
  target->setAsCurrentRenderTarget();
  PXRenderTarget::useProgram(program);
  PXRenderTarget::bindSampler_texName_texture_texUnit(program, "tex0", input, 0);
  // Calling an empty std::function would throw, hence the test. The callback runs after useProgram
  // because glUniform calls write to whichever program is current.
  if (setUniforms) setUniforms(program);
  // The casts drop fractions: a targetSize of 100.7 x 50.2 draws a quad of 100 x 50.
  target->drawQuad_width_height(program, static_cast<int32_t>(targetSize.width),
                                static_cast<int32_t>(targetSize.height));
  // Passes with more inputs bind them on further units; the next drawing
  // expects unit 0 active again.
  glActiveTexture(GL_TEXTURE0);
  return target;
}

bool runFilterPass(PXImageWrapper& image, std::string_view fragmentShader, gfx::Size targetSize,
                   const PXFilterPassUniforms& setUniforms, PXFilterPassSampling sampling) {
  const GLuint program = filterPassProgram(fragmentShader);
  if (program == 0) return false;
  const auto input = filterPassInput(image);
  if (!input) return false;
  auto target = drawFilterPass(*input, program, targetSize, setUniforms, sampling);
  if (!target) return false;
  // Reached only after a successful draw. The local input keeps its own reference, so the old
  // texture lives until this function returns even if the image drops it here.
  image.setTexture(std::move(target));
  return true;
}

bool runFilterPass(PXImageWrapper& image, std::string_view fragmentShader, const PXFilterPassUniforms& setUniforms,
                   PXFilterPassSampling sampling) {
  // The program is asked for before the image is converted, so a failed
  // build leaves even the image's form alone.
  const GLuint program = filterPassProgram(fragmentShader);
  if (program == 0) return false;
  const auto input = filterPassInput(image);
  if (!input) return false;
  // The size is taken from the fetched texture, so the target matches what is really drawn.
  auto target = drawFilterPass(*input, program, input->size(), setUniforms, sampling);
  if (!target) return false;
  image.setTexture(std::move(target));
  return true;
}

// ---------------------------------------------------------------- uniforms

namespace {

// Together with std::equal_to<>, is_transparent lets find() take a string_view without building a
// std::string. The standard guarantees that equal strings and views hash alike, so the stored keys
// are still found.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using LocationsByName = std::unordered_map<std::string, GLint, NameHash, std::equal_to<>>;

// This thread's locations, for the context current on it. A context that
// was destroyed took its programs with it, so its locations are dropped as
// soon as another (or a new one at the same address) is current.
struct UniformLocations {
  // Weak, so the cache never keeps a context alive, and expired() tells a destroyed context from a
  // new one at its old address.
  std::weak_ptr<gl::Context> context;
  const gl::Context* contextAddress = nullptr;
  // Program name first, then uniform name. Entries hold only while a program is neither relinked
  // nor its number reused within the context.
  std::unordered_map<GLuint, LocationsByName> programs;
};

}  // namespace

GLint PXUniforms::location(const char* givenName) const {
  std::string storage;
  // The returned pointer may refer to storage, which therefore has to stay in scope as long as
  // name is used.
  const char* name = PXScopedUniformNames::programName(givenName, storage);
  thread_local UniformLocations cache;
  const std::shared_ptr<gl::Context> current = gl::Context::current();
  // With no context to tie an entry to, the cache is bypassed and left as it is.
  if (!current) return glGetUniformLocation(program_, name);
  // Both tests are needed. If context A at address X is destroyed and B is created at X, the
  // addresses match, but expired() is true and A's locations are dropped. Only one context is
  // remembered, so a thread that alternates between two starts afresh at each switch.
  if (cache.contextAddress != current.get() || cache.context.expired()) {
    cache.programs.clear();
    cache.context = current;
    cache.contextAddress = current.get();
  }
  LocationsByName& locations = cache.programs[program_];
  const std::string_view key(name);
  const auto found = locations.find(key);
  if (found != locations.end()) return found->second;
  const GLint location = glGetUniformLocation(program_, name);
  // A location of -1 is stored too, so a name the program lacks is not looked up again. The key is
  // copied because the view does not own its characters.
  locations.emplace(std::string(key), location);
  return location;
}

const PXUniforms& PXUniforms::set(const char* name, double value) const {
  glUniform1f(location(name), static_cast<float>(value));
  return *this;
}

const PXUniforms& PXUniforms::set(const char* name, double x, double y) const {
  glUniform2f(location(name), static_cast<float>(x), static_cast<float>(y));
  return *this;
}

const PXUniforms& PXUniforms::setInt(const char* name, GLint value) const {
  // Samplers and int uniforms need this call: an integer given to set() would go through
  // glUniform1f, which GL rejects for them.
  glUniform1i(location(name), value);
  return *this;
}

const PXUniforms& PXUniforms::set(const char* name, double x, double y, double z) const {
  glUniform3f(location(name), static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
  return *this;
}

const PXUniforms& PXUniforms::setVec2(const char* name, const GLfloat* xy, GLsizei count) const {
  // count is in vectors, not floats: a count of 3 reads 6 floats from xy.
  glUniform2fv(location(name), count, xy);
  return *this;
}

const PXUniforms& PXUniforms::setVec4(const char* name, const GLfloat* xyzw, GLsizei count) const {
  glUniform4fv(location(name), count, xyzw);
  return *this;
}

const PXUniforms& PXUniforms::setMatrix2(const char* name, const GLfloat* columns, GLsizei count) const {
  // GL_FALSE means no transposing: {a, b, c, d} gives the first column (a, b) and the second (c,
  // d). Each matrix takes 4 floats here, 9 in setMatrix3 and 16 in setMatrix4.
  glUniformMatrix2fv(location(name), count, GL_FALSE, columns);
  return *this;
}

const PXUniforms& PXUniforms::setMatrix3(const char* name, const GLfloat* columns, GLsizei count) const {
  glUniformMatrix3fv(location(name), count, GL_FALSE, columns);
  return *this;
}

const PXUniforms& PXUniforms::setMatrix4(const char* name, const GLfloat* columns, GLsizei count) const {
  glUniformMatrix4fv(location(name), count, GL_FALSE, columns);
  return *this;
}
