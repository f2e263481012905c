#pragma once
// PXImageWrapper: the image every filter receives and changes in place.
//
// It holds its pixels in exactly one form at a time and converts on demand,
// keeping only the form it converted to, so a run of GPU filters never
// touches main memory and a run of CPU filters never touches the GPU:
//   - a pixel buffer: width x height pixels of 4 bytes R, G, B, fourth byte,
//     rows packed, the top row first. Buffers made from images are opaque
//     ("skip" layout: the fourth byte is written as 255); a buffer read back
//     from a texture carries the texture's alpha in it. CPU filters take it
//     with getPixelData() and change the bytes in place.
//   - a gfx::Image (the platform image form), shared with other holders.
//   - a PXTexture (or a PXRenderTarget), shared with other holders.
// Every setter and conversion stores the new form and drops the other two.
// A wrapper with no form is empty: 0 x 0, and every conversion and
// thumbnail yields nothing.
//
// Buffers come from the pixel pool (platform/graphics/pixel_pool.h) and go
// back to it when the wrapper lets them go, so that renders of one size
// reuse memory that is already faulted in.
//
// Sharing an image or a texture between wrappers (clone) is safe because no
// operation draws into a texture or image once a wrapper holds it: every
// change makes a new one and hands it over.
//
// Threads: a wrapper is used by one thread at a time (the main thread or
// filterQueue), never by both at once, and it is not locked. Conversions
// happen where the wrapper is owned: a render block works on its own clone,
// and an image it hands to the main thread for display is already in the
// texture form (setTexture finishes the GL work first), so filterQueue never
// converts a wrapper the main thread holds. Every operation that reads or
// makes a texture needs a context of the share group current on the calling
// thread: the background context on filterQueue, the UI context on the main
// thread.

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/image_extensions.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

class PXTexture;
class PXRenderTarget;
struct PXResidentTexture;

// Square thumbnail sides in points (pixels = points x the screen's plain
// scale): an edit step in the history, and the item pictures of the preset,
// curve and DIY panels.
inline constexpr double PXHistoryThumbnailDimension = 70;
inline constexpr double PXItemThumbnailDimension = 60;

class PXImageWrapper {
 public:
  enum class Form { Empty, PixelData, CGImage, Texture };

  // An empty wrapper.
  PXImageWrapper() = default;
  ~PXImageWrapper();
  PXImageWrapper(const PXImageWrapper&) = delete;
  PXImageWrapper& operator=(const PXImageWrapper&) = delete;

  // Adopts the buffer (width x height x 4 bytes) without copying it.
  // nullptr (one log line) for a null buffer or a size outside the image
  // limits (gfx::imageSizeAllowed).
  static std::shared_ptr<PXImageWrapper> initWithPixelData_width_height(std::unique_ptr<uint8_t[]> pixelData,
                                                                        int32_t width, int32_t height);
  // The bundle image of that name (with its extension); nullptr when missing.
  static std::shared_ptr<PXImageWrapper> initWithImageName(std::string_view name);
  // Keeps the image; its orientation is not applied (photos arrive with it
  // baked in, see imageByScalingAndRotatingOrientedImage_toSize). nullptr
  // for no image.
  static std::shared_ptr<PXImageWrapper> initWithUIImage(std::shared_ptr<gfx::Image> image);
  static std::shared_ptr<PXImageWrapper> initWithCGImage(std::shared_ptr<gfx::Image> image);
  // Keeps a strong reference. nullptr for no texture.
  static std::shared_ptr<PXImageWrapper> initWithTexture(std::shared_ptr<PXTexture> texture);

  Form form() const;
  bool isEmpty() const { return form() == Form::Empty; }

  // From the image, else the buffer, else the texture's size (truncated);
  // 0 when empty.
  int32_t getWidth() const;
  int32_t getHeight() const;
  gfx::Size getSize() const;
  gfx::Size size() const { return getSize(); }

  // A new RGBA render target of side s = screen plain scale x dimension
  // (as a float), cleared black, showing the centre of the image with its
  // shorter side filling the square. Converts this wrapper to the texture
  // form first. nullptr when empty.
  std::shared_ptr<PXRenderTarget> generateSquareThumbnailTexture(double dimension);
  // That thumbnail read back, with the screen's plain scale.
  std::shared_ptr<gfx::Image> generateSquareThumbnailImageInternal(double dimension);
  // The image form uses generateSquareThumbnailFromCGImage_dimension and
  // stays as it is; the buffer and texture forms go through the texture
  // thumbnail (and are left as textures). nullptr when empty.
  std::shared_ptr<gfx::Image> generateSquareThumbnailImage(double dimension);
  // The same thumbnail as a new wrapper (image form for an image wrapper,
  // the render target for the others); nullptr when empty.
  std::shared_ptr<PXImageWrapper> generateSquareThumbnailImageWrapper(double dimension);

  // A new wrapper with the same image: a buffer is copied, an image or a
  // texture is shared; an empty wrapper gives an empty clone.
  std::shared_ptr<PXImageWrapper> clone() const;

  // Mixes this (filtered) image towards the original: alpha 1 keeps this
  // image and does no work at all, 0 gives the original. Both wrappers are
  // converted to textures; the result has the original's size and is this
  // wrapper's new texture. Nothing happens (one log line) when either is
  // empty or no program can be had.
  void blendWithOriginal_alpha(PXImageWrapper& original, float alpha);

  // Adopts a buffer of width x height x 4 bytes and drops the other forms.
  // Handing back the buffer already held changes nothing (not even the
  // size). A null buffer or a size outside the image limits is refused
  // (one log line) and the wrapper is left as it was.
  void setPixelDataPointer_width_height(std::unique_ptr<uint8_t[]> pixelData, int32_t width, int32_t height);
  // Adopts a copy of width x height x 4 bytes from pixelData; the wrapper's
  // own buffer is left alone. Refused like setPixelDataPointer_width_height.
  void copyPixelData_width_height(const uint8_t* pixelData, int32_t width, int32_t height);
  // Stores the image and drops the other forms; nullptr empties the wrapper.
  void setCGImage(std::shared_ptr<gfx::Image> image);
  // Finishes all GL work issued so far (so a texture rendered on one
  // context can be drawn from the other), then stores the texture and drops
  // the other forms; nullptr empties the wrapper.
  void setTexture(std::shared_ptr<PXTexture> texture);

  // Converts to the image form and returns it (premultiplied RGBA from a
  // texture, opaque from a buffer); nullptr when empty.
  std::shared_ptr<gfx::Image> getCGImage();
  // An image of the given scale from whichever form is held, leaving the
  // wrapper as it is; nullptr when empty.
  std::shared_ptr<gfx::Image> createUIImage(double scale);
  // Converts to the buffer form and returns it (width x height x 4 bytes,
  // owned by the wrapper, valid until the next change of form); nullptr
  // when empty.
  uint8_t* getPixelData();
  // The image's stored pixels as a new opaque buffer (fourth byte 255),
  // width x height x 4 bytes; nullptr (one log line) when it cannot be had.
  static std::unique_ptr<uint8_t[]> getPixelDataFromCGImage(const gfx::Image& image);
  // Converts to the texture form and returns it; nullptr when empty or when
  // no texture could be made (one log line).
  std::shared_ptr<PXTexture> getTexture();

  // Shrinks the image to fit maxSize keeping its aspect (never enlarges),
  // at (int)(w + 0.5) x (int)(h + 0.5), and adopts it as a new texture. An
  // image that fits already is only converted to its texture, not drawn.
  void scaleToFitMaxSize(gfx::Size maxSize);

  // For the photo being edited, which every render starts from: an image
  // wrapper keeps a texture of its image beside it, made by the first
  // getTexture of this wrapper or of any clone made since (clones share it)
  // and kept until the last of them lets the image go. A render then clones
  // the photo and draws from that texture without converting or uploading
  // the image again. Only the image form takes one; any change of form lets
  // it go (for this wrapper alone).
  // Once the texture is made it holds the only copy of the pixels (unless
  // the image is gray): the wrapper and its clones stay in the image form,
  // and getCGImage, createUIImage, getPixelData and the thumbnails read the
  // image back from the texture, byte for byte, so they too need a context
  // of the share group current. An image read back is shared by the callers
  // that ask while one of them still holds it.
  void keepTextureResident();
  // What identifies that texture (the same for the wrapper and its clones,
  // whether or not it is made yet); nullptr without one. For caches of
  // what is drawn from the photo.
  std::shared_ptr<const void> residentTextureKey() const;

 private:
  void freeForms();
  std::shared_ptr<gfx::Image> residentImage() const;
  std::unique_ptr<uint8_t[]> residentPixelData() const;

  std::unique_ptr<uint8_t[]> pixelData_;
  int32_t pixelDataWidth_ = 0;
  int32_t pixelDataHeight_ = 0;
  std::shared_ptr<gfx::Image> cgImage_;
  std::shared_ptr<PXTexture> texture_;
  std::shared_ptr<PXResidentTexture> resident_;
};
