#include "filters/effect/overlay.h"

#include <algorithm>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"

namespace {

// The overlay a panel shows is drawn again on every slider move, by a new
// filter each time: its pixels are decoded once and kept, ready to upload
// into a pooled texture of their size. A handful covers a panel and a
// shuffle; each is at most a few MB.
constexpr size_t kKeptImages = 4;

struct PixelCache {
  std::mutex mutex;
  std::list<std::pair<std::string, std::shared_ptr<const PXOverlayFilter::OverlayPixels>>> entries;  // recent first
  // Every image decoded so far (bundle images only, so a bounded set).
  std::map<std::string, int, std::less<>> widths;
};

PixelCache& pixelCache() {
  static PixelCache* const cache = new PixelCache();
  return *cache;
}


bool isOverlayName(std::string_view name) { return name == PXOverlayFilter::kNone || fnd::isPlainFileName(name); }

// Steps recorded before the matrices existed number their blend modes up to 27.
constexpr PXParameterRow kOverlayRecord[] = {
    pxParsedStringParameter(PXOverlayFilter::kOverlayImage, &isOverlayName),
    pxIntParameter(PXOverlayFilter::kBlendMode, 0, 31),
    pxIntParameter(PXOverlayFilter::kDecorateMode, 0, 4),
    {.internalName = PXOverlayFilter::kBlendFactor, .defaultValue = 1, .minValue = 0, .maxValue = 1,
     .minDisplayValue = 0, .maxDisplayValue = 100},
    pxArrayParameter(PXOverlayFilter::kOverlayMatrix, PXFilterParameterValueTypeFloat32CArray, 9, 9, -1e4, 1e4),
    // What the panels read back of a step's turns and mirrors.
    pxIntParameter("rotateCount", INT32_MIN, INT32_MAX),
    pxArrayParameter("rotateMatrix", PXFilterParameterValueTypeFloat32CArray, 9, 9, -1e4, 1e4),
};

constexpr std::string_view kOverlayPrograms[] = {"overlay", "overlay_multiply", "overlay_add", "overlay_screen", "overlay_overlay"};

constexpr PXFilterDescriptor kOverlayFilters[] = {
    {.internalName = "overlay",
     .className = "PXOverlayFilter",
     .programs = kOverlayPrograms,
     .parameters = kOverlayRecord,
     .make = PXMakeFilter<PXOverlayFilter>},
    {.internalName = "paper",
     .displayName = "Paper",
     .menu = {.group = "overlay", .position = 0, .ownPanel = true, .icon = "paper"}},
    {.internalName = "noise",
     .displayName = "Grunge",
     .menu = {.group = "overlay", .position = 1, .ownPanel = true, .icon = "noise"}},
    {.internalName = "lightleak",
     .displayName = "Light Leak",
     .menu = {.group = "overlay", .position = 3, .ownPanel = true, .icon = "lightleak"}},
    {.internalName = "vignette",
     .displayName = "Vignette",
     .menu = {.group = "overlay", .position = 4, .ownPanel = true, .icon = "vignette"}},
};

}  // namespace

PXOverlayFilter::PXOverlayFilter() {
  applyDescriptor(PXDescriptorRow(kOverlayFilters, "PXOverlayFilter"));
}

std::shared_ptr<const PXOverlayFilter::OverlayPixels> PXOverlayFilter::overlayPixelsNamed(std::string_view name) {
  if (!fnd::isPlainFileName(name)) {
    fnd::logf("overlay: \"%s\" is not a plain resource name; image left unchanged", fnd::printableForLog(name).c_str());
    return nullptr;
  }
  const std::string key(name);
  PixelCache& cache = pixelCache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
      if (it->first == key) {
        cache.entries.splice(cache.entries.begin(), cache.entries, it);
        return it->second;
      }
    }
  }
  // Decoded outside the lock: a second thread asking for the same image at
  // the same moment decodes it too, and the cache keeps one of the two.
  std::shared_ptr<gfx::Image> image;
  for (const char* extension : {".jpg", ".png"}) {
    if (const auto path = fnd::bundlePathForResource(key + extension)) {
      image = gfx::decodeImageFile(path->string());  // logs its own failure
      break;
    }
  }
  if (!image) {
    fnd::logf("overlay: the bundle has no image \"%s\" (.jpg or .png); image left unchanged", fnd::printableForLog(name).c_str());
    return nullptr;
  }
  auto pixels = std::make_shared<OverlayPixels>();
  pixels->width = image->pixelWidth();
  pixels->height = image->pixelHeight();
  pixels->pointWidth = image->size().width;
  // The bytes a texture made from the image holds: premultiplied RGBA.
  pixels->rgba = image->copyPixels(gfx::PixelLayout::RGBAPremultiplied);
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.widths[key] = pixels->width;
  std::erase_if(cache.entries, [&](const auto& entry) { return entry.first == key; });
  cache.entries.emplace_front(key, pixels);
  while (cache.entries.size() > kKeptImages) cache.entries.pop_back();
  return pixels;
}

int PXOverlayFilter::overlayPixelWidthNamed(std::string_view name) {
  {
    PixelCache& cache = pixelCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (const auto it = cache.widths.find(name); it != cache.widths.end()) return it->second;
  }
  const auto pixels = overlayPixelsNamed(name);
  return pixels ? pixels->width : 0;
}

std::optional<PXOverlayFilter::Pass> PXOverlayFilter::passFor(const PXFilterParameterValueContainer& settings,
                                                             double overlayWidth, gfx::Size photoSize) {
  Pass pass;
  pass.blendMode = settings.getIntValueForParameter(kBlendMode);
  const int32_t decorateMode = settings.getIntValueForParameter(kDecorateMode);
  pass.wrapMode = decorateMode == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  if (settings.doesParameterExist(kOverlayMatrix)) {
    const auto stored = settings.getFloat32CArrayValueForParameter(kOverlayMatrix);
    if (!stored || stored->size() < pass.matrix.size()) {
      fnd::logf("overlay: \"overlayMatrix\" holds %zu floats, not 9; image left unchanged",
                stored ? stored->size() : size_t{0});
      return std::nullopt;
    }
    std::copy_n(stored->begin(), pass.matrix.size(), pass.matrix.begin());
    return pass;
  }
  // Steps recorded before the matrices existed number their modes the old way.
  if (pass.blendMode == 3) {
    pass.blendMode = kOverlay;
  } else if (pass.blendMode == 27) {
    pass.blendMode = kScreen;
  }
  pass.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (decorateMode == 0) {
    // Tiles as the panels lay them: 1024 / ow across the photo, each one square.
    if (!(overlayWidth > 0) || !(photoSize.width > 0) || !(photoSize.height > 0)) {
      fnd::logf("overlay: no tiles for an overlay %g wide on a photo of %g x %g; image left unchanged",
                overlayWidth, photoSize.width, photoSize.height);
      return std::nullopt;
    }
    const double across = 1024.0 / overlayWidth;
    pass.matrix[0] = static_cast<float>(across);
    pass.matrix[4] = static_cast<float>(across * photoSize.height / photoSize.width);
  }
  return pass;
}

void PXOverlayFilter::process(PXImageWrapper& image) {
  const auto& settings = *parameterValueContainer();
  const std::optional<std::string> name = settings.getStringValueForParameter(kOverlayImage);
  if (name == kNone) return;
  if (!name) {
    fnd::log("overlay: no \"overlayImage\"; image left unchanged");
    return;
  }
  const auto overlay = overlayPixelsNamed(*name);
  if (!overlay) return;
  const double overlayWidth = overlay->pointWidth;
  if (!(overlayWidth > 0)) {
    fnd::logf("overlay: the image \"%s\" has no width; image left unchanged", fnd::printableForLog(*name).c_str());
    return;
  }
  const std::optional<Pass> pass = passFor(settings, overlayWidth, image.getSize());
  if (!pass) return;
  const float blendFactor = std::clamp(settings.getFloatValueForParameter(kBlendFactor), 0.0f, 1.0f);

  // The program first: a failed build must leave even the image's form alone.
  const std::string_view program = programFor(pass->blendMode);
  if (filterPassProgram(program) == 0) return;
  // A pooled texture of the overlay's size: renders after the first upload
  // the kept pixels into storage GL already has.
  const auto texture = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {double(overlay->width), double(overlay->height)}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, overlay->rgba.data(),
      pass->wrapMode);
  if (texture->texture() == 0) {
    fnd::logf("overlay: the image \"%s\" could not become a texture; image left unchanged", fnd::printableForLog(*name).c_str());
    return;
  }
  runFilterPass(
      image, program,
      [&](GLuint p) {
        PXRenderTarget::bindSampler_texName_texture_texUnit(p, "tex1", *texture, 1);
        PXUniforms(p).set("blendFactor", blendFactor);
        PXUniforms(p).setMatrix3("overlayMatrix", pass->matrix.data());
      },
      PXFilterPassSampling::PerPixel);
}

std::string_view PXOverlayFilter::programFor(int32_t blendMode) {
  switch (blendMode) {
    case kMultiply: return "overlay_multiply";
    case kAdd: return "overlay_add";
    case kScreen: return "overlay_screen";
    case kOverlay: return "overlay_overlay";
    default: return "overlay";
  }
}

std::span<const PXFilterDescriptor> overlayFilterDescriptors() { return kOverlayFilters; }
