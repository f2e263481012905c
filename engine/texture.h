#pragma once
// PXTexture: one GL texture of the share group that the UI and background
// contexts have in common, with its size in pixels. Made from a bundle image,
// a 2D-layer image, raw bytes of any GL format, or a look-up-table file.
//
// Every constructor and the destructor need a context of the share group
// current on the calling thread. A constructor that cannot build its
// texture logs one line and returns a texture whose name is 0 and size
// 0 x 0: drawing or sampling it gives nothing, as callers expect of a
// missing resource.
//
// Look-up-table files "lut_<name>.tex" (int32 little-endian):
//   "PXLUTTEX" | int32 n, version (n bytes, "1.0") | int32 width | int32 height |
//   width x height x 4 bytes RGBA, with width x height = 256.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/gl/gl.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

class PXTexture {
 public:
  static constexpr std::string_view kLutMagic = "PXLUTTEX";
  static constexpr std::string_view kLutVersion = "1.0";
  static constexpr int kLutEntries = 256;

  // The bundle image of that name (with its extension). A ".tif" image is
  // uploaded as its own premultiplied RGBA pixels; any other is redrawn into
  // device RGB (opaque images get alpha 255). Orientation is not applied.
  static std::shared_ptr<PXTexture> initWithImageName_wrapMode_mipmap_mipmapMinFilter(std::string_view name,
                                                                                      GLint wrapMode, bool mipmap,
                                                                                      bool mipmapMinFilter);
  // The image's stored pixels (its orientation is not applied), redrawn into
  // device RGB.
  static std::shared_ptr<PXTexture> initWithUIImage_wrapMode_mipmap_mipmapMinFilter(const gfx::Image& image,
                                                                                    GLint wrapMode, bool mipmap,
                                                                                    bool mipmapMinFilter);
  static std::shared_ptr<PXTexture> initWithCGImage_wrapMode_mipmap_mipmapMinFilter(const gfx::Image& image,
                                                                                    GLint wrapMode, bool mipmap,
                                                                                    bool mipmapMinFilter);
  // Each side rounded to the nearest integer; data may be null (contents
  // undefined) and stays the caller's. Float and half-float types get nearest
  // filtering, every other type linear. The texture name may come from the
  // pool of released textures of the same size and format (texture_pool
  // below), which is why null data means undefined, not zero.
  static std::shared_ptr<PXTexture> initWithSize_internalFormat_format_type_data_wrapMode(
      gfx::Size size, GLint internalFormat, GLenum format, GLenum type, const void* data, GLint wrapMode);
  // A look-up-table file of that name from the bundle, else from Documents.
  // Only names of the form "lut_" + [A-Za-z0-9_]+ + ".tex" are looked up.
  // Any shape of 256 entries loads; filters use loadLookupTable below.
  static std::shared_ptr<PXTexture> initWithLutTexFile(std::string_view fileName);

  // True for "lut_" + one or more of [A-Za-z0-9_] + ".tex".
  static bool isValidLutFileName(std::string_view fileName);

  // The one loader of tables for filters, which all sample a table as one
  // row: the file read as initWithLutTexFile does, refused unless it is
  // 256 x 1, and sampled nearest. nullptr with one log line when the name,
  // the file, its version or its shape is wrong.
  static std::shared_ptr<PXTexture> loadLookupTable(std::string_view fileName);
  // True for 256 x 1, the only shape a filter can sample as a table.
  static bool isLookupTableShape(gfx::Size size);

  // What a pooled name is kept under.
  struct PoolKey {
    int width = 0;
    int height = 0;
    GLint internalFormat = 0;
    GLenum format = 0;
    GLenum type = 0;
    friend bool operator==(const PoolKey&, const PoolKey&) = default;
  };

  // What the texture layer has asked GL for since the process began: new
  // texture storage (a pooled name re-specified is not new) and uploads of
  // pixels, with their bytes; textures of the raw constructor released away
  // from their context. For tests and benchmarks that check a render
  // path reuses what it can.
  struct Counters {
    uint64_t allocations = 0;
    uint64_t allocatedBytes = 0;
    uint64_t uploads = 0;
    uint64_t uploadedBytes = 0;
    // Released where another context (or none) was current than the one
    // that made them: the render context's textures belong on its queue.
    uint64_t releasedAwayFromTheirContext = 0;
  };
  static Counters counters();

  virtual ~PXTexture();
  PXTexture(const PXTexture&) = delete;
  PXTexture& operator=(const PXTexture&) = delete;

  gfx::Size size() const { return size_; }
  GLuint texture() const { return texture_; }
  // Whether the texture stores RGBA bytes (GL_RGBA, GL_UNSIGNED_BYTE), as
  // image textures and the default targets do: what a copy texel for texel
  // into such a target needs.
  bool holdsRGBABytes() const { return rgbaBytes_; }

  // The rows [firstRow, firstRow + rows) of an RGBA texture of bytes
  // replaced by `pixels` (its width x rows x 4 bytes), counted as an upload:
  // a picture made on the CPU a band at a time goes up as each band is
  // done. False for rows outside the texture or no texture.
  bool replaceRows(int firstRow, int rows, const uint8_t* pixels);

  // Marks a texture that both threads may draw from at the same time (the
  // photo's resident texture, the kept preview base): its sampling state is
  // then never changed for a draw (PXScopedNearestSampling leaves it be).
  void setSharedBetweenThreads() { sharedBetweenThreads_.store(true); }
  bool isSharedBetweenThreads() const { return sharedBetweenThreads_.load(); }

 protected:
  PXTexture() = default;

  // The common body of the image constructors (alphaChannel: the ".tif" form).
  bool initWithCGImageInternal_wrapMode_mipmap_mipmapMinFilter_alphaChannel(const gfx::Image& image,
                                                                            GLint wrapMode, bool mipmap,
                                                                            bool mipmapMinFilter,
                                                                            bool alphaChannel);
  // The common body of the raw constructors, open to subclasses (render
  // targets) so that their textures come from and return to the pool too.
  // Leaves the texture bound to GL_TEXTURE_2D. False (one log line) for a
  // size that is not 1 to the maximum texture size on each side.
  bool initTextureInternalSize_internalFormat_format_type_data_wrapMode(gfx::Size size, GLint internalFormat,
                                                                        GLenum format, GLenum type,
                                                                        const void* data, GLint wrapMode);

  gfx::Size size_;
  GLuint texture_ = 0;
  std::atomic<bool> sharedBetweenThreads_{false};
  bool rgbaBytes_ = false;

 private:
  // Set for textures made by the raw constructor: their name goes back to
  // the pool of the context that made them.
  bool pooled_ = false;
  PoolKey poolKey_;
  std::weak_ptr<gl::Context> context_;

  friend class PXTexturePool;
};

// Released names of raw-constructor textures, kept per context and keyed by
// size, internal format, format and type, because making a large texture
// costs far more than re-specifying one of the same size. A name is reused
// only on the context that made and released it, where GL orders the old
// uses before the new ones. The pool of each context is bounded in count and
// bytes (the oldest names are deleted first); a context's pool is forgotten
// when the context goes (its share group takes the names with it) and can be
// emptied before that with drainCurrentContext.
class PXTexturePool {
 public:
  // Small textures (look-up tables, thumbnails) come and go beside the
  // large ones; the count leaves room for them, the bytes bound the memory.
  static constexpr size_t kDefaultMaxCount = 32;
  static constexpr size_t kDefaultMaxBytes = size_t{192} << 20;  // four 12-megapixel RGBA textures

  // Deletes every pooled name of the current context.
  static void drainCurrentContext();
  // Names pooled for the current context, and their bytes.
  static size_t countForCurrentContext();
  static size_t bytesForCurrentContext();
  // Limits for every context; lowering them trims at the next release.
  static void setLimits(size_t maxCount, size_t maxBytes);
  static void resetLimits() {
    setLimits(kDefaultMaxCount, kDefaultMaxBytes);
    forgetWorkingSet();
  }

  // A look that draws through several large targets at once (the
  // stylisation kernels at full size) says how many bytes of them it
  // works through, and the pool of the current context keeps up to that
  // much (at most kMaxWorkingBytes) of released textures beyond the
  // limits: each target a pass lets go is then the next pass's, and the
  // next render of the same photo (an undo, a redo, a slider) makes none
  // afresh. The widest working set asked for is kept until
  // forgetWorkingSet.
  static constexpr size_t kMaxWorkingBytes = size_t{1} << 30;
  static constexpr size_t kWorkingSetMaxCount = 64;
  static void keepWorkingSet(size_t bytes);
  // Every context's pool back to the limits alone (a new photo), trimmed to
  // them at its next release or by trimCurrentContext. Needs no GL context.
  static void forgetWorkingSet();
  // Deletes the oldest names of the current context's pool until it keeps
  // to what it may keep now.
  static void trimCurrentContext();
  // The bytes the current context's pool may keep now: the limit, or its
  // working set.
  static size_t maxBytesNow();

  // Bytes of one texture of that size, format and type (0 when unknown,
  // which keeps such textures out of the pool).
  static size_t textureBytes(int width, int height, GLenum format, GLenum type);

 private:
  friend class PXTexture;
  static GLuint take(const PXTexture::PoolKey& key);
  // True when the pool keeps the name; otherwise the caller deletes it.
  static bool give(GLuint name, const PXTexture::PoolKey& key, const std::weak_ptr<gl::Context>& owner);
};
