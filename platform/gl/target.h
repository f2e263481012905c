#pragma once
// Drawing into textures. A texture is drawn into through the framebuffer
// object of the context current on the calling thread (Context::framebuffer:
// framebuffer objects are not shared between contexts), with the texture on
// colour attachment 0. The first row in memory is the one at y = 0 of the
// viewport.
//
// OffscreenTarget is the plain form the UI layer draws with (a GL view's
// drawable, the headless screen); the engine's render targets stand on the
// same binding and read-back.

#include <cstdint>
#include <memory>

#include "platform/gl/gl.h"

namespace gl {

// Binds the current context's framebuffer with the texture attached; the
// framebuffer's name, or 0 (one log line) when no context is current.
GLuint bindTextureToFramebuffer(GLuint texture);

// Binds a framebuffer for reading (with a texture on colour attachment 0
// when one is given) and puts back what was bound and attached before. A
// read must not leave the read texture attached: drawing meant for the
// target that was current would land in it.
class ScopedReadBinding {
 public:
  ScopedReadBinding(GLuint framebuffer, GLuint texture);
  explicit ScopedReadBinding(GLuint framebuffer);
  ~ScopedReadBinding();
  ScopedReadBinding(const ScopedReadBinding&) = delete;
  ScopedReadBinding& operator=(const ScopedReadBinding&) = delete;

 private:
  void saveAttachment();

  GLint previousFramebuffer_ = 0;
  GLuint previousTexture_ = 0;
  bool restoreAttachment_ = false;
};

// Reads an RGBA texture's texels, first row first, into out (width x height
// x 4 bytes) straight off the current context's framebuffer, without a draw.
// False (no log line) when the framebuffer cannot take the texture (a format
// GL cannot draw into), the texture is 0 or no context is current.
bool readTexturePixels(GLuint texture, int width, int height, uint8_t* out);
// The same for the rows [firstRow, firstRow + rows) alone, into out (width x
// rows x 4 bytes): what a reader that works on a band while the next is
// read takes.
bool readTexturePixelRows(GLuint texture, int width, int firstRow, int rows, uint8_t* out);

// Whether the driver copies between textures without a framebuffer
// (an extension for copying images; tests take it away by overriding the
// extension string).
bool canCopyTextureRegions();
// The texels [x, x + width) x [y, y + height) of the source copied to
// (destX, destY) of the destination, level 0 of each, bit for bit: both
// must hold RGBA bytes. Needs a context current; false (no log line) when
// the driver cannot, or GL refused the copy (the caller copies another way).
bool copyTextureRegion(GLuint source, int x, int y, GLuint destination, int destX, int destY, int width,
                       int height);

class OffscreenTarget {
 public:
  // An RGBA, unsigned-byte texture of that size, linear-filtered and clamped
  // to the edge, its contents undefined. Needs a context of the share group
  // current; nullptr (one log line) without one, or when a side is not 1 to
  // the maximum texture size.
  static std::shared_ptr<OffscreenTarget> create(int width, int height);
  // Deletes the texture, which needs a context of the share group current
  // (without one, one log line and the texture stays allocated).
  ~OffscreenTarget();
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;

  GLuint texture() const { return texture_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Finishes all GL work issued so far (what the other context drew into a
  // texture is complete before it is sampled), binds the target and sets the
  // viewport to the whole of it. False (one log line) when no context is
  // current.
  bool bind();
  // bind(), then clears to the colour (straight alpha).
  bool bindAndClear(float red, float green, float blue, float alpha);
  // The whole target as RGBA bytes, first row first, into out (width x
  // height x 4 bytes); binds nothing for good. False without a context.
  bool readPixels(uint8_t* out) const;

 private:
  OffscreenTarget() = default;

  GLuint texture_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace gl
