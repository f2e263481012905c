/*
 * Draws into textures and reads them back through the framebuffer object of the current context.
 * Drawing leaves the texture attached, since it is the target from then on; reading goes through
 * ScopedReadBinding, which puts the earlier binding and attachment back when it leaves scope.
 * Region copies skip the framebuffer where an image copy extension exists. OffscreenTarget owns
 * one texture and builds on these functions, so its GL work needs a context current on the calling
 * thread.
 */
#include "platform/gl/target.h"

#include "platform/foundation/log.h"

namespace gl {

GLuint bindTextureToFramebuffer(GLuint texture) {
  if (!Context::current()) {
    fnd::log("gl: a texture cannot be drawn into with no GL context current");
    return 0;
  }
  const GLuint framebuffer = currentFramebuffer();
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  return framebuffer;
}

// The order matters: the old binding is read before it is replaced, and the attachment is read
// after the framebuffer is bound but before the new texture takes its place, because attachment
// queries act on the bound framebuffer.
ScopedReadBinding::ScopedReadBinding(GLuint framebuffer, GLuint texture) {
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  saveAttachment();
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

// The attachment is not touched, so restoreAttachment_ stays false and the destructor puts back
// the binding alone.
ScopedReadBinding::ScopedReadBinding(GLuint framebuffer) {
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

ScopedReadBinding::~ScopedReadBinding() {
  if (restoreAttachment_) {
    // A texture deleted since is not put back (its name may be gone).
    const GLuint previous = glIsTexture(previousTexture_) ? previousTexture_ : 0;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, previous, 0);
  }
  // Last, because the attachment restored above belongs to the framebuffer the constructor bound;
  // switching first would change the attachment of another one.
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer_));
}

void ScopedReadBinding::saveAttachment() {
  GLint type = GL_NONE;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                        &type);
  if (type == GL_TEXTURE) {
    GLint name = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &name);
    previousTexture_ = static_cast<GLuint>(name);
  }
  // Set even when no texture was attached: the saved name is then 0, and the destructor simply
  // detaches the texture that was read.
  restoreAttachment_ = true;
}

bool readTexturePixelRows(GLuint texture, int width, int firstRow, int rows, uint8_t* out) {
  if (!out || texture == 0 || !Context::current()) return false;
  const ScopedReadBinding binding(currentFramebuffer(), texture);
  // An early return here still runs the binding's destructor, so the attachment is undone on
  // failure as well.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  // Rows of 4-byte pixels always meet the default pack alignment of 4.
  glReadPixels(0, firstRow, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, out);
  return true;
}

bool readTexturePixels(GLuint texture, int width, int height, uint8_t* out) {
  return readTexturePixelRows(texture, width, 0, height, out);
}

namespace {

using CopyImageSubData = void(GL_APIENTRYP)(GLuint, GLenum, GLint, GLint, GLint, GLint, GLuint, GLenum, GLint,
                                            GLint, GLint, GLint, GLsizei, GLsizei, GLsizei);

CopyImageSubData copyImageSubData() {
  // The same entry point under either extension's name; the string is
  // looked at every time, so that an override in a test takes effect.
  const char* name = hasExtension("GL_EXT_copy_image")   ? "glCopyImageSubDataEXT"
                     : hasExtension("GL_OES_copy_image") ? "glCopyImageSubDataOES"
                                                         : nullptr;
  return name ? reinterpret_cast<CopyImageSubData>(eglGetProcAddress(name)) : nullptr;
}

}  // namespace

bool canCopyTextureRegions() { return copyImageSubData() != nullptr; }

bool copyTextureRegion(GLuint source, int x, int y, GLuint destination, int destX, int destY, int width,
                       int height) {
  const CopyImageSubData copy = copyImageSubData();
  if (!copy || source == 0 || destination == 0 || !hasCurrentContext()) return false;
  // Level 0 and slice 0 on both sides; a 2D texture counts as one slice, hence the depth of 1.
  copy(source, GL_TEXTURE_2D, 0, x, y, 0, destination, GL_TEXTURE_2D, 0, destX, destY, 0, width, height, 1);
  return glGetError() == GL_NO_ERROR;
}

std::shared_ptr<OffscreenTarget> OffscreenTarget::create(int width, int height) {
  if (!Context::current()) {
    fnd::log("gl: an offscreen target needs a current GL context");
    return nullptr;
  }
  const int maxSide = Caps::maxTextureSize();
  if (width < 1 || height < 1 || width > maxSide || height > maxSide) {
    fnd::logf("gl: offscreen target of %d x %d refused (sides must be 1 to the maximum texture size %d)", width,
              height, maxSide);
    return nullptr;
  }
  std::shared_ptr<OffscreenTarget> target(new OffscreenTarget());
  target->width_ = width;
  target->height_ = height;
  glGenTextures(1, &target->texture_);
  glBindTexture(GL_TEXTURE_2D, target->texture_);
  // The default minifying filter wants mipmaps, and with level 0 alone the texture would be
  // incomplete and could not be sampled. Clamping is likewise what GLES 2 demands when a side is
  // not a power of two.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Leaves the active unit without a 2D texture, so a caller that had one bound there must bind it
  // again.
  glBindTexture(GL_TEXTURE_2D, 0);
  if (!checkError("OffscreenTarget::create")) return nullptr;  // the destructor frees the name
  return target;
}

OffscreenTarget::~OffscreenTarget() {
  if (texture_ == 0) return;
  if (!Context::current()) {
    fnd::logf("gl: offscreen target texture %u released with no GL context current; it stays allocated", texture_);
    return;
  }
  glDeleteTextures(1, &texture_);
}

bool OffscreenTarget::bind() {
  if (!Context::current()) {
    fnd::log("gl: an offscreen target cannot be bound with no GL context current");
    return false;
  }
  glFinish();
  bindTextureToFramebuffer(texture_);
  glViewport(0, 0, width_, height_);
  return true;
}

bool OffscreenTarget::bindAndClear(float red, float green, float blue, float alpha) {
  if (!bind()) return false;
  // glClear ignores the viewport but obeys the scissor test and the colour mask, so either one
  // left on narrows the clear.
  glClearColor(red, green, blue, alpha);
  glClear(GL_COLOR_BUFFER_BIT);
  return true;
}

bool OffscreenTarget::readPixels(uint8_t* out) const { return readTexturePixels(texture_, width_, height_, out); }

}  // namespace gl
