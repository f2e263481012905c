#pragma once
// The full-image pass that most GPU filters are made of: the image's texture
// drawn 1:1 through the program "base" + <fragment> into a new RGBA target of
// its size, which then becomes the image's texture.
//
// A pass that cannot run leaves the image exactly as it was, in the form it
// was in, with one log line: a program that failed to build or a texture of
// name 0 would otherwise give a cleared (black) target that looks like a
// result. Filters with more than one pass take the program first
// (filterPassProgram), so that a missing program stops them before the image
// is converted, then draw each pass with drawFilterPass.
//
// Programs come from PXShaderManager on every call, as every filter asks for
// its programs; uniforms are set by the caller after the program is current,
// so the values are the ones of this render on this thread's context.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gl/gl.h"
#include "platform/graphics/geometry.h"

class PXImageWrapper;
class PXRenderTarget;
class PXTexture;

// Sets a pass's own uniforms and binds its further inputs (units 1, 2, ...);
// called with the program current and the input bound to "tex0" on unit 0.
// May be empty. Unit 0 is the active unit again after the draw.
using PXFilterPassUniforms = std::function<void(GLuint program)>;

// How a pass reads its input. Linear: wherever its program likes, through
// the texture's own filtering (blurs sample between texels on purpose).
// PerPixel: only at the output pixel's own texture coordinate, so that a
// draw at the input's size reads each texel at its centre, where nearest
// sampling gives the same bytes as linear and costs less; the pass then
// samples nearest (PXScopedNearestSampling).
enum class PXFilterPassSampling { Linear, PerPixel };

// The program "base" + fragmentShader; 0, with the line "filter pass: program
// base:<fragment> is not available; image left unchanged", when it could not
// be built (the build itself is reported once, by the shader manager).
GLuint filterPassProgram(std::string_view fragmentShader);

// The image's texture, converting the image to that form; nullptr, with one
// log line, when the image is empty or no texture can be had.
std::shared_ptr<PXTexture> filterPassInput(PXImageWrapper& image);

// Draws the input through the program into a new RGBA, unsigned-byte target
// of targetSize, the quad at that size truncated to whole pixels. nullptr
// when the program is 0 or the target cannot be made (logged by the target).
std::shared_ptr<PXRenderTarget> drawFilterPass(const PXTexture& input, GLuint program, gfx::Size targetSize,
                                               const PXFilterPassUniforms& setUniforms,
                                               PXFilterPassSampling sampling = PXFilterPassSampling::Linear);

// The one-pass filter: program, input, a target of the input's size, then
// the target handed to the image. False when the image was left as it was.
bool runFilterPass(PXImageWrapper& image, std::string_view fragmentShader, const PXFilterPassUniforms& setUniforms,
                   PXFilterPassSampling sampling = PXFilterPassSampling::Linear);
// The same into a target of targetSize (a pass that resamples).
bool runFilterPass(PXImageWrapper& image, std::string_view fragmentShader, gfx::Size targetSize,
                   const PXFilterPassUniforms& setUniforms,
                   PXFilterPassSampling sampling = PXFilterPassSampling::Linear);

// A program's uniforms set by name, as the program has them
// (engine/uniform_names.h); the program must be current. Each
// location is looked up once per program, context and thread: the programs
// of a context live as long as it does. A name the program does not use
// (location -1) is ignored by GL, as usual. Floats are stored as GLSL
// floats whatever the type they are given in.
class PXUniforms {
 public:
  explicit PXUniforms(GLuint program) : program_(program) {}

  GLint location(const char* name) const;
  const PXUniforms& set(const char* name, double value) const;
  const PXUniforms& set(const char* name, double x, double y) const;
  const PXUniforms& set(const char* name, double x, double y, double z) const;
  const PXUniforms& set(const char* name, gfx::Size size) const { return set(name, size.width, size.height); }
  const PXUniforms& setInt(const char* name, GLint value) const;
  // Arrays: count vectors or matrices, matrices column by column.
  const PXUniforms& setVec2(const char* name, const GLfloat* xy, GLsizei count = 1) const;
  const PXUniforms& setVec4(const char* name, const GLfloat* xyzw, GLsizei count = 1) const;
  const PXUniforms& setMatrix2(const char* name, const GLfloat* columns, GLsizei count = 1) const;
  const PXUniforms& setMatrix3(const char* name, const GLfloat* columns, GLsizei count = 1) const;
  const PXUniforms& setMatrix4(const char* name, const GLfloat* columns, GLsizei count = 1) const;

 private:
  GLuint program_;
};
