#include "engine/image_wrapper.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/cpu_parallel.h"
#include "engine/render_target.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/pixel_convert.h"
#include "platform/graphics/pixel_pool.h"
#include "platform/ui/screen.h"

namespace {

size_t bufferBytes(int32_t width, int32_t height) { return static_cast<size_t>(width) * height * 4; }

bool bufferSizeAllowed(const void* pixelData, int32_t width, int32_t height, const char* what) {
  if (pixelData && gfx::imageSizeAllowed(width, height)) return true;
  if (!pixelData) {
    fnd::logf("%s: no pixel buffer given", what);
  } else {
    fnd::logf("%s: pixel buffer of %d x %d refused", what, width, height);
  }
  return false;
}

std::unique_ptr<uint8_t[]> takeBuffer(int32_t width, int32_t height) {
  return gfx::PixelPool::take(bufferBytes(width, height), "PXImageWrapper");
}

// Draws `texture` into a new RGBA target of `size` with the plain copy
// program, which writes every byte (alpha included) unchanged at 1:1.
std::shared_ptr<PXRenderTarget> copyIntoTarget(const PXTexture& texture, gfx::Size size) {
  auto target = PXRenderTarget::initWithSize(size);
  if (!target) return nullptr;
  const GLuint program = PXShaderManager::instance().getProgramVS_FS("base", "base");
  if (program == 0) return nullptr;
  PXScopedNearestSampling nearest(texture, target->size());
  target->setAsCurrentRenderTarget();
  PXRenderTarget::useProgram(program);
  PXRenderTarget::bindSampler_texName_texture_texUnit(program, "tex0", texture, 0);
  target->drawQuad_width_height(program, static_cast<int32_t>(target->size().width),
                                static_cast<int32_t>(target->size().height));
  return target;
}

// The texels of an RGBA texture, first row first, into `out` (width x
// height x 4 bytes). The texture is read straight off the framebuffer: that
// is byte for byte what a 1:1 draw into a target reads back (alpha
// included), without the extra pass. A texture the framebuffer cannot take
// goes through a copy pass.
bool readTexture(const PXTexture& texture, int32_t width, int32_t height, uint8_t* out) {
  if (texture.texture() == 0) {
    fnd::log("PXImageWrapper: the texture has no GL name; nothing to read");
    return false;
  }
  if (PXRenderTarget::readPixelsOfTexture_toBuffer(texture, out)) return true;
  auto target = copyIntoTarget(texture, {double(width), double(height)});
  if (!target) {
    fnd::log("PXImageWrapper: the texture could not be read back");
    return false;
  }
  return target->fillPixelDataToBuffer(out);
}

}  // namespace

// The photo, shared by the wrapper that keeps it and all its clones: its
// image until the texture is made, then the texture alone. The texture is
// made once, by whichever of them needs it first, on whichever thread that
// is (the lock orders the upload before every use). A photo is as large as
// images get, so its pixels are not kept twice: once the texture holds
// exactly the image's stored pixels (premultiplied or opaque words; a gray
// image would come back as colour and is kept), the image is let go and
// read back from the texture when a CPU path asks for it.
struct PXResidentTexture {
  explicit PXResidentTexture(std::shared_ptr<gfx::Image> photo)
      : width(photo->pixelWidth()),
        height(photo->pixelHeight()),
        scale(photo->scale()),
        orientation(photo->orientation()),
        storage(photo->storage()),
        image(std::move(photo)) {}

  // The image as it was, for what is read back.
  const int32_t width;
  const int32_t height;
  const double scale;
  const gfx::Orientation orientation;
  const gfx::ImageStorage storage;

  std::mutex mutex;
  std::shared_ptr<gfx::Image> image;     // until the texture holds the same pixels
  std::weak_ptr<gfx::Image> readBack;    // the image last read back, while someone holds it
  std::shared_ptr<PXTexture> texture;
};

PXImageWrapper::~PXImageWrapper() { freeForms(); }

// ---------------------------------------------------------------- factories

std::shared_ptr<PXImageWrapper> PXImageWrapper::initWithPixelData_width_height(std::unique_ptr<uint8_t[]> pixelData,
                                                                               int32_t width, int32_t height) {
  if (!bufferSizeAllowed(pixelData.get(), width, height, "initWithPixelData_width_height")) return nullptr;
  auto wrapper = std::make_shared<PXImageWrapper>();
  wrapper->setPixelDataPointer_width_height(std::move(pixelData), width, height);
  return wrapper;
}

std::shared_ptr<PXImageWrapper> PXImageWrapper::initWithImageName(std::string_view name) {
  const auto path = fnd::bundlePathForResource(name);
  if (!path) {
    if (!fnd::isPlainFileName(name)) return nullptr;  // the refusal is logged by the lookup
    fnd::logf("initWithImageName: no bundle image \"%.*s\"", static_cast<int>(name.size()), name.data());
    return nullptr;
  }
  return initWithCGImage(gfx::decodeImageFile(path->string()));  // a damaged file is logged by the codec
}

std::shared_ptr<PXImageWrapper> PXImageWrapper::initWithUIImage(std::shared_ptr<gfx::Image> image) {
  return initWithCGImage(std::move(image));
}

std::shared_ptr<PXImageWrapper> PXImageWrapper::initWithCGImage(std::shared_ptr<gfx::Image> image) {
  if (!image) return nullptr;
  auto wrapper = std::make_shared<PXImageWrapper>();
  wrapper->cgImage_ = std::move(image);
  return wrapper;
}

std::shared_ptr<PXImageWrapper> PXImageWrapper::initWithTexture(std::shared_ptr<PXTexture> texture) {
  if (!texture) return nullptr;
  auto wrapper = std::make_shared<PXImageWrapper>();
  wrapper->setTexture(std::move(texture));
  return wrapper;
}

// ---------------------------------------------------------------- size

PXImageWrapper::Form PXImageWrapper::form() const {
  if (cgImage_ || resident_) return Form::CGImage;
  if (pixelData_) return Form::PixelData;
  if (texture_) return Form::Texture;
  return Form::Empty;
}

int32_t PXImageWrapper::getWidth() const {
  if (cgImage_) return cgImage_->pixelWidth();
  if (resident_) return resident_->width;
  if (pixelData_) return pixelDataWidth_;
  if (texture_) return static_cast<int32_t>(texture_->size().width);
  return 0;
}

int32_t PXImageWrapper::getHeight() const {
  if (cgImage_) return cgImage_->pixelHeight();
  if (resident_) return resident_->height;
  if (pixelData_) return pixelDataHeight_;
  if (texture_) return static_cast<int32_t>(texture_->size().height);
  return 0;
}

gfx::Size PXImageWrapper::getSize() const { return {double(getWidth()), double(getHeight())}; }

// ---------------------------------------------------------------- thumbnails

std::shared_ptr<PXRenderTarget> PXImageWrapper::generateSquareThumbnailTexture(double dimension) {
  const auto texture = getTexture();
  if (!texture) return nullptr;
  const float side = static_cast<float>(ui::mainScreen().scale) * static_cast<float>(dimension);
  auto target = PXRenderTarget::initWithSize({side, side});
  if (!target) return nullptr;
  target->setAsCurrentRenderTarget();
  const double s = side;
  const double w = getWidth();
  const double h = getHeight();
  const gfx::Size drawn = w >= h ? gfx::Size{s * w / h, s} : gfx::Size{s, s * h / w};
  target->drawTexture_inRect(*texture, gfx::Rect{{0, 0}, drawn});
  return target;
}

std::shared_ptr<gfx::Image> PXImageWrapper::generateSquareThumbnailImageInternal(double dimension) {
  const auto target = generateSquareThumbnailTexture(dimension);
  if (!target) return nullptr;
  const auto image = target->createCGImageFromPixelData();
  if (!image) return nullptr;
  return image->withScaleAndOrientation(ui::mainScreen().scale, gfx::Orientation::Up);
}

std::shared_ptr<gfx::Image> PXImageWrapper::generateSquareThumbnailImage(double dimension) {
  switch (form()) {
    case Form::CGImage: {
      const auto image = getCGImage();
      return image ? generateSquareThumbnailFromCGImage_dimension(*image, dimension) : nullptr;
    }
    case Form::PixelData:
    case Form::Texture: return generateSquareThumbnailImageInternal(dimension);
    case Form::Empty: break;
  }
  return nullptr;
}

std::shared_ptr<PXImageWrapper> PXImageWrapper::generateSquareThumbnailImageWrapper(double dimension) {
  switch (form()) {
    case Form::CGImage: {
      const auto image = getCGImage();
      return image ? initWithUIImage(generateSquareThumbnailFromCGImage_dimension(*image, dimension)) : nullptr;
    }
    case Form::PixelData:
    case Form::Texture: return initWithTexture(generateSquareThumbnailTexture(dimension));
    case Form::Empty: break;
  }
  return nullptr;
}

// ---------------------------------------------------------------- clone and blend

std::shared_ptr<PXImageWrapper> PXImageWrapper::clone() const {
  auto copy = std::make_shared<PXImageWrapper>();
  if (cgImage_) {
    copy->cgImage_ = cgImage_;
  } else if (resident_) {
    copy->resident_ = resident_;
  } else if (pixelData_) {
    copy->copyPixelData_width_height(pixelData_.get(), pixelDataWidth_, pixelDataHeight_);
  } else if (texture_) {
    // Shared without another finish: this wrapper finished the GL work on it
    // when it adopted it, and nothing draws into a held texture.
    copy->texture_ = texture_;
  }
  return copy;
}

void PXImageWrapper::blendWithOriginal_alpha(PXImageWrapper& original, float alpha) {
  if (alpha == 1.0f) return;
  const auto originalTexture = original.getTexture();
  const auto filteredTexture = getTexture();
  if (!originalTexture || !filteredTexture) {
    fnd::log("blendWithOriginal_alpha: an empty image cannot be blended; image left unchanged");
    return;
  }
  const GLuint program = PXShaderManager::instance().getProgramVS_FS("base", "blend");
  if (program == 0) return;  // the build failure is logged once by the manager
  const gfx::Size size = originalTexture->size();
  auto target = PXRenderTarget::initWithSize(size);
  if (!target) return;
  PXScopedNearestSampling nearestOriginal(*originalTexture, size);
  PXScopedNearestSampling nearestFiltered(*filteredTexture, size);
  target->setAsCurrentRenderTarget();
  PXRenderTarget::useProgram(program);
  PXRenderTarget::bindSampler_texName_texture_texUnit(program, "tex0", *originalTexture, 0);
  PXRenderTarget::bindSampler_texName_texture_texUnit(program, "tex1", *filteredTexture, 1);
  glUniform1f(glGetUniformLocation(program, "blendFactor"), alpha);
  target->drawQuad_width_height(program, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height));
  glActiveTexture(GL_TEXTURE0);
  setTexture(std::move(target));
}

// ---------------------------------------------------------------- setters

void PXImageWrapper::freeForms() {
  gfx::PixelPool::give(std::move(pixelData_), bufferBytes(pixelDataWidth_, pixelDataHeight_));
  pixelDataWidth_ = 0;
  pixelDataHeight_ = 0;
  cgImage_.reset();
  resident_.reset();
  texture_.reset();
}

void PXImageWrapper::setPixelDataPointer_width_height(std::unique_ptr<uint8_t[]> pixelData, int32_t width,
                                                      int32_t height) {
  if (pixelData && pixelData.get() == pixelData_.get()) {
    (void)pixelData.release();  // the wrapper owns it already
    return;
  }
  if (!bufferSizeAllowed(pixelData.get(), width, height, "setPixelDataPointer_width_height")) return;
  freeForms();
  pixelData_ = std::move(pixelData);
  pixelDataWidth_ = width;
  pixelDataHeight_ = height;
}

void PXImageWrapper::copyPixelData_width_height(const uint8_t* pixelData, int32_t width, int32_t height) {
  if (pixelData && pixelData == pixelData_.get()) return;
  if (!bufferSizeAllowed(pixelData, width, height, "copyPixelData_width_height")) return;
  auto copy = takeBuffer(width, height);
  if (!copy) return;
  std::memcpy(copy.get(), pixelData, bufferBytes(width, height));
  setPixelDataPointer_width_height(std::move(copy), width, height);
}

void PXImageWrapper::setCGImage(std::shared_ptr<gfx::Image> image) {
  if (image && image == cgImage_) return;
  freeForms();
  cgImage_ = std::move(image);
}

void PXImageWrapper::setTexture(std::shared_ptr<PXTexture> texture) {
  // What this context drew into the texture must be complete before the
  // other context (the main thread's, for display) samples it.
  glFinish();
  if (texture && texture == texture_) return;
  freeForms();
  texture_ = std::move(texture);
}

// ---------------------------------------------------------------- conversions

std::shared_ptr<gfx::Image> PXImageWrapper::getCGImage() {
  if (cgImage_) return cgImage_;
  if (resident_) return residentImage();
  if (pixelData_ && gfx::imageSizeAllowed(pixelDataWidth_, pixelDataHeight_)) {
    // The buffer becomes the image's storage, converted in place on every
    // core: no second buffer of the picture (fresh memory, the first time
    // a size is seen) and no pass over it on one thread.
    const int32_t width = pixelDataWidth_;
    const int32_t height = pixelDataHeight_;
    const size_t rowBytes = bufferBytes(width, 1);
    uint8_t* pixels = pixelData_.get();
    parallelBands(height, [&](int64_t begin, int64_t end) {
      uint8_t* rows = pixels + size_t(begin) * rowBytes;
      gfx::pixelconv::convert(rows, rowBytes, gfx::pixelconv::Format::RGBX, rows, rowBytes,
                              gfx::pixelconv::Format::NativeOpaque, width, int(end - begin));
    });
    const size_t bytes = bufferBytes(width, height);
    gfx::PixelBuffer storage(pixelData_.release(),
                             [bytes](uint8_t* p) { gfx::PixelPool::give(std::unique_ptr<uint8_t[]>(p), bytes); });
    auto image = gfx::Image::adopt(std::move(storage), width, height, gfx::ImageStorage::Opaque);
    setCGImage(image);
    return image;
  }
  if (texture_) {
    auto image = createUIImage(1);
    if (image) setCGImage(image);
    return image;
  }
  return nullptr;
}

std::shared_ptr<gfx::Image> PXImageWrapper::createUIImage(double scale) {
  if (cgImage_) return cgImage_->withScaleAndOrientation(scale, gfx::Orientation::Up);
  if (resident_) {
    const auto image = residentImage();
    return image ? image->withScaleAndOrientation(scale, gfx::Orientation::Up) : nullptr;
  }
  if (pixelData_) {
    return gfx::Image::createFromPixels(pixelData_.get(), bufferBytes(pixelDataWidth_, 1), pixelDataWidth_,
                                        pixelDataHeight_, gfx::PixelLayout::RGBX, scale);
  }
  if (texture_) {
    const int32_t width = getWidth();
    const int32_t height = getHeight();
    if (!gfx::checkImageSize(width, height, "PXImageWrapper texture read-back")) return nullptr;
    // Read straight into the image's own storage and converted there.
    return gfx::Image::createByFilling(
        width, height, gfx::PixelLayout::RGBAPremultiplied,
        [&](uint8_t* pixels, size_t) { return readTexture(*texture_, width, height, pixels); }, scale);
  }
  return nullptr;
}

uint8_t* PXImageWrapper::getPixelData() {
  if (pixelData_) return pixelData_.get();
  if (cgImage_) {
    const int32_t width = cgImage_->pixelWidth();
    const int32_t height = cgImage_->pixelHeight();
    auto pixels = getPixelDataFromCGImage(*cgImage_);
    if (!pixels) return nullptr;
    setPixelDataPointer_width_height(std::move(pixels), width, height);
    return pixelData_.get();
  }
  if (resident_) {
    auto pixels = residentPixelData();
    if (!pixels) return nullptr;
    setPixelDataPointer_width_height(std::move(pixels), resident_->width, resident_->height);
    return pixelData_.get();
  }
  if (texture_) {
    const int32_t width = getWidth();
    const int32_t height = getHeight();
    if (!bufferSizeAllowed(texture_.get(), width, height, "getPixelData")) return nullptr;
    auto pixels = takeBuffer(width, height);
    // A failed read keeps the texture: nothing is lost.
    if (!pixels || !readTexture(*texture_, width, height, pixels.get())) {
      gfx::PixelPool::give(std::move(pixels), bufferBytes(width, height));
      return nullptr;
    }
    setPixelDataPointer_width_height(std::move(pixels), width, height);
    return pixelData_.get();
  }
  return nullptr;
}

std::unique_ptr<uint8_t[]> PXImageWrapper::getPixelDataFromCGImage(const gfx::Image& image) {
  const int32_t width = image.pixelWidth();
  const int32_t height = image.pixelHeight();
  if (!gfx::checkImageSize(width, height, "getPixelDataFromCGImage")) return nullptr;
  auto pixels = takeBuffer(width, height);
  // RGBX: the skipped fourth byte is written as 255, so the buffer reads as opaque.
  if (!pixels || !image.readPixels(pixels.get(), bufferBytes(width, 1), gfx::PixelLayout::RGBX)) return nullptr;
  return pixels;
}

std::shared_ptr<PXTexture> PXImageWrapper::getTexture() {
  if (texture_) return texture_;
  std::shared_ptr<PXTexture> texture;
  if (resident_) {
    std::lock_guard<std::mutex> lock(resident_->mutex);
    if (!resident_->texture || resident_->texture->texture() == 0) {
      if (!resident_->image) return nullptr;  // unreachable: the image goes only once the texture is made
      resident_->texture = PXTexture::initWithCGImage_wrapMode_mipmap_mipmapMinFilter(*resident_->image,
                                                                                   GL_CLAMP_TO_EDGE, false, false);
      resident_->texture->setSharedBetweenThreads();
      // Complete before a clone on the other context samples it.
      glFinish();
      if (resident_->texture->texture() != 0 && resident_->storage != gfx::ImageStorage::Gray) {
        resident_->image.reset();
      }
    }
    texture = resident_->texture;
  } else if (cgImage_) {
    texture = PXTexture::initWithCGImage_wrapMode_mipmap_mipmapMinFilter(*cgImage_, GL_CLAMP_TO_EDGE, false, false);
  } else if (pixelData_) {
    texture = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
        getSize(), GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, pixelData_.get(), GL_CLAMP_TO_EDGE);
  } else {
    return nullptr;
  }
  // A texture that could not be made (logged by PXTexture) leaves the
  // wrapper in its form, rather than trading the pixels for nothing.
  if (!texture || texture->texture() == 0) return nullptr;
  setTexture(texture);
  return texture;
}

// ---------------------------------------------------------------- resident texture

void PXImageWrapper::keepTextureResident() {
  if (!cgImage_) return;
  resident_ = std::make_shared<PXResidentTexture>(std::move(cgImage_));
}

std::shared_ptr<gfx::Image> PXImageWrapper::residentImage() const {
  PXResidentTexture& resident = *resident_;
  std::lock_guard<std::mutex> lock(resident.mutex);
  if (resident.image) return resident.image;
  if (auto image = resident.readBack.lock()) return image;
  const bool opaque = resident.storage == gfx::ImageStorage::Opaque;
  // The texture holds the image's stored words as premultiplied RGBA (alpha
  // 255 for an opaque image), so this gives back the image byte for byte.
  auto image = gfx::Image::createByFilling(
      resident.width, resident.height, opaque ? gfx::PixelLayout::RGBX : gfx::PixelLayout::RGBAPremultiplied,
      [&](uint8_t* pixels, size_t) { return readTexture(*resident.texture, resident.width, resident.height, pixels); },
      resident.scale);
  if (!image) {
    fnd::log("PXImageWrapper: the photo could not be read back from its texture");
    return nullptr;
  }
  if (resident.orientation != gfx::Orientation::Up) {
    image = image->withScaleAndOrientation(resident.scale, resident.orientation);
  }
  resident.readBack = image;
  return image;
}

std::unique_ptr<uint8_t[]> PXImageWrapper::residentPixelData() const {
  PXResidentTexture& resident = *resident_;
  {
    std::lock_guard<std::mutex> lock(resident.mutex);
    // An opaque photo's texels are the buffer's bytes already (alpha 255):
    // read straight into it, without an image in between.
    if (!resident.image && resident.readBack.expired() && resident.storage == gfx::ImageStorage::Opaque) {
      auto pixels = takeBuffer(resident.width, resident.height);
      if (pixels && readTexture(*resident.texture, resident.width, resident.height, pixels.get())) return pixels;
      gfx::PixelPool::give(std::move(pixels), bufferBytes(resident.width, resident.height));
      return nullptr;
    }
  }
  const auto image = residentImage();
  return image ? getPixelDataFromCGImage(*image) : nullptr;
}

std::shared_ptr<const void> PXImageWrapper::residentTextureKey() const { return resident_; }

// ---------------------------------------------------------------- scaling

void PXImageWrapper::scaleToFitMaxSize(gfx::Size maxSize) {
  const double maxW = maxSize.width;
  const double maxH = maxSize.height;
  if (!(maxW > 0 && maxH > 0) || !std::isfinite(maxW) || !std::isfinite(maxH)) {
    fnd::logf("scaleToFitMaxSize: box of %g x %g refused; image left unchanged", maxW, maxH);
    return;
  }
  const auto texture = getTexture();
  if (!texture) return;
  double w = getWidth();
  double h = getHeight();
  if (maxH / maxW > h / w) {
    if (maxW < w) {
      h = h / w * maxW;
      w = maxW;
    }
  } else if (maxH < h) {
    w = maxH / (h / w);
    h = maxH;
  }
  const gfx::Size size{double(static_cast<int>(w + 0.5)), double(static_cast<int>(h + 0.5))};
  // Nothing to draw when it fits already: the texture is shared, as
  // nothing draws into a held texture.
  if (size == texture->size()) return;
  auto target = copyIntoTarget(*texture, size);
  if (!target) return;
  setTexture(std::move(target));
}
