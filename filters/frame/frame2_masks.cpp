/*
 * Builds the frame masks and the canvas geometry that goes with them. The square frames fill a 2D
 * bitmap with white or a pattern, punch the hole in copy mode and upload the pixels; the finished
 * texture is kept under a text key of the settings that shaped it. The bordered frames draw colour
 * and overlay straight into a render target, in the bands outside the photo area. Each class pairs
 * an output size with the photo's first rectangle, and both must come from the same numbers or
 * photo and mask drift apart.
 */
#include "filters/frame/frame2_masks.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "engine/filter_descriptor.h"
#include "engine/core_data_manager.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/frame/shapes.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/pixel_pool.h"

// ---------------------------------------------------------------- square frames

namespace {

// Makes a throwaway instance just to learn whether the registry knows the class. Registration
// comes first, or a valid name could be refused before anything has been drawn.
bool isShapeName(std::string_view name) {
  registerShapeAndPatternClasses();
  return fnd::ClassRegistry<PXShape>::shared().make(PXShape::getClassNameFromInternalName(name)) != nullptr;
}

// Colours are r, g, b, a in 0..1; a pattern has at most kMaxPatternColors.
constexpr int32_t kMaxPatternColors = 64;
constexpr PXParameterRow kSquareFrameRecord[] = {
    pxParsedStringParameter(PXFrameSquareFilter::kShapeName, &isShapeName),
    pxParsedStringParameter(PXFrameSquareFilter::kPatternName, &PXPatternName::isDrawableName),
    pxArrayParameter(PXFrameSquareFilter::kBackgroundColor, PXFilterParameterValueTypeFloat32CArray, 0, 4, 0, 1),
    pxIntParameter(PXFrameSquareFilter::kPatternColorCount, 0, kMaxPatternColors),
    pxArrayParameter(PXFrameSquareFilter::kPatternColor, PXFilterParameterValueTypeFloat32CArray, 0,
                     4 * kMaxPatternColors, 0, 1),
};

// The class names are lookup keys too: the square frame's constructor finds its row here by name.
// That constructor also runs for the adaptor, which therefore needs no parameter record.
constexpr PXFilterDescriptor kMaskFrameFilters[] = {
    {.className = "PXFrameSquareFilter",
     .parameters = kSquareFrameRecord,
     .make = PXMakeFilter<PXFrameSquareFilter>},
    {.className = "PXFrameSquareAdaptorFilter",
     .make = PXMakeFilter<PXFrameSquareAdaptorFilter>},
    {.className = "PXFrameInsideFilter",
     .make = PXMakeFilter<PXFrameInsideFilter>},
    {.className = "PXFrameOutsideFilter",
     .make = PXMakeFilter<PXFrameOutsideFilter>},
    {.className = "PXFrameWhiteFilter",
     .make = PXMakeFilter<PXFrameWhiteFilter>},
    {.className = "PXFrameBlackFilter",
     .make = PXMakeFilter<PXFrameBlackFilter>},
};

}  // namespace

PXFrameSquareFilter::PXFrameSquareFilter() { applyDescriptor(PXDescriptorRow(kMaskFrameFilters, "PXFrameSquareFilter")); }

// Remembers the parse, so a refused name is logged once per change and not on every render. The
// result points into the member and holds only until a changed name is parsed.
const PXPatternName* PXFrameSquareFilter::parsedPatternName() {
  const std::optional<std::string> text = parameterValueContainer()->getStringValueForParameter(kPatternName);
  if (text != parsedPatternText_) {
    parsedPatternText_ = text;
    parsedPattern_ = PXPatternName::parse(text.value_or(""));
    if (!parsedPattern_) {
      fnd::logf("PXPattern: refused pattern name %s (wants pattern_<shape>_<scale>_<distribution>_<scale>)",
                fnd::printableForLog(text.value_or("")).c_str());
    }
  }
  return parsedPattern_ ? &*parsedPattern_ : nullptr;
}

gfx::Size PXFrameSquareFilter::getSizeAfterFiltering(gfx::Size size) const {
  const double m = std::min(size.width, size.height);
  return sizeAtZoom({m, m});
}

gfx::Rect PXFrameSquareFilter::getInitRectOfScrollArea(gfx::Size size) const {
  const gfx::Size out = getSizeAfterFiltering(size);
  return gfx::makeRect(0, 0, out.width, out.height);
}

// A factor of 0 gives 0.65, 0.5 gives 0.825 and 1 gives the shape at full scale.
double PXFrameSquareFilter::getScaleFactor() const {
  return parameterValueContainer()->getFloatValueForParameter(kFactor) * 0.35 + 0.65;
}

std::vector<std::string_view> PXFrameSquareFilter::getFrameDecorationNameArray() const {
  return {"frameSolidColor", "framePattern", "frameBlur"};
}

std::string PXFrameSquareFilter::getClassNameFromInternalName(std::string_view internalName) {
  return PXShape::getClassNameFromInternalName(internalName);
}

void PXFrameSquareFilter::drawMaskInContext_size(gfx::BitmapContext&, gfx::Size) {}

// Needs a context already filled with the frame, since it only removes. A missing shape name
// leaves the hole to the virtual hook, whereas an unknown name clears the whole canvas.
void PXFrameSquareFilter::cutHole(gfx::BitmapContext& context, gfx::Size size) {
  // Clear paint changes nothing under normal blending; copy mode makes it overwrite pixels with
  // transparency. The hook relies on both settings being in place.
  context.setBlendMode(gfx::BlendMode::Copy);
  context.setFillColor(gfx::Color::clear());
  const auto& c = *parameterValueContainer();
  if (!c.doesParameterExist(kShapeName)) {
    drawMaskInContext_size(context, size);
    return;
  }
  const std::string name = c.getStringValueForParameter(kShapeName).value_or("");
  if (const auto shape = PXShape::shapeWithInternalName(name)) {
    shape->drawInContext_size_scaleFactor_fill(context, size, getScaleFactor(), true);
  } else {
    // The lookup has said which name it was; show the photo whole.
    context.clearRect(gfx::makeRect(0, 0, size.width, size.height));
  }
}

std::shared_ptr<gfx::BitmapContext> PXFrameSquareFilter::generateMaskTexture_grayColorSpace(gfx::Size size,
                                                                                           bool gray) {
  const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
  auto context =
      gfx::BitmapContext::create(w, h, gray ? gfx::PixelLayout::Gray : gfx::PixelLayout::RGBAPremultiplied);
  if (!context) return nullptr;
  context->setFillColor(gfx::Color::white(1));
  context->fillRect(gfx::makeRect(0, 0, w, h));
  cutHole(*context, {double(w), double(h)});
  return context;
}

std::shared_ptr<PXTexture> PXFrameSquareFilter::textureOf(const gfx::BitmapContext& context) {
  const int w = context.width(), h = context.height();
  // Widening comes before the multiplication: 30000 x 30000 x 4 is 3.6 billion, past the range of
  // a 32-bit int.
  const size_t bytes = size_t(w) * size_t(h) * 4;
  auto pixels = gfx::PixelPool::take(bytes, "frame mask");
  if (!pixels) return nullptr;
  // A failed read leaves this null instead of returning early, because the pooled buffer must go
  // back on both paths.
  std::shared_ptr<PXTexture> texture;
  if (context.readPixels(pixels.get(), size_t(w) * 4, gfx::PixelLayout::RGBAPremultiplied)) {
    texture = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
        {double(w), double(h)}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, pixels.get(), GL_CLAMP_TO_EDGE);
  }
  gfx::PixelPool::give(std::move(pixels), bytes);
  return texture;
}

std::shared_ptr<PXTexture> PXFrameSquareFilter::generateSolidAndBlurMaskTexture(gfx::Size size) {
  const auto context = generateMaskTexture_grayColorSpace(size, false);
  return context ? textureOf(*context) : nullptr;
}

namespace {

// The pattern drawn over a new context of that size; only the background
// when there is no pattern.
std::shared_ptr<gfx::BitmapContext> patternContext(const PXFilterParameterValueContainer& c,
                                                   const PXPatternName* pattern, gfx::Size size) {
  const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
  auto context = gfx::BitmapContext::create(w, h, gfx::PixelLayout::RGBAPremultiplied);
  if (!context) return nullptr;
  // Opaque black serves when no background is stored, and a short array replaces only the leading
  // components: a single 0.5 gives 0.5, 0, 0, 1.
  float bg[4] = {0, 0, 0, 1};
  if (const auto values = c.getFloat32CArrayValueForParameter(PXFrameSquareFilter::kBackgroundColor)) {
    std::copy_n(values->begin(), std::min<size_t>(values->size(), 4), bg);
  }
  const auto components = c.getFloat32CArrayValueForParameter(PXFrameSquareFilter::kPatternColor);
  const std::vector<gfx::Color> colours = PXPattern::colorArrayFromComponents(
      components.value_or(std::span<const float>{}), c.getIntValueForParameter(PXFrameSquareFilter::kPatternColorCount));
  const gfx::Color background = gfx::Color::rgb(bg[0], bg[1], bg[2], bg[3]);
  // drawPattern paints the background itself, even when it then refuses the pattern, so only the
  // other branch has to fill.
  if (pattern) {
    PXPattern::drawPattern(*context, {double(w), double(h)}, background, colours, *pattern, true);
  } else {
    context->setBlendMode(gfx::BlendMode::Copy);
    context->setFillColor(background);
    context->fillRect(gfx::makeRect(0, 0, w, h));
  }
  return context;
}

}  // namespace

std::shared_ptr<gfx::Image> PXFrameSquareFilter::generatePatternImage(gfx::Size size) {
  const auto context = patternContext(*parameterValueContainer(), parsedPatternName(), size);
  return context ? context->takeImage() : nullptr;
}

std::shared_ptr<PXTexture> PXFrameSquareFilter::generatePatternMaskTexture(gfx::Size size) {
  // Cutting the hole out of the pattern in copy mode leaves the pattern times
  // the gray mask, without a second canvas for the mask.
  const auto context = patternContext(*parameterValueContainer(), parsedPatternName(), size);
  if (!context) return nullptr;
  cutHole(*context, {double(context->width()), double(context->height())});
  return textureOf(*context);
}

// Equal keys must mean equal masks, so a new setting that affects the drawing has to be added
// here. Settings without effect stay out, to avoid needless redraws.
std::string PXFrameSquareFilter::maskKey(gfx::Size size) const {
  const auto& c = *parameterValueContainer();
  const gfx::Rect area = photoAreaOfCanvas();
  char head[256];
  // Without a shape name the scale plays no part in the hole, so it is written as 0 and a changed
  // factor keeps the mask. The photo area counts because the adaptor's hole is that area.
  std::snprintf(head, sizeof head, "%.0fx%.0f|%d|%.9g|%.9g,%.9g,%.9g,%.9g|", size.width, size.height,
                c.getIntValueForParameter(kFrameType), c.doesParameterExist(kShapeName) ? getScaleFactor() : 0.0,
                area.minX(), area.minY(), area.width(), area.height());
  std::string key = head;
  // The control character keeps a missing name apart from a stored empty one, which cutHole
  // handles differently.
  key += c.getStringValueForParameter(kShapeName).value_or("\x01");
  // White masks do not depend on the pattern settings, so these join the key for pattern frames
  // only.
  if (c.getIntValueForParameter(kFrameType) == framePattern) {
    key += '|';
    key += c.getStringValueForParameter(kPatternName).value_or("");
    key += '|' + std::to_string(c.getIntValueForParameter(kPatternColorCount));
    for (const auto name : {kBackgroundColor, kPatternColor}) {
      key += '|';
      if (const auto values = c.getFloat32CArrayValueForParameter(name)) {
        for (const float v : *values) {
          char number[32];
          // Nine significant digits tell any two different floats apart, so the smallest colour
          // change gives a new key.
          std::snprintf(number, sizeof number, "%.9g,", v);
          key += number;
        }
      }
    }
  }
  return key;
}

// Rounding comes before the key is built, so sizes such as 1079.6 and 1080.2 share one mask of
// 1080.
std::shared_ptr<PXTexture> PXFrameSquareFilter::generateMaskTexture(gfx::Size size) {
  const gfx::Size whole{std::floor(size.width + 0.5), std::floor(size.height + 0.5)};
  const std::string key = maskKey(whole);
  if (keptMask_ && key == keptMaskKey_) return keptMask_;
  auto mask = parameterValueContainer()->getIntValueForParameter(kFrameType) == framePattern
                  ? generatePatternMaskTexture(whole)
                  : generateSolidAndBlurMaskTexture(whole);
  // When the new mask is missing or may not be kept, the older one is dropped as well. The
  // caller's own reference keeps the returned texture alive.
  if (mask && canCacheResources() && !PXIsRenderingChainOnThisThread()) {
    keptMask_ = mask;
    keptMaskKey_ = key;
  } else {
    cleanCachedResources();
  }
  return mask;
}

void PXFrameSquareFilter::cleanCachedResources() {
  keptMask_.reset();
  keptMaskKey_.clear();
}

// A full render divides the longer side by the zoom ratio, which must not be zero: 4000 x 3000 at
// ratio 2 gives 2000 x 2000. A preview caps it at the view's shorter side, so a 375 x 667 view
// gives 375.
gfx::Size PXFrameSquareAdaptorFilter::getSizeAfterFiltering(gfx::Size size) const {
  double m = std::max(size.width, size.height);
  if (!isPreviewRender()) {
    const double f = zoomRatio();
    return {m / f, m / f};
  }
  const gfx::Size view = framePreviewViewSize();
  m = std::min(m, view.height / view.width < 1 ? view.height : view.width);
  return {m, m};
}

// Centres the photo along its shorter axis. For 3000 x 4000 at ratio 1, d is 500 and the photo
// sits at 500, 0; in a preview limited to 375 the scale is 0.09375 and the rectangle is 46.875, 0,
// 281.25 x 375.
gfx::Rect PXFrameSquareAdaptorFilter::getInitRectOfScrollArea(gfx::Size size) const {
  const double w = size.width, h = size.height;
  const double f = zoomRatio();
  const gfx::Size view = framePreviewViewSize();
  const double limit = view.height / view.width < 1 ? view.height : view.width;
  // (g, F): the scale of the photo and its longer side in the preview.
  const auto fit = [limit](double longer) {
    // Returns the limit itself rather than the scaled side, so that it equals the canvas side
    // exactly. Smaller photos are not enlarged.
    return longer > limit ? std::pair{limit / longer, limit} : std::pair{1.0, longer};
  };
  if (w < h) {
    const double d = (h - w) / 2;
    if (!isPreviewRender()) return gfx::makeRect(d / f, 0, w / f, h / f);
    const auto [g, longer] = fit(h);
    return gfx::makeRect(d * g, 0, g * w, longer);
  }
  const double d = (w - h) / 2;
  if (!isPreviewRender()) return gfx::makeRect(0, d / f, w / f, h / f);
  const auto [g, longer] = fit(w);
  return gfx::makeRect(0, d * g, longer, g * h);
}

std::vector<std::string_view> PXFrameSquareAdaptorFilter::getFrameDecorationNameArray() const {
  return {"frameSolidColor", "framePattern"};
}

bool PXFrameSquareAdaptorFilter::maskIsClearOverPhotoArea() const {
  return !parameterValueContainer()->doesParameterExist(kShapeName);
}

// The fill erases only because cutHole has set copy mode and the clear colour before the call.
void PXFrameSquareAdaptorFilter::drawMaskInContext_size(gfx::BitmapContext& context, gfx::Size size) {
  // The photo area is measured from the bottom, as the shapes are.
  context.fillRect(gfx::flippedRect(photoAreaOfCanvas(), size.height));
}

// ---------------------------------------------------------------- bordered frames

void PXFrameBorderFilter::setOverlayTextureName(std::string_view name) {
  if (name == overlayTextureName_) return;
  overlayTextureName_ = std::string(name);
  overlayTexture_.reset();
}

void PXFrameBorderFilter::cleanCachedResources() { overlayTexture_.reset(); }

// Both start empty (as in an outside frame read from a saved chain); the
// white and black frames set them.
bool PXFrameBorderFilter::maskIsTransparent() const {
  // Asks the virtual colour, not the stored one, so an inside frame without an overlay is
  // transparent whatever background was set. The negated comparison counts a NaN alpha as
  // transparent too.
  return overlayTextureName_.empty() && !(maskBackgroundColor()[3] > 0);
}

std::shared_ptr<PXTexture> PXFrameBorderFilter::generateMaskTexture(gfx::Size size) {
  // Loaded on first use. If that fails the pointer stays null, the bands get the plain background
  // and the next call tries again.
  if (!overlayTexture_ && !overlayTextureName_.empty()) {
    overlayTexture_ = PXTexture::initWithImageName_wrapMode_mipmap_mipmapMinFilter(overlayTextureName_,
                                                                                   GL_CLAMP_TO_EDGE, false, false);
  }
  auto mask = PXRenderTarget::initWithSize_internalFormat_format_type(size, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
  if (!mask) return nullptr;
  // The background with the overlay over it at the opacity "factor", the
  // photo area transparent: cleared to transparent, then both drawn in the
  // bands around the photo area alone.
  mask->setClearColorRed_green_blue_alpha(0, 0, 0, 0);
  mask->setAsCurrentRenderTarget();
  const double w = mask->size().width, h = mask->size().height;
  const std::array<float, 4> background = maskBackgroundColor();
  const float factor = parameterValueContainer()->getFloatValueForParameter(kFactor);
  for (const gfx::Rect& band : bandsAround(photoAreaOfCanvas(), w, h)) {
    // Set again for each band, since the overlay of the band before left mode 1 behind.
    mask->setBlendMode(0);
    mask->setFillColor({background[0], background[1], background[2], background[3]});
    mask->fillRectOrigin_size(band.origin, band.size);
    if (!overlayTexture_) continue;
    mask->setBlendMode(1);
    mask->setBlendColor({1, 1, 1, factor});
    // The overlay stretched over the whole canvas, this band of it.
    const gfx::Size t = overlayTexture_->size();
    // Each band reads its own part of the image, which keeps the overlay continuous: with a
    // 2000-wide image on a 1000-wide canvas, a band from 0 to 50 reads 0 to 100.
    const gfx::Rect source = gfx::makeRect(band.minX() * t.width / w, band.minY() * t.height / h,
                                           band.width() * t.width / w, band.height() * t.height / h);
    mask->drawTexture_srcRect_dstRect(*overlayTexture_, source, band);
  }
  if (!canCacheResources()) cleanCachedResources();
  return mask;
}

gfx::Size PXFrameInsideFilter::getSizeAfterFiltering(gfx::Size size) const { return sizeAtZoom(size); }

gfx::Rect PXFrameInsideFilter::getInitRectOfScrollArea(gfx::Size size) const {
  const gfx::Size out = getSizeAfterFiltering(size);
  return gfx::makeRect(0, 0, out.width, out.height);
}

// The width alone sets the border for both axes: 1000 x 800 has d = 50 and becomes 1100 x 900
// before fitting. A width under 20 gives no border.
gfx::Size PXFrameOutsideFilter::getSizeAfterFiltering(gfx::Size size) const {
  const double d = borderWidth(size.width);
  return fittedCanvasSize(size.width + 2 * d, size.height + 2 * d);
}

gfx::Rect PXFrameOutsideFilter::getInitRectOfScrollArea(gfx::Size size) const {
  const double d = borderWidth(size.width);
  return fittedPhotoArea(d, d, size, size.width + 2 * d, size.height + 2 * d);
}

// Both setters only store values; the image is loaded when the first mask is drawn.
PXFrameWhiteFilter::PXFrameWhiteFilter() {
  setBackgroundColor({1, 1, 1, 1});
  setOverlayTextureName("grunge.jpg");
}

PXFrameBlackFilter::PXFrameBlackFilter() {
  setBackgroundColor({0, 0, 0, 1});
  setOverlayTextureName("etching.jpg");
}

std::span<const PXFilterDescriptor> maskFrameFilterDescriptors() { return kMaskFrameFilters; }
