/*
 * Draws textures, lines, rings and filled rectangles through GL, either into a texture or into a
 * framebuffer that was handed in, and copies pixels back out. The quad, texture, line, ring and
 * fill calls reduce their shape to a triangle strip, take their matrix from projection() and end
 * in drawClientStrip(): drawStrip() does this with a caller's program, drawBlendStrip() with one
 * of three cached blend programs. None of the draw calls binds the target, so
 * setAsCurrentRenderTarget() or its form without the clear has to come first. Offscreen targets
 * attach their texture to the current context's framebuffer object, so the one attached last
 * receives the drawing. Line width, colours and blend mode are kept on the target and read at the
 * moment of each draw.
 */
#include "engine/render_target.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "engine/cpu_parallel.h"
#include "engine/matrix.h"
#include "engine/shader_manager.h"
#include "engine/uniform_names.h"
#include "platform/foundation/log.h"
#include "platform/gl/target.h"

namespace {


// GL wants NUL-terminated names; they are copied to the stack so a draw
// allocates nothing.
constexpr size_t kMaxGLName = 254;
// A name of 254 characters fills out[0] to out[253] and its terminator lands in out[254]. One of
// 255 is refused and leaves out unwritten, so a caller must not use the buffer after false.
bool copyName(std::string_view name, char (&out)[kMaxGLName + 2]) {
  if (name.size() > kMaxGLName) {
    fnd::logf("PXRenderTarget: GL name of %zu characters refused (at most %zu)", name.size(), kMaxGLName);
    return false;
  }
  // string_view::copy writes no terminator, so it is added by hand.
  name.copy(out, name.size());
  out[name.size()] = '\0';
  return true;
}

// The blend-mode programs with their inputs, looked up once per thread and
// context: the shader manager never deletes a program, so the names and
// locations stay valid, and a per-thread copy needs no lock.
struct BlendProgramInputs {
  // 0 stands for no usable program, and -1 is GL's answer for an input the program lacks. Setting
  // a uniform at -1 is ignored by GL, but an attribute at -1 has to be checked before use, which
  // drawClientStrip() does.
  GLuint program = 0;
  GLint matrix = -1;
  GLint tex0 = -1;
  GLint color = -1;
  GLint blendMode = -1;
  GLint position = -1;
  GLint texcoord0 = -1;
};

// Indexed by a BlendProgram value cast to size_t, so the order of the names has to match the
// values of that enum.
constexpr std::string_view kBlendFragments[] = {"base_blend_mode", "line_blend_mode", "fill_blend_mode"};
constexpr size_t kBlendProgramCount = std::size(kBlendFragments);

struct BlendProgramCache {
  EGLContext context = EGL_NO_CONTEXT;
  // A new context may get the handle of one that is gone.
  std::weak_ptr<gl::Context> alive;
  // Kept apart from the program name because a failed build also leaves the name at 0, and the two
  // cases must be told apart.
  bool looked[kBlendProgramCount] = {};
  BlendProgramInputs inputs[kBlendProgramCount];
};

// The index must be below kBlendProgramCount; it is not checked. The reference points into this
// thread's cache and its contents are reset when a call finds another context current, so it
// should not be kept beyond the draw.
const BlendProgramInputs& blendProgramInputs(size_t index) {
  thread_local BlendProgramCache cache;
  const EGLContext context = eglGetCurrentContext();
  // Locations found under one context are not carried over to the next: a change of context throws
  // all entries away, and they are looked up again one by one as they are needed.
  if (cache.context != context || cache.alive.expired()) {
    cache = BlendProgramCache{};
    cache.context = context;
    cache.alive = gl::Context::current();
  }
  BlendProgramInputs& inputs = cache.inputs[index];
  if (!cache.looked[index]) {
    // Set before the result is known, so a program that fails to build is asked for once per
    // thread and context and not again on each draw.
    cache.looked[index] = true;
    inputs.program = PXShaderManager::instance().getProgramVS_FS("base", kBlendFragments[index]);
    if (inputs.program != 0) {
      inputs.matrix = glGetUniformLocation(inputs.program, "matrix");
      inputs.tex0 = glGetUniformLocation(inputs.program, "tex0");
      inputs.color = glGetUniformLocation(inputs.program, "color");
      inputs.blendMode = glGetUniformLocation(inputs.program, "blendMode");
      inputs.position = glGetAttribLocation(inputs.program, "position");
      inputs.texcoord0 = glGetAttribLocation(inputs.program, "texcoord0");
    }
  }
  return inputs;
}

// Draws `count` vertices of a triangle strip from client arrays. The arrays
// are switched off again: they point at memory that is gone after the draw.
void drawClientStrip(GLint position, GLint texcoord0, const float* positions, const float* texcoords,
                     GLsizei count) {
  // Without a position input nothing can be placed, and -1 cast to GLuint would be an invalid
  // attribute index.
  if (position < 0) return;
  glEnableVertexAttribArray(static_cast<GLuint>(position));
  // GL takes this pointer as client memory only while no buffer is bound to GL_ARRAY_BUFFER; with
  // one bound it would be read as an offset into that buffer. Stride 0 means tightly packed pairs
  // of floats.
  glVertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE, 0, positions);
  if (texcoord0 >= 0) {
    glEnableVertexAttribArray(static_cast<GLuint>(texcoord0));
    glVertexAttribPointer(static_cast<GLuint>(texcoord0), 2, GL_FLOAT, GL_FALSE, 0, texcoords);
  }
  glDrawArrays(GL_TRIANGLE_STRIP, 0, count);
  glDisableVertexAttribArray(static_cast<GLuint>(position));
  if (texcoord0 >= 0) glDisableVertexAttribArray(static_cast<GLuint>(texcoord0));
}

// Binds the target for reading (an offscreen one's texture on the current
// context's framebuffer) until the binding goes.
gl::ScopedReadBinding readBinding(const PXRenderTarget& target) {
  // The texture is passed along with the framebuffer because that framebuffer object serves all
  // offscreen targets of the context and may have another target's texture attached at this
  // moment.
  if (target.isOffscreen()) return gl::ScopedReadBinding(gl::currentFramebuffer(), target.texture());
  return gl::ScopedReadBinding(target.frameBuffer());
}

// Built-in texture: white, with the soft-edge alpha of each row.
uint8_t lineAlpha(int row) {
  // The curve is symmetric about row 15.5. Row 0 gives d = -0.96875, whose fourth power is about
  // 0.881, so alpha is 255 x 0.207, cut to 52; rows 15 and 16 come to just under 255 and are cut
  // to 254.
  const double d = (row + 0.5) / 16.0 - 1.0;
  return static_cast<uint8_t>(255.0 * (1.0 - 0.9 * d * d * d * d));
}

}  // namespace

// ---------------------------------------------------------------- creation

GLuint PXRenderTarget::offscreenFrameBuffer() {
  if (!gl::Context::current()) return 0;
  return gl::currentFramebuffer();
}

// The segment count has to go to 0 together with the ring buffers: drawCircleAt_radius() allocates
// only when the count is too small, and a count left over would make it write through null
// pointers.
void PXRenderTarget::initParameters() {
  lineWidth_ = 8;
  lineTexture_.reset();
  lineColor_ = {};
  fillTexture_.reset();
  fillColor_ = {};
  circleVertexBuffer_.reset();
  circleTexcoordBuffer_.reset();
  circleSegmentCount_ = 0;
  blendMode_ = 1;
  blendColor_ = {};
}

std::shared_ptr<PXRenderTarget> PXRenderTarget::initWithSize(gfx::Size size) {
  return initWithSize_internalFormat_format_type(size, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
}

std::shared_ptr<PXRenderTarget> PXRenderTarget::initWithSize_internalFormat_format_type(gfx::Size size,
                                                                                      GLint internalFormat,
                                                                                      GLenum format, GLenum type) {
  // Checked first because the size limit, the texture and the framebuffer below all belong to a
  // current context.
  if (!gl::hasCurrentContext()) {
    fnd::log("PXRenderTarget: a render target needs a current GL context");
    return nullptr;
  }
  // Refused here rather than made as a texture of name 0, which would draw
  // and read back as plain black without anyone noticing.
  const int maxSide = gl::Caps::maxTextureSize();
  // The side is judged as it rounds to the nearest whole number. With a maximum of 4096, 0.5 and
  // 4096.4 pass while 0.4 and 4096.5 are refused; isfinite() keeps out NaN and infinity.
  const auto fits = [maxSide](double side) {
    return std::isfinite(side) && side + 0.5 >= 1 && side + 0.5 < static_cast<double>(maxSide) + 1;
  };
  if (!fits(size.width) || !fits(size.height)) {
    fnd::logf("PXRenderTarget: target of %g x %g refused (sides must round to 1 to the maximum texture size %d)",
              size.width, size.height, maxSide);
    return nullptr;
  }
  std::shared_ptr<PXRenderTarget> target(new PXRenderTarget());
  target->initParameters();
  if (!target->initTextureInternalSize_internalFormat_format_type_data_wrapMode(size, internalFormat, format, type,
                                                                                nullptr, GL_CLAMP_TO_EDGE)) {
    return nullptr;  // logged by the texture
  }
  // Creation leaves the new texture attached to the context's framebuffer and that framebuffer
  // bound. A caller in the middle of drawing into another target has to bind that target again
  // afterwards.
  target->frameBuffer_ = gl::currentFramebuffer();
  glBindFramebuffer(GL_FRAMEBUFFER, target->frameBuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->texture_, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    fnd::log("glCheckFramebufferStatus Failed.");
  }
  target->setClearColorRed_green_blue_alpha(0, 0, 0, 1);
  return target;
}

std::shared_ptr<PXRenderTarget> PXRenderTarget::initWithFrameBuffer_renderBuffer_size(GLuint frameBuffer,
                                                                                    GLuint renderBuffer,
                                                                                    gfx::Size size) {
  // The names and the size are stored as given, without a check. The size has to be the
  // framebuffer's own in pixels, because the viewport and the projection are both computed from
  // it.
  std::shared_ptr<PXRenderTarget> target(new PXRenderTarget());
  target->offscreen_ = false;
  target->frameBuffer_ = frameBuffer;
  target->renderBuffer_ = renderBuffer;
  target->size_ = size;
  target->setClearColorRed_green_blue_alpha(0, 0, 0, 1);
  target->initParameters();
  return target;
}

std::shared_ptr<PXRenderTarget> PXRenderTarget::initWithOffscreenTarget(std::shared_ptr<gl::OffscreenTarget> target) {
  // The wrapper shares ownership of the target and borrows its texture name. The size is read once
  // here, so a target of another size needs a new wrapper.
  if (!target) return nullptr;
  std::shared_ptr<PXRenderTarget> wrapper(new PXRenderTarget());
  wrapper->initParameters();
  wrapper->texture_ = target->texture();
  wrapper->size_ = {double(target->width()), double(target->height())};
  // Moved last, since the texture name and the size above are still read through this pointer.
  wrapper->offscreenTarget_ = std::move(target);
  wrapper->setClearColorRed_green_blue_alpha(0, 0, 0, 1);
  return wrapper;
}

// The texture (offscreen) goes with PXTexture, unless it is an offscreen
// target's, which goes with that; the view owns an on-screen target's
// buffers, and each context keeps its framebuffer object.
PXRenderTarget::~PXRenderTarget() {
  // The base class destructor runs after this body, so clearing the name here is early enough to
  // keep PXTexture from releasing a texture that the offscreen target owns.
  if (offscreenTarget_) texture_ = 0;
}

// ---------------------------------------------------------------- binding

void PXRenderTarget::setClearColorRed_green_blue_alpha(double red, double green, double blue, double alpha) {
  // Only stored: the colour takes effect at the next setAsCurrentRenderTarget().
  clearColor_[0] = red;
  clearColor_[1] = green;
  clearColor_[2] = blue;
  clearColor_[3] = alpha;
}

void PXRenderTarget::setAsCurrentRenderTarget() {
  // The binding has to come before the clear, which would otherwise wipe whichever target was
  // bound until now.
  setAsCurrentRenderTargetWithoutClear();
  glClearColor(static_cast<float>(clearColor_[0]), static_cast<float>(clearColor_[1]),
               static_cast<float>(clearColor_[2]), static_cast<float>(clearColor_[3]));
  glClear(GL_COLOR_BUFFER_BIT);
}

void PXRenderTarget::setAsCurrentRenderTargetWithoutClear() {
  // The hand-over between the contexts relies on this finish: a texture the
  // other context drew is complete before it is sampled here.
  glFinish();
  // The viewport belongs to the context and not to the framebuffer, so it is set again with each
  // binding. Left at the previous target's size, it would scale and shift the drawing.
  bindFramebuffer();
  glViewport(0, 0, static_cast<GLsizei>(size_.width), static_cast<GLsizei>(size_.height));
}

void PXRenderTarget::bindFramebuffer() {
  if (offscreen_) {
    // Textures are shared between contexts of a share group but framebuffer objects are not, so
    // the texture is attached to the framebuffer of whichever context is current now.
    gl::bindTextureToFramebuffer(texture_);
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderBuffer_);
  }
}

// An offscreen target asks for the current context's framebuffer on each call, because the name
// noted at creation means nothing in another context. Without a current context the answer is 0.
GLuint PXRenderTarget::frameBuffer() const { return offscreen_ ? offscreenFrameBuffer() : frameBuffer_; }

bool PXRenderTarget::presentFrameBuffer() {
  if (offscreen_) {
    fnd::log("presentFrameBuffer: an offscreen render target has no drawable");
    return false;
  }
  // The hook gets the renderbuffer both bound and by name, and its own result becomes the result
  // of this method.
  glBindRenderbuffer(GL_RENDERBUFFER, renderBuffer_);
  if (!presentHook_) {
    fnd::log("presentFrameBuffer: no present hook installed for the on-screen render target");
    return false;
  }
  return presentHook_(renderBuffer_);
}

void PXRenderTarget::flush() {
  // Reading into client memory cannot return before the drawing into this target is done, so one
  // pixel is enough to wait for it. The value itself is dropped.
  uint8_t pixel[4];
  const gl::ScopedReadBinding binding = readBinding(*this);
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
}

// ---------------------------------------------------------------- 1:1 sampling

PXScopedNearestSampling::PXScopedNearestSampling(const PXTexture& texture, gfx::Size targetSize) {
  // At equal sizes a 1:1 draw samples at texel centres, where nearest and linear filtering agree,
  // so nearest can stand in. The filter is state of the texture itself, which is why a texture
  // shared between threads is left alone: the other thread's sampling would change too. After an
  // early return name_ is not set and the destructor does nothing.
  if (texture.texture() == 0 || texture.size() != targetSize || texture.isSharedBetweenThreads() ||
      !gl::hasCurrentContext()) {
    return;
  }
  glBindTexture(GL_TEXTURE_2D, texture.texture());
  GLint minFilter = 0;
  GLint magFilter = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
  // The destructor puts back GL_LINEAR without having saved anything, so only a texture that has
  // linear filtering both ways may be switched.
  if (minFilter != GL_LINEAR || magFilter != GL_LINEAR) return;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  name_ = texture.texture();
}

PXScopedNearestSampling::~PXScopedNearestSampling() {
  if (name_ == 0) return;
  // Filters can be changed only through a binding, so unit 0 is borrowed. Its texture and the
  // active unit are put back, which leaves samplers already set up for a later draw undisturbed.
  GLint active = GL_TEXTURE0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glActiveTexture(GL_TEXTURE0);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, name_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  glActiveTexture(static_cast<GLenum>(active));
}

// ---------------------------------------------------------------- read-back

bool PXRenderTarget::fillPixelDataToBuffer(uint8_t* buffer) {
  // The buffer must hold width x height x 4 bytes without row padding: 20000 bytes for a target of
  // 100 x 50.
  return fillRowsToBuffer(static_cast<int>(size_.height), buffer);
}

bool PXRenderTarget::fillRowsToBuffer(int rows, uint8_t* buffer) {
  if (!buffer) {
    fnd::log("fillPixelDataToBuffer: no buffer given");
    return false;
  }
  // A count above the height is cut down to it, so the rest of a larger buffer stays unwritten. A
  // negative count reads no rows and still returns true.
  rows = std::clamp(rows, 0, static_cast<int>(size_.height));
  const gl::ScopedReadBinding binding = readBinding(*this);
  // Rows of 4-byte pixels always meet the default pack alignment of 4.
  glReadPixels(0, 0, static_cast<GLsizei>(size_.width), static_cast<GLsizei>(rows), GL_RGBA, GL_UNSIGNED_BYTE,
               buffer);
  return true;
}

namespace {

// Threads that copy a region at once, the calling one among them: the
// driver copies on the calling thread alone, and a few threads already
// move the bytes as fast as memory takes them.
constexpr int64_t kRegionCopyThreads = 1 + gl::Context::kMaxHelpers;
// Fewer pixels than this a thread (four megabytes) are not worth its start
// and its context: a preview's region is copied on the calling thread.
constexpr int64_t kRegionCopyMinimumPixels = int64_t{1} << 20;

// The region copied into `destination` (width x height) in strips of rows,
// each on its own thread and context of the current context's share group.
// False when the driver cannot copy so, or a strip was not copied (the
// caller then copies the whole region another way).
bool copyRegionInStrips(GLuint source, int x, int y, GLuint destination, int width, int height) {
  const std::shared_ptr<gl::Context> owner = gl::Context::current();
  if (!owner || !gl::canCopyTextureRegions()) return false;
  // One strip for each full 1048576 pixels: 2048 x 1536 makes 3 strips if the thread limit allows
  // it, and 1000 x 1000 stays at 1. The height as upper limit gives each strip at least one row,
  // and the product is taken in 64 bits so it cannot overflow. Width and height must be at least
  // 1.
  const int64_t strips = std::clamp<int64_t>(int64_t(width) * height / kRegionCopyMinimumPixels, 1,
                                             std::min<int64_t>(kRegionCopyThreads, height));
  // What this context drew into the source, and the destination's storage,
  // complete before the helpers read and write them.
  if (strips > 1) glFinish();
  // Atomic because strips on several threads may set it at once.
  std::atomic<bool> failed{false};
  parallelBands(strips, [&](int64_t first, int64_t end) {
    std::optional<gl::HelperContextScope> helper;
    // The strip that runs on the calling thread already has the owner current; a strip on another
    // thread needs a helper context for as long as it copies.
    if (!owner->isCurrent()) {
      helper.emplace(owner);
      if (!helper->ok()) {
        failed = true;
        return;
      }
    }
    // Each bottom is computed by the same formula as the next top, so the strips meet without gap
    // or overlap: 10 rows in 3 strips are cut at 0, 3, 6 and 10.
    const int top = static_cast<int>(height * first / strips);
    const int bottom = static_cast<int>(height * end / strips);
    if (!gl::copyTextureRegion(source, x, y + top, destination, 0, top, width, bottom - top)) failed = true;
  }, 1);
  // One failed strip fails the whole copy. The destination may then be partly written, which does
  // no harm because the caller copies over all of it.
  return !failed;
}

}  // namespace

// Tries the copy in strips first, for textures that hold RGBA bytes, and falls back to copying
// through a framebuffer. The region is not clipped: one that reaches outside the texture or does
// not lie on whole pixels gives nullptr.
std::shared_ptr<PXRenderTarget> PXRenderTarget::initWithRegion_ofTexture(const gfx::Rect& region,
                                                                         const PXTexture& texture) {
  const double x = region.origin.x;
  const double y = region.origin.y;
  const double w = region.size.width;
  const double h = region.size.height;
  // The copies take integer coordinates, so an origin of 10.5 would silently move the picture by
  // half a pixel; it is refused instead. NaN and infinity fail here as well.
  const auto whole = [](double v) { return std::isfinite(v) && v == std::floor(v); };
  if (!whole(x) || !whole(y) || !whole(w) || !whole(h) || x < 0 || y < 0 || w < 1 || h < 1 ||
      x + w > texture.size().width || y + h > texture.size().height || texture.texture() == 0 ||
      !gl::hasCurrentContext()) {
    return nullptr;
  }
  auto target = initWithSize_internalFormat_format_type({w, h}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
  if (!target) return nullptr;
  if (texture.holdsRGBABytes() &&
      copyRegionInStrips(texture.texture(), int(x), int(y), target->texture(), int(w), int(h))) {
    return target;
  }
  // Must come after the target is made, since making it attached its own texture to this same
  // framebuffer object. From here on the framebuffer reads from the source texture.
  const gl::ScopedReadBinding binding(gl::currentFramebuffer(), texture.texture());
  // A texture whose format cannot be a colour attachment cannot be read this way either.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return nullptr;
  // The copy writes to the texture bound on the active unit, so the caller's binding there is
  // noted and put back.
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, target->texture());
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(w),
                      static_cast<GLsizei>(h));
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return target;
}

bool PXRenderTarget::readPixelsOfTexture_toBuffer(const PXTexture& texture, uint8_t* buffer) {
  return gl::readTexturePixels(texture.texture(), static_cast<int>(texture.size().width),
                               static_cast<int>(texture.size().height), buffer);
}

std::shared_ptr<gfx::Image> PXRenderTarget::createCGImageFromPixelData() {
  const int width = static_cast<int>(size_.width);
  const int height = static_cast<int>(size_.height);
  // Refuses a bad size before memory for the pixels is asked for.
  if (!gfx::checkImageSize(width, height, "createCGImageFromPixelData")) return nullptr;
  return gfx::Image::createByFilling(width, height, gfx::PixelLayout::RGBAPremultiplied,
                                     [this](uint8_t* pixels, size_t) { return fillPixelDataToBuffer(pixels); });
}

// ---------------------------------------------------------------- programs and samplers

void PXRenderTarget::bindSampler_texName_texture_texUnit(GLuint program, std::string_view name,
                                                         const PXTexture& texture, GLuint texUnit) {
  char cname[kMaxGLName + 2];
  if (!copyName(name, cname)) return;
  std::string storage;
  // The offset and programName() below both come from PXScopedUniformNames, so callers pass their
  // plain unit and name and an active scope adjusts the two together.
  texUnit += PXScopedUniformNames::unitOffset();
  glActiveTexture(GL_TEXTURE0 + texUnit);
  glBindTexture(GL_TEXTURE_2D, texture.texture());
  // glUniform1i writes to the program in use, not to the one named in the lookup, so useProgram()
  // has to be called with the same program before this.
  glUniform1i(glGetUniformLocation(program, PXScopedUniformNames::programName(cname, storage)),
              static_cast<GLint>(texUnit));
}

void PXRenderTarget::bindSamplers_texName_textureArray_startTexUnit(
    GLuint program, std::string_view baseName, const std::vector<std::shared_ptr<PXTexture>>& textureArray,
    GLuint startTexUnit) {
  char cname[kMaxGLName + 2];
  for (size_t i = 0; i < textureArray.size(); ++i) {
    // Element i of "tex" becomes "tex[i]" on unit startTexUnit + i, so "tex[2]" with a start of 3
    // is on unit 5.
    const int written = std::snprintf(cname, sizeof cname, "%.*s[%zu]", static_cast<int>(baseName.size()),
                                      baseName.data(), i);
    // snprintf returns the length it wanted to write, which reveals a cut name. A base name of 251
    // characters fits up to "[9]" with 254 and is refused at "[10]"; the elements before that stay
    // bound.
    if (written < 0 || static_cast<size_t>(written) > kMaxGLName) {
      fnd::logf("PXRenderTarget: sampler array name \"%.*s\" is too long", static_cast<int>(baseName.size()),
                baseName.data());
      return;
    }
    const GLuint unit = startTexUnit + static_cast<GLuint>(i);
    glActiveTexture(GL_TEXTURE0 + unit);
    // A null entry clears its unit instead of being skipped, so no texture from an earlier draw is
    // sampled there and the later entries keep their units.
    glBindTexture(GL_TEXTURE_2D, textureArray[i] ? textureArray[i]->texture() : 0);
    glUniform1i(glGetUniformLocation(program, cname), static_cast<GLint>(unit));
  }
}

void PXRenderTarget::useProgram(GLuint program) { glUseProgram(program); }

void PXRenderTarget::setVertexAttribProgram_name_size_type_normalized_stride_dataPointer(
    GLuint program, std::string_view name, int32_t size, GLenum type, bool normalized, int32_t stride,
    const void* dataPointer) {
  char cname[kMaxGLName + 2];
  if (!copyName(name, cname)) return;
  const GLint location = glGetAttribLocation(program, cname);
  if (location < 0) return;  // not an input of the program: nothing to feed
  // GL keeps only the pointer, so the data has to stay alive until the draw call has returned. The
  // array also stays enabled after it.
  glEnableVertexAttribArray(static_cast<GLuint>(location));
  glVertexAttribPointer(static_cast<GLuint>(location), size, type, normalized ? GL_TRUE : GL_FALSE, stride,
                        dataPointer);
}

// Binds neither program nor target: useProgram(), the vertex attributes and the target's binding
// have to be in place already.
void PXRenderTarget::drawVertexArrayProgram_mode_first_count(GLuint, GLenum mode, int32_t first, int32_t count) {
  glDrawArrays(mode, first, count);
}

// The first call on a thread and context looks the program up, so a context must be current. 0
// means it could not be built.
GLuint PXRenderTarget::getShader() {
  return blendProgramInputs(static_cast<size_t>(BlendProgram::Texture)).program;
}

// ---------------------------------------------------------------- quads

void PXRenderTarget::projection(Convention convention, float* out) const {
  const auto w = static_cast<float>(size_.width);
  const auto h = static_cast<float>(size_.height);
  float left = 0, right = w, bottom = 0, top = h;
  if (convention == Convention::Centred) {
    left = -w / 2;
    right = w / 2;
    bottom = -h / 2;
    top = h / 2;
  }
  // The smaller y is the first row in memory offscreen and the top of the
  // view on screen, where rows run the other way.
  if (!offscreen_) std::swap(bottom, top);
  // In the corner convention a target of 100 x 50 spans x 0 to 100 and y 0 to 50. Offscreen, y 0
  // maps to clip -1, the first row in memory; on screen the swap makes bottom 50 and top 0, so y 0
  // maps to +1, the top edge.
  matrixOrtho(out, left, right, bottom, top, -1, 1);
}

void PXRenderTarget::drawStrip(GLuint program, Convention convention, float x0, float y0, float x1, float y1) {
  if (program == 0) return;  // a failed build: the target keeps its contents
  float matrix[16];
  projection(convention, matrix);
  // Must precede the matrix upload, which goes to the program in use. The locations are looked up
  // on each call because the program is the caller's and has no entry in the blend cache.
  glUseProgram(program);
  glUniformMatrix4fv(glGetUniformLocation(program, "matrix"), 1, GL_FALSE, matrix);
  // The order left, right, left, right makes the strip's two triangles cover the rectangle. The
  // corner at x0, y0 gets texture coordinate 0, 0, the first texel of the first row.
  const float positions[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
  const float texcoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  drawClientStrip(glGetAttribLocation(program, "position"), glGetAttribLocation(program, "texcoord0"), positions,
                  texcoords, 4);
}

void PXRenderTarget::drawQuad_width_height(GLuint program, int32_t width, int32_t height) {
  // Halved as floats: an odd side must still cover its last row.
  const float hw = static_cast<float>(width) / 2;
  const float hh = static_cast<float>(height) / 2;
  drawStrip(program, Convention::Centred, -hw, -hh, hw, hh);
}

void PXRenderTarget::drawQuad_inRect(GLuint program, const gfx::Rect& rect) {
  // The rect's origin is the middle of the quad here, measured from the middle of the target:
  // origin (10, 0) with size 40 x 20 covers x -10 to 30 and y -10 to 10.
  const auto x = static_cast<float>(rect.origin.x);
  const auto y = static_cast<float>(rect.origin.y);
  const float hw = static_cast<float>(rect.size.width) / 2;
  const float hh = static_cast<float>(rect.size.height) / 2;
  drawStrip(program, Convention::Centred, x - hw, y - hh, x + hw, y + hh);
}

void PXRenderTarget::newDrawQuad_inRect(GLuint program, const gfx::Rect& rect) {
  // Here the origin is a corner of the quad, measured from the target's corner, unlike in
  // drawQuad_inRect(). The same rect passed to both lands in different places.
  drawStrip(program, Convention::Corner, static_cast<float>(rect.minX()), static_cast<float>(rect.minY()),
            static_cast<float>(rect.maxX()), static_cast<float>(rect.maxY()));
}

// ---------------------------------------------------------------- textures, lines, rings, fills

void PXRenderTarget::drawBlendStrip(BlendProgram kind, GLuint textureName, const PXRenderTargetColor& color,
                                    const float* positions, const float* texcoords, GLsizei count,
                                    Convention convention) {
  const BlendProgramInputs& inputs = blendProgramInputs(static_cast<size_t>(kind));
  // After a failed build the target keeps its contents, as in drawStrip().
  if (inputs.program == 0) return;
  float matrix[16];
  projection(convention, matrix);
  glUseProgram(inputs.program);
  glUniformMatrix4fv(inputs.matrix, 1, GL_FALSE, matrix);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textureName);
  glUniform1i(inputs.tex0, 0);
  glUniform4f(inputs.color, color.r, color.g, color.b, color.a);
  // The mode goes two ways: to the shader through this uniform and to PXBlendModeState, which is a
  // named local so that it lives until after the draw.
  glUniform1i(inputs.blendMode, blendMode_);
  PXBlendModeState blending(blendMode_);
  drawClientStrip(inputs.position, inputs.texcoord0, positions, texcoords, count);
}

void PXRenderTarget::drawTextureStrip(const PXTexture& texture, Convention convention, float x0, float y0, float x1,
                                      float y1, float s0, float t0, float s1, float t1) {
  if (texture.texture() == 0) return;
  const float positions[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
  // Built in the same corner order as the positions, so s0, t0 belongs to x0, y0. Exchanging s0
  // and s1 would mirror the picture.
  const float texcoords[8] = {s0, t0, s1, t0, s0, t1, s1, t1};
  drawBlendStrip(BlendProgram::Texture, texture.texture(), blendColor_, positions, texcoords, 4, convention);
}

void PXRenderTarget::drawTexture_srcRect_dstRect(const PXTexture& texture, const gfx::Rect& srcRect,
                                                 const gfx::Rect& dstRect) {
  const double tw = texture.size().width;
  const double th = texture.size().height;
  // The size is checked before it is used as a divisor below.
  if (texture.texture() == 0 || tw <= 0 || th <= 0) return;
  // srcRect is in texels and is divided down to texture coordinates: x 50 to 150 of a texture 200
  // wide becomes 0.25 to 0.75. It is not clipped, so beyond the edge the texture's wrap mode
  // decides what is sampled.
  drawTextureStrip(texture, Convention::Corner, static_cast<float>(dstRect.minX()),
                   static_cast<float>(dstRect.minY()), static_cast<float>(dstRect.maxX()),
                   static_cast<float>(dstRect.maxY()), static_cast<float>(srcRect.minX() / tw),
                   static_cast<float>(srcRect.minY() / th), static_cast<float>(srcRect.maxX() / tw),
                   static_cast<float>(srcRect.maxY() / th));
}

void PXRenderTarget::drawTexture(const PXTexture& texture) {
  // Shows the texture 1:1 around the target's middle. A side of 101 spans -50.5 to 50.5, which on
  // a target with an even side puts the edges between pixels, so linear filtering then mixes
  // neighbouring texels.
  const float hw = static_cast<float>(static_cast<int32_t>(texture.size().width)) / 2;
  const float hh = static_cast<float>(static_cast<int32_t>(texture.size().height)) / 2;
  drawTextureStrip(texture, Convention::Centred, -hw, -hh, hw, hh, 0, 0, 1, 1);
}

void PXRenderTarget::drawTexture_inRect(const PXTexture& texture, const gfx::Rect& rect) {
  // The origin is the middle of the picture, as in drawQuad_inRect().
  const auto x = static_cast<float>(rect.origin.x);
  const auto y = static_cast<float>(rect.origin.y);
  const float hw = static_cast<float>(rect.size.width) / 2;
  const float hh = static_cast<float>(rect.size.height) / 2;
  drawTextureStrip(texture, Convention::Centred, x - hw, y - hh, x + hw, y + hh, 0, 0, 1, 1);
}

void PXRenderTarget::newDrawTexture_inRect(const PXTexture& texture, const gfx::Rect& rect) {
  drawTextureStrip(texture, Convention::Corner, static_cast<float>(rect.minX()), static_cast<float>(rect.minY()),
                   static_cast<float>(rect.maxX()), static_cast<float>(rect.maxY()), 0, 0, 1, 1);
}

void PXRenderTarget::createLineTextureWhenNeeded() {
  // Made at the first line or ring, when a context is current. If that fails the pointer stays
  // null, the draw goes on with texture 0 and the next one tries again.
  if (lineTexture_) return;
  constexpr int side = kBuiltInTextureSide;
  uint8_t texels[side * side * 4];
  for (int row = 0; row < side; ++row) {
    // Alpha changes only from row to row, so the soft edge shows where the t coordinate runs
    // across a line's width; s runs along the line without effect.
    const uint8_t alpha = lineAlpha(row);
    for (int column = 0; column < side; ++column) {
      uint8_t* texel = texels + (row * side + column) * 4;
      texel[0] = texel[1] = texel[2] = 255;
      texel[3] = alpha;
    }
  }
  lineTexture_ = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {side, side}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, texels, GL_REPEAT);
}

void PXRenderTarget::createFillTextureWhenNeeded() {
  if (fillTexture_) return;
  constexpr int side = kBuiltInTextureSide;
  uint8_t texels[side * side * 4];
  std::fill(std::begin(texels), std::end(texels), uint8_t{255});
  fillTexture_ = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {side, side}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, texels, GL_REPEAT);
}

void PXRenderTarget::drawLineFrom_to(gfx::Point from, gfx::Point to) {
  createLineTextureWhenNeeded();
  const auto ax = static_cast<float>(from.x);
  const auto ay = static_cast<float>(from.y);
  const auto bx = static_cast<float>(to.x);
  const auto by = static_cast<float>(to.y);
  float length = std::hypot(bx - ax, by - ay);
  // With both ends equal the offsets below would be 0 / 0. Dividing by 0.1 makes them 0, the four
  // corners coincide and the strip covers no pixels.
  if (length == 0) length = 0.1f;
  const float half = lineWidth_ / 2;
  // The offset is the line's direction turned by a quarter and scaled to half the width. From (0,
  // 0) to (10, 0) at width 8 it is ox 0 and oy 4, giving corners at y 4 and -4. The ends stop at
  // the two points.
  const float ox = (by - ay) * half / length;
  const float oy = (bx - ax) * half / length;
  const float positions[8] = {ax - ox, ay + oy, ax + ox, ay - oy, bx - ox, by + oy, bx + ox, by - oy};
  const float texcoords[8] = {0, 0, 0, 1, 1, 0, 1, 1};
  drawBlendStrip(BlendProgram::Line, lineTexture_ ? lineTexture_->texture() : 0, lineColor_, positions, texcoords,
                 4, Convention::Corner);
}

// One segment for about 10 pixels of circumference: radius 100 gives 628.3 / 10, cut to 62, before
// the limits apply. The limits are tested ahead of the cast because converting a float outside the
// int32_t range is undefined.
int32_t PXRenderTarget::circleSegmentsForRadius(float radius) {
  // The bound keeps a huge radius from asking for memory without limit.
  const float perimeterSegments = static_cast<float>(radius * 2 * std::numbers::pi) / 10;
  if (!(perimeterSegments >= static_cast<float>(kMinCircleSegments))) return kMinCircleSegments;  // NaN too
  if (perimeterSegments >= static_cast<float>(kMaxCircleSegments)) return kMaxCircleSegments;
  return static_cast<int32_t>(perimeterSegments);
}

void PXRenderTarget::drawCircleAt_radius(gfx::Point centre, float radius) {
  if (!std::isfinite(radius)) {
    fnd::log("drawCircleAt_radius: the radius is not a finite number; nothing drawn");
    return;
  }
  createLineTextureWhenNeeded();
  const int32_t segments = circleSegmentsForRadius(radius);
  // The buffers only grow and are reused from ring to ring, so the count is their capacity. A
  // smaller ring fills and draws just the front part.
  if (circleSegmentCount_ < segments) {
    circleSegmentCount_ = std::max(segments, kMinCircleBufferSegments);
    // The extra pair closes the ring: a capacity of 100 segments takes 101 x 4 = 404 floats.
    const size_t floats = static_cast<size_t>(circleSegmentCount_ + 1) * 4;  // two 2-D points a pair
    circleVertexBuffer_ = std::make_unique_for_overwrite<float[]>(floats);
    circleTexcoordBuffer_ = std::make_unique_for_overwrite<float[]>(floats);
  }

  const double cx = centre.x;
  const double cy = centre.y;
  // The line width is split evenly about the radius: radius 50 at width 8 runs from 46 to 54.
  const double outer = static_cast<double>(radius) + lineWidth_ / 2.0;
  const double inner = static_cast<double>(radius) - lineWidth_ / 2.0;
  const double step = 2 * std::numbers::pi / segments;
  float* v = circleVertexBuffer_.get();
  float* t = circleTexcoordBuffer_.get();
  const auto setTexcoords = [t](int32_t pair) {
    // Alternating 0 and 1 stretches the texture once over each segment, forwards and then
    // backwards. t is 0 on the outer edge and 1 on the inner, which puts the soft edges on both
    // rims.
    const float s = (pair % 2 == 0) ? 0.0f : 1.0f;
    float* p = t + static_cast<size_t>(pair) * 4;
    p[0] = s;
    p[1] = 0;
    p[2] = s;
    p[3] = 1;
  };
  for (int32_t i = 0; i < segments; ++i) {
    // Computed from i and not summed up, so rounding errors do not build up around the ring.
    const double angle = step * i;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    float* p = v + static_cast<size_t>(i) * 4;
    p[0] = static_cast<float>(cx + outer * c);
    p[1] = static_cast<float>(cy + outer * s);
    p[2] = static_cast<float>(cx + inner * c);
    p[3] = static_cast<float>(cy + inner * s);
    setTexcoords(i);
  }
  // The closing pair is a copy of the first and not computed at the full angle, where rounding
  // could leave a hairline gap.
  std::copy(v, v + 4, v + static_cast<size_t>(segments) * 4);
  setTexcoords(segments);
  // Two vertices for each segment and two for the closing pair: 62 segments draw 126.
  drawBlendStrip(BlendProgram::Line, lineTexture_ ? lineTexture_->texture() : 0, lineColor_, v, t,
                 2 * segments + 2, Convention::Corner);
}

void PXRenderTarget::fillRectOrigin_size(gfx::Point origin, gfx::Size size) {
  createFillTextureWhenNeeded();
  const auto x = static_cast<float>(origin.x);
  const auto y = static_cast<float>(origin.y);
  const auto w = static_cast<float>(size.width);
  const auto h = static_cast<float>(size.height);
  const float positions[8] = {x, y, x + w, y, x, y + h, x + w, y + h};
  // The order differs from that of the positions, which makes no difference because the fill
  // texture is the same in each texel.
  const float texcoords[8] = {0, 0, 0, 1, 1, 0, 1, 1};
  drawBlendStrip(BlendProgram::Fill, fillTexture_ ? fillTexture_->texture() : 0, fillColor_, positions, texcoords,
                 4, Convention::Corner);
}
