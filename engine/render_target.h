#pragma once
// PXRenderTarget: a PXTexture that can be drawn into. Every GPU filter makes
// a target of its output size, makes it current, draws quads with a program
// of its own and hands the target to the image wrapper as its new texture.
// The same class wraps the on-screen renderbuffer of a preview view, so
// filters and preview views share one drawing code.
//
// Two kinds:
//   - offscreen: the target's own texture, drawn through the framebuffer
//     object of the context current at the time (platform/gl). Framebuffer
//     objects are not shared between contexts, so each thread draws through
//     its own; a target made on one context can be drawn into on the other.
//   - on-screen: no texture; the framebuffer and renderbuffer of a view,
//     which owns them. Presenting goes through a hook the UI layer installs.
//
// Coordinates are pixels of the target, in one of two conventions:
//   centred  origin at the centre, x from -W/2 to W/2, y from -H/2 to H/2
//   corner   origin at a corner, x from 0 to W, y from 0 to H
// The smaller y is the first row in memory of an offscreen target (the top
// of the image) and the top of the view of an on-screen target, whose
// projection alone is flipped. Quads are 4-vertex triangle strips
// (x0, y0), (x1, y0), (x0, y1), (x1, y1) with texture coordinates (0, 0),
// (1, 0), (0, 1), (1, 1), so a texture drawn 1:1 keeps its row order.
//
// Blend modes (PXRenderTargetBlendMode) of the texture, line and fill
// drawing: 0 writes the colour unchanged (a transparent hole with colour
// 0, 0, 0, 0), 1 (the default, and any unknown mode) draws the texture
// modulated by the colour over the target, the colour's alpha as opacity,
// 2 adds it (plus-lighter), 3 multiplies. See PXBlendModeState.
//
// Threads: a target is used on the thread whose context is current, one
// thread at a time; an on-screen target only on the main thread.
// setAsCurrentRenderTargetWithoutClear begins with a full GL finish, so what
// the other context drew into a texture is complete before it is sampled.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/texture.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

namespace gl {
class OffscreenTarget;
}

using PXRenderTargetBlendMode = int32_t;

// A colour of the drawing programs: four floats, straight alpha.
struct PXRenderTargetColor {
  float r = 1;
  float g = 1;
  float b = 1;
  float a = 1;
  friend bool operator==(const PXRenderTargetColor&, const PXRenderTargetColor&) = default;
};

// For a draw at 1:1 (the texture's size equals the target's), samples the
// texture nearest for the scope and puts linear filtering back after: every
// texel is read at its centre there, where the two agree, and nearest costs
// less. Textures that are not linear-filtered (float, mipmapped, tables),
// textures another thread may sample meanwhile (isSharedBetweenThreads)
// and draws at any other size are left alone.
class PXScopedNearestSampling {
 public:
  PXScopedNearestSampling(const PXTexture& texture, gfx::Size targetSize);
  ~PXScopedNearestSampling();
  PXScopedNearestSampling(const PXScopedNearestSampling&) = delete;
  PXScopedNearestSampling& operator=(const PXScopedNearestSampling&) = delete;

 private:
  GLuint name_ = 0;
};

class PXRenderTarget : public PXTexture {
 public:
  // Presents the on-screen renderbuffer (bound when the hook runs) on its
  // drawable; true when it was shown.
  using PresentHook = std::function<bool(GLuint renderBuffer)>;

  static constexpr int kBuiltInTextureSide = 32;
  // Rings get at least this many segments of buffer room, so repeated rings
  // (the tilt-shift guide) allocate once...
  static constexpr int32_t kMinCircleBufferSegments = 500;
  // ...and never more segments than this, whatever the radius.
  static constexpr int32_t kMaxCircleSegments = 4096;
  static constexpr int32_t kMinCircleSegments = 25;

  // The framebuffer object of the context current on the calling thread,
  // through which offscreen targets draw; 0 when no context is current.
  static GLuint offscreenFrameBuffer();

  // An RGBA, RGBA, unsigned-byte offscreen target.
  static std::shared_ptr<PXRenderTarget> initWithSize(gfx::Size size);
  // An offscreen target of the given GL formats, each side rounded to the
  // nearest integer ((int)(x + 0.5)). Its texture is linear-filtered (nearest
  // for float and half-float types), clamped to the edge, and may come from
  // the texture pool (targets of a recurring size cost no allocation); its
  // contents are undefined until it is cleared. nullptr with one log line
  // when a side rounds to less than 1 or more than the maximum texture size,
  // or when no context is current. A framebuffer that is not complete logs
  // "glCheckFramebufferStatus Failed." and the target is kept.
  static std::shared_ptr<PXRenderTarget> initWithSize_internalFormat_format_type(gfx::Size size,
                                                                               GLint internalFormat,
                                                                               GLenum format, GLenum type);
  // A target of the region's size holding that region of the texture (row 0
  // the region's top), copied by GL without a draw: on a software driver a
  // copy of rows where a pass would shade every pixel. A texture of RGBA
  // bytes is copied texel for texel in strips, each on its own thread and
  // context, where the driver can copy between textures. nullptr, with no log
  // line, when the region is not whole pixels within the texture or the
  // texture cannot be read through a framebuffer; the caller then draws it.
  static std::shared_ptr<PXRenderTarget> initWithRegion_ofTexture(const gfx::Rect& region, const PXTexture& texture);
  // An offscreen target that draws into the GL layer's target (a GL view's
  // drawable), which it keeps alive and which keeps its texture; nullptr for
  // nullptr. Its texture is never pooled.
  static std::shared_ptr<PXRenderTarget> initWithOffscreenTarget(std::shared_ptr<gl::OffscreenTarget> target);
  // The target given to initWithOffscreenTarget, or nullptr.
  const std::shared_ptr<gl::OffscreenTarget>& offscreenTarget() const { return offscreenTarget_; }
  // An on-screen target over a view's framebuffer and renderbuffer (the view
  // owns both); the size is kept as given.
  static std::shared_ptr<PXRenderTarget> initWithFrameBuffer_renderBuffer_size(GLuint frameBuffer,
                                                                              GLuint renderBuffer,
                                                                              gfx::Size size);
  ~PXRenderTarget() override;

  bool isOffscreen() const { return offscreen_; }

  void setClearColorRed_green_blue_alpha(double red, double green, double blue, double alpha);
  // setAsCurrentRenderTargetWithoutClear, then clears to the clear colour.
  void setAsCurrentRenderTarget();
  // Finishes all GL work issued so far, binds the target (offscreen: its
  // texture on the current context's framebuffer) and sets the viewport to
  // (0, 0, (int)W, (int)H).
  void setAsCurrentRenderTargetWithoutClear();
  // Binds the renderbuffer and hands it to the present hook; false (one log
  // line) for an offscreen target or when there is no hook.
  bool presentFrameBuffer();
  void setPresentHook(PresentHook hook) { presentHook_ = std::move(hook); }
  // Waits for the drawing to complete by reading one pixel.
  void flush();

  // The whole target as an image: RGBA read back (row 0 first), taken as
  // premultiplied. nullptr (one log line) when it cannot be made.
  std::shared_ptr<gfx::Image> createCGImageFromPixelData();
  // Reads the whole target as RGBA bytes into buffer, which must hold
  // (int)W x (int)H x 4 bytes. False (one log line) for a null buffer.
  // Reading binds nothing for good: the target current before stays the one
  // that draws (also for flush and createCGImageFromPixelData).
  bool fillPixelDataToBuffer(uint8_t* buffer);
  // The same for the first `rows` rows alone (W x rows x 4 bytes), at most
  // the target's height.
  bool fillRowsToBuffer(int rows, uint8_t* buffer);

  // Reads any RGBA texture's texels, first row first, into buffer (W x H x 4
  // bytes) straight off the current context's framebuffer, without a draw.
  // False (no log line) when the framebuffer cannot take the texture (a
  // format GL cannot draw into) or no context is current.
  static bool readPixelsOfTexture_toBuffer(const PXTexture& texture, uint8_t* buffer);

  // Makes unit GL_TEXTURE0 + texUnit active, binds the texture to it and
  // sets the program's sampler uniform of that name to the unit. The program
  // must be current.
  static void bindSampler_texName_texture_texUnit(GLuint program, std::string_view name, const PXTexture& texture,
                                                  GLuint texUnit);
  // The same for each texture in order: texture i on unit startTexUnit + i,
  // under the uniform "<baseName>[i]".
  static void bindSamplers_texName_textureArray_startTexUnit(
      GLuint program, std::string_view baseName, const std::vector<std::shared_ptr<PXTexture>>& textureArray,
      GLuint startTexUnit);

  // Quads drawn with the caller's program (made current here), which reads
  // "position", "texcoord0" and "matrix"; uniforms and samplers of its own
  // must be set before.
  // Centred: from (-w/2, -h/2) to (w/2, h/2).
  void drawQuad_width_height(GLuint program, int32_t width, int32_t height);
  // Centred: the rectangle's origin is the quad's centre.
  void drawQuad_inRect(GLuint program, const gfx::Rect& rect);
  // Corner: from (x, y) to (x + w, y + h).
  void newDrawQuad_inRect(GLuint program, const gfx::Rect& rect);

  // The program of texture drawing, "base"/"base_blend_mode".
  GLuint getShader();
  // Texture drawing with the blend colour and blend mode; nothing at all for
  // a texture whose name is 0.
  // Corner: the source rectangle in texels onto the destination rectangle.
  void drawTexture_srcRect_dstRect(const PXTexture& texture, const gfx::Rect& srcRect, const gfx::Rect& dstRect);
  // Centred, at the texture's own pixel size (truncated).
  void drawTexture(const PXTexture& texture);
  // Centred, as drawQuad_inRect.
  void drawTexture_inRect(const PXTexture& texture, const gfx::Rect& rect);
  // Corner, as newDrawQuad_inRect.
  void newDrawTexture_inRect(const PXTexture& texture, const gfx::Rect& rect);

  static void useProgram(GLuint program);
  // Looks the attribute up by name (up to 254 characters), enables its
  // array and points it at the data, which must outlive the draw.
  static void setVertexAttribProgram_name_size_type_normalized_stride_dataPointer(GLuint program,
                                                                                 std::string_view name,
                                                                                 int32_t size, GLenum type,
                                                                                 bool normalized, int32_t stride,
                                                                                 const void* dataPointer);
  // Draws the enabled arrays with the current program (program is unused).
  static void drawVertexArrayProgram_mode_first_count(GLuint program, GLenum mode, int32_t first, int32_t count);

  float lineWidth() const { return lineWidth_; }
  void setLineWidth(float width) { lineWidth_ = width; }
  void setLineTexture(std::shared_ptr<PXTexture> texture) { lineTexture_ = std::move(texture); }
  PXRenderTargetColor lineColor() const { return lineColor_; }
  void setLineColor(PXRenderTargetColor color) { lineColor_ = color; }
  // A soft-edged line of the line width from a to b, without caps (corner
  // convention). A zero-length line is drawn as one of length 0.1.
  void drawLineFrom_to(gfx::Point from, gfx::Point to);
  // A soft-edged ring of the line width around centre (corner convention):
  // one segment per 10 pixels of circumference, 25 to kMaxCircleSegments.
  // A radius that is not a finite number draws nothing (one log line).
  void drawCircleAt_radius(gfx::Point centre, float radius);
  PXRenderTargetColor fillColor() const { return fillColor_; }
  void setFillColor(PXRenderTargetColor color) { fillColor_ = color; }
  // Fills the rectangle (corner convention) with the fill colour.
  void fillRectOrigin_size(gfx::Point origin, gfx::Size size);

  void createLineTextureWhenNeeded();
  void createFillTextureWhenNeeded();
  const std::shared_ptr<PXTexture>& lineTexture() const { return lineTexture_; }
  const std::shared_ptr<PXTexture>& fillTexture() const { return fillTexture_; }
  // The segments of a ring of that radius: about one per 10 pixels of
  // circumference, kMinCircleSegments to kMaxCircleSegments.
  static int32_t circleSegmentsForRadius(float radius);
  // The segments the ring buffers have room for (0 before the first ring).
  int32_t circleSegmentCount() const { return circleSegmentCount_; }

  PXRenderTargetBlendMode blendMode() const { return blendMode_; }
  void setBlendMode(PXRenderTargetBlendMode mode) { blendMode_ = mode; }
  PXRenderTargetColor blendColor() const { return blendColor_; }
  void setBlendColor(PXRenderTargetColor color) { blendColor_ = color; }
  // On-screen: the view's framebuffer. Offscreen: the current context's.
  GLuint frameBuffer() const;
  GLuint renderBuffer() const { return renderBuffer_; }

 private:
  PXRenderTarget() = default;
  void initParameters();
  // Binds the target for drawing: its texture on the current context's
  // framebuffer, or the view's framebuffer and renderbuffer.
  void bindFramebuffer();

  enum class Convention { Centred, Corner };
  enum class BlendProgram { Texture, Line, Fill };
  // The orthographic projection of the convention for this target.
  void projection(Convention convention, float* out) const;
  // A quad from (x0, y0) to (x1, y1) in the caller's program.
  void drawStrip(GLuint program, Convention convention, float x0, float y0, float x1, float y1);
  // A quad of the texture with texture coordinates (s0, t0) to (s1, t1).
  void drawTextureStrip(const PXTexture& texture, Convention convention, float x0, float y0, float x1, float y1,
                        float s0, float t0, float s1, float t1);
  // A triangle strip in one of the blend-mode programs, under the blend mode.
  void drawBlendStrip(BlendProgram kind, GLuint textureName, const PXRenderTargetColor& color,
                      const float* positions, const float* texcoords, GLsizei count, Convention convention);

  double clearColor_[4] = {0, 0, 0, 1};
  float lineWidth_ = 8;
  std::shared_ptr<PXTexture> lineTexture_;
  PXRenderTargetColor lineColor_;
  std::shared_ptr<PXTexture> fillTexture_;
  PXRenderTargetColor fillColor_;
  std::unique_ptr<float[]> circleVertexBuffer_;
  std::unique_ptr<float[]> circleTexcoordBuffer_;
  int32_t circleSegmentCount_ = 0;
  PXRenderTargetBlendMode blendMode_ = 1;
  bool offscreen_ = true;
  GLuint frameBuffer_ = 0;
  GLuint renderBuffer_ = 0;
  PXRenderTargetColor blendColor_;
  PresentHook presentHook_;
  std::shared_ptr<gl::OffscreenTarget> offscreenTarget_;
};
