/*
 * Renders a framed photo in two GPU stages: the visible part of the photo is drawn into a new
 * target, then the fill chosen by the frame type goes over it. process and imageSizeAfterProcess
 * both take the canvas size from the subclass and pass it through canvasScaleFor, so the size
 * announced matches the size drawn. process stores the original size and the canvas scale first,
 * because the photo drawing and the mask bands read them later. The image receives its new texture
 * only once a target exists, so a failed allocation leaves it unchanged.
 */
#include "filters/frame/frame2.h"

#include <algorithm>
#include <cmath>

#include "engine/filter_descriptor.h"
#include "engine/core_data_manager.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/shared/gaussian_blur.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"
#include "platform/graphics/pixel_layout.h"

namespace {

// Zooms are the frame panel's scroll view's (0 counts as 1), offsets and the
// preview width are points of that view.
constexpr PXParameterRow kFrameRecord[] = {
    pxIntParameter(PXFrame2Filter::kFrameType, frameBlur, frameOverlayTexture),
    pxFloatParameter(PXFrame2Filter::kZoomScale, 0, 64),
    pxFloatParameter(PXFrame2Filter::kInitZoomScale, 0, 64),
    pxFloatParameter(PXFrame2Filter::kContentOffsetX, -1e6, 1e6),
    pxFloatParameter(PXFrame2Filter::kContentOffsetY, -1e6, 1e6),
    pxFloatParameter(PXFrame2Filter::kPreviewImageWidth, 0, 1e6),
    {.internalName = PXFrame2Filter::kFactor, .defaultValue = 0.5, .minValue = 0, .maxValue = 1,
     .minDisplayValue = 0, .maxDisplayValue = 100},
    // The panel's 28 solid colours, 7 patterns and 14 pattern colours.
    pxIntParameter(PXFrame2Filter::kSolidColorIndex, 0, 27),
    pxIntParameter(PXFrame2Filter::kPatternNameIndex, 0, 6),
    pxIntParameter(PXFrame2Filter::kPatternColorIndex, 0, 13),
    pxArrayParameter(PXFrame2Filter::kColor, PXFilterParameterValueTypeFloat32CArray, 3, 4, 0, 1),
};

}  // namespace

PXFrame2Filter::PXFrame2Filter() { declareParameters(kFrameRecord); }

// A (0, 0) canvas is finite, so canvasScaleFor answers 1 for it and not the 0 that makes process
// stop. A subclass that draws has to override this together with getInitRectOfScrollArea, as the
// two must describe the same canvas.
gfx::Size PXFrame2Filter::getSizeAfterFiltering(gfx::Size) const { return {0, 0}; }

gfx::Rect PXFrame2Filter::getInitRectOfScrollArea(gfx::Size) const { return {}; }

std::shared_ptr<PXTexture> PXFrame2Filter::generateMaskTexture(gfx::Size) { return nullptr; }

void PXFrame2Filter::drawOverlayTexture(PXRenderTarget&) {}

// Callers divide by the result, so a 0, a negative, an infinity or a NaN has to be replaced before
// it reaches a size or a source rectangle.
double PXFrame2Filter::positiveOrOne(double v) { return std::isfinite(v) && v > 0 ? v : 1.0; }

float PXFrame2Filter::floatParameter(std::string_view name, float fallback) const {
  const auto& c = *parameterValueContainer();
  return c.doesParameterExist(name) ? c.getFloatValueForParameter(name) : fallback;
}

bool PXFrame2Filter::isPreviewRender() const {
  return isPreview_ || PXIsRenderingPreviewOnThisThread();
}

// With "zoomScale" 3 and "initZoomScale" 1.5 the ratio is 2, and a canvas laid out 2000 wide is
// rendered 1000 wide at full size. A missing "zoomScale" returns early, so "initZoomScale" alone
// has no effect.
double PXFrame2Filter::zoomRatio() const {
  const auto& c = *parameterValueContainer();
  if (!c.doesParameterExist(kZoomScale)) return 1.0;
  const double zoom = positiveOrOne(c.getFloatValueForParameter(kZoomScale));
  const double init = positiveOrOne(floatParameter(kInitZoomScale, 1.0f));
  return zoom / init;
}

// Sides are compared as rounded to whole pixels. A canvas of 8192 x 4096 with a limit of 4096
// gives 0.5. A limit of 0 or less counts as no limit.
double PXFrame2Filter::canvasScaleToFit(gfx::Size canvas) {
  const double largest = std::max(std::floor(canvas.width + 0.5), std::floor(canvas.height + 0.5));
  const int maxSide = gl::Caps::maxTextureSize();
  if (maxSide <= 0 || !(largest > maxSide)) return 1.0;
  return maxSide / largest;
}

// Applies its limits one after another, each able only to lower the scale. A photo 1000 on its
// longer side has a bound of 4000, so a canvas 8000 long is drawn at 0.5 or less. An empty canvas
// divides by zero only in floating point, where the infinite quotient loses to the smaller scale.
// Both callers take a result of 0 as "leave the image alone".
double PXFrame2Filter::canvasScaleFor(gfx::Size canvas, gfx::Size photo) {
  const double largest = std::max(std::floor(canvas.width + 0.5), std::floor(canvas.height + 0.5));
  if (!std::isfinite(largest) || !std::isfinite(std::min(canvas.width, canvas.height))) return 0;
  const double bound = std::max(kMaxCanvasToPhoto * std::max(photo.width, photo.height), kMinCanvasBound);
  const double fit = canvasScaleToFit(canvas);
  double scale = largest > bound ? std::min(fit, bound / largest) : fit;
  // Never a picture the editor would refuse to open: a side of at most
  // kMaxImageSide and kMaxImagePixels in all, after each side is rounded
  // (up by half a pixel at most, which the quadratic allows for).
  scale = std::min(scale, gfx::kMaxImageSide / largest);
  // Solves (w * s + 0.5) * (h * s + 0.5) = most for its positive root s. With w = h = 100 and a
  // limit of 2500, b is 100 and c is -2499.75, so s = (10000 - 100) / 20000 = 0.495. The sides are
  // then 49.5, which round to 50 and give exactly 2500 pixels; a plain square root would leave no
  // room for the rounding.
  const double w = canvas.width, h = canvas.height, most = double(gfx::kMaxImagePixels);
  if (w * h * scale * scale > most) {
    const double b = 0.5 * (w + h), c = 0.25 - most;
    scale = std::min(scale, (std::sqrt(b * b - 4 * w * h * c) - b) / (2 * w * h));
  }
  return scale;
}

// In a view of 300 x 400, a canvas of 600 x 1200 is relatively taller and gets 400 / 1200, while
// one of 600 x 600 gets 300 / 600. Testing one side is enough, since the proportions decide which
// side meets the view first. A canvas that already fits is not enlarged.
double PXFrame2Filter::previewFitScale(double w, double h, gfx::Size view) {
  if (h / w > view.height / view.width && h > view.height) return view.height / h;
  if (w > view.width) return view.width / w;
  return 1.0;
}

gfx::Size PXFrame2Filter::sizeAtZoom(gfx::Size size) const {
  if (isPreviewRender()) return size;
  const double f = zoomRatio();
  return {size.width / f, size.height / f};
}

// The preview branches repeat the previewFitScale rule but set the limiting side to the view's own
// value, so it carries no rounding error. A change to the rule has to be made in both, or the
// photo area drifts from the canvas.
gfx::Size PXFrame2Filter::fittedCanvasSize(double w, double h) const {
  if (!isPreviewRender()) {
    const double f = zoomRatio();
    return {w / f, h / f};
  }
  const gfx::Size view = framePreviewViewSize();
  if (h / w > view.height / view.width && h > view.height) return {view.height * w / h, view.height};
  if (w > view.width) return {view.width, view.width * h / w};
  return {w, h};
}

// canvasW and canvasH are the unfitted canvas, the same values given to fittedCanvasSize. An
// already fitted canvas would give a scale of 1 and leave the photo too large for it.
gfx::Rect PXFrame2Filter::fittedPhotoArea(double x, double y, gfx::Size photo, double canvasW, double canvasH) const {
  if (!isPreviewRender()) {
    const double f = zoomRatio();
    return gfx::makeRect(x / f, y / f, photo.width / f, photo.height / f);
  }
  const double g = previewFitScale(canvasW, canvasH, framePreviewViewSize());
  return gfx::makeRect(x * g, y * g, g * photo.width, g * photo.height);
}

// Valid only after process has stored the original size and the canvas scale. It uses the stored
// size because the image's own texture may already have been replaced by the canvas.
gfx::Rect PXFrame2Filter::photoAreaOfCanvas() const {
  const gfx::Rect a = getInitRectOfScrollArea(originalImageSize_);
  const double s = canvasScale_;
  return gfx::makeRect(a.minX() * s, a.minY() * s, a.width() * s, a.height() * s);
}

// If a chain starts from a 1000 pixel photo and the first frame grows it to 4000, the second frame
// is still bounded by 4 * 1000 and not by 4 * 4000. A source as large as the input or larger is
// ignored.
gfx::Size PXFrame2Filter::boundingPhoto(gfx::Size input) {
  const std::optional<gfx::Size> source = PXChainSourceSizeOnThisThread();
  if (!source || std::max(source->width, source->height) >= std::max(input.width, input.height)) return input;
  return *source;
}

// Must use the same scale and bounding photo as process. A type outside the known range reports
// the input size, because process has no drawing branch for it.
gfx::Size PXFrame2Filter::imageSizeAfterProcess(gfx::Size size) const {
  const PXFrameType type = parameterValueContainer()->getIntValueForParameter(kFrameType);
  if (type < frameBlur || type > frameOverlayTexture) return size;
  const gfx::Size out = getSizeAfterFiltering(size);
  const double s = canvasScaleFor(out, boundingPhoto(size));
  if (s <= 0) return size;
  return {out.width * s, out.height * s};
}

void PXFrame2Filter::process(PXImageWrapper& image) {
  const gfx::Size size = image.getSize();
  setOriginalImageSize(size);
  gfx::Size out = getSizeAfterFiltering(size);
  canvasScale_ = canvasScaleFor(out, boundingPhoto(size));
  if (canvasScale_ <= 0) {
    fnd::log("frame: the canvas has no finite size; the image is left unchanged");
    // Puts back a usable scale, so that a later canvasScale() or photoAreaOfCanvas() does not
    // collapse everything to zero.
    canvasScale_ = 1;
    return;
  }
  if (canvasScale_ < 1) {
    const gfx::Size fitted{out.width * canvasScale_, out.height * canvasScale_};
    fnd::logf("frame: the canvas %.0f x %.0f is larger than the largest texture or the photo allows; drawn at %.0f x "
              "%.0f", out.width, out.height, fitted.width, fitted.height);
    out = fitted;
  }
  // The type is read from the parameter container; the value kept by setFrameType has no part in
  // this choice.
  const PXFrameType type = parameterValueContainer()->getIntValueForParameter(kFrameType);
  if (type == frameOverlayTexture) {
    processOverlayTextureFrame_outputImageSize(image, out);
    return;
  }
  // A transparent mask under a blur fill would cost a canvas-sized target
  // and a blur of the canvas, all to draw nothing.
  const std::shared_ptr<PXTexture> mask =
      type == frameBlur && maskIsTransparent() ? nullptr : generateMaskTexture(out);
  // Both mask-based types share one branch: they differ only in what generateMaskTexture produced.
  switch (type) {
    case frameBlur:
      processBlurFrame_mask_outputImageSize(image, mask, out);
      break;
    case frameSolidColor:
      processSolidColorFrame_mask_outputImageSize(image, mask, out);
      break;
    case framePattern:
    case frameMaskTexture:
      processPatternFrame_mask_outputImageSize(image, mask, out);
      break;
    default:
      break;
  }
}

void PXFrame2Filter::drawImage_renderTarget(PXImageWrapper& image, PXRenderTarget& target) {
  const std::shared_ptr<PXTexture> texture = image.getTexture();
  if (!texture) return;
  const double width = image.getWidth();
  const double zoom = positiveOrOne(floatParameter(kZoomScale, 1.0f));
  // k turns points of the scroll view into image pixels, and dividing by the zoom undoes the
  // magnification of the content. For an image 2000 wide shown at 500 points, with zoom 2 and
  // offset 100, k is 4 and the source starts at 100 * 4 / 2 = 200.
  const double k = width / positiveOrOne(floatParameter(kPreviewImageWidth, static_cast<float>(width)));
  const gfx::Rect area = getInitRectOfScrollArea(image.getSize());
  // At full size the subclass's area is expected to carry the zoom ratio already, so dividing by
  // the zoom again would show too small a part. In a preview the area is not zoomed: one 300 wide
  // at zoom 2 takes 150 pixels of the image.
  const double s = isPreviewRender() ? zoom : 1.0;
  const gfx::Rect source = gfx::makeRect(floatParameter(kContentOffsetX, 0) * k / zoom,
                                         floatParameter(kContentOffsetY, 0) * k / zoom, area.width() / s,
                                         area.height() / s);
  // Only the destination is scaled. A canvas shrunk to fit thus shows the same part of the photo,
  // just smaller.
  const double c = canvasScale_;
  const gfx::Rect destination = gfx::makeRect(area.minX() * c, area.minY() * c, area.width() * c, area.height() * c);
  target.drawTexture_srcRect_dstRect(*texture, source, destination);
}

// Has to run before the image is given the new texture, since the photo and its size are read from
// the image. On success the target stays current, ready for the fill.
std::shared_ptr<PXRenderTarget> PXFrame2Filter::targetWithPhoto(PXImageWrapper& image, gfx::Size size) {
  auto target = PXRenderTarget::initWithSize_internalFormat_format_type(size, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
  if (!target) return nullptr;
  target->setAsCurrentRenderTarget();
  drawImage_renderTarget(image, *target);
  return target;
}

// For an area at (10, 20) of 80 x 60 in a 100 x 100 canvas, the bands are 100 x 20 above and below
// and 10 x 60 at each side. They never overlap, so a blended mask is not applied twice in the
// corners. Clamping the far edges to at least the near ones keeps sizes from going negative when
// the area lies outside the canvas.
std::vector<gfx::Rect> PXFrame2Filter::bandsAround(const gfx::Rect& area, double w, double h) {
  const double x0 = std::clamp(area.minX(), 0.0, w), x1 = std::clamp(area.maxX(), x0, w);
  const double y0 = std::clamp(area.minY(), 0.0, h), y1 = std::clamp(area.maxY(), y0, h);
  std::vector<gfx::Rect> bands;
  for (const gfx::Rect& band : {gfx::makeRect(0, 0, w, y0), gfx::makeRect(0, y1, w, h - y1),
                                gfx::makeRect(0, y0, x0, y1 - y0), gfx::makeRect(x1, y0, w - x1, y1 - y0)}) {
    if (band.width() > 0 && band.height() > 0) bands.push_back(band);
  }
  return bands;
}

void PXFrame2Filter::drawMask(PXRenderTarget& target, const PXTexture& mask) {
  if (!maskIsClearOverPhotoArea()) {
    target.drawTexture(mask);
    return;
  }
  // The mask has the target's size, so each band maps onto itself. The
  // bands reach over the pixels the photo area covers only in part, where a
  // 2D mask has soft edges.
  const gfx::Rect area = photoAreaOfCanvas();
  // Rounds inwards to the pixels wholly inside the photo area: edges at 10.4 and 89.6 give 11 and
  // 89, so the partly covered pixels 10 and 89 still belong to the bands. An area narrower than a
  // pixel would give a negative size, hence the floor at 0.
  const double x0 = std::ceil(area.minX()), y0 = std::ceil(area.minY());
  const gfx::Rect whole = gfx::makeRect(x0, y0, std::max(0.0, std::floor(area.maxX()) - x0),
                                        std::max(0.0, std::floor(area.maxY()) - y0));
  for (const gfx::Rect& band : bandsAround(whole, mask.size().width, mask.size().height)) {
    target.drawTexture_srcRect_dstRect(mask, band, band);
  }
}

void PXFrame2Filter::processOverlayTextureFrame_outputImageSize(PXImageWrapper& image, gfx::Size size) {
  const auto target = targetWithPhoto(image, size);
  if (!target) return;
  drawOverlayTexture(*target);
  image.setTexture(target);
}

void PXFrame2Filter::processPatternFrame_mask_outputImageSize(PXImageWrapper& image,
                                                              const std::shared_ptr<PXTexture>& mask, gfx::Size size) {
  const auto target = targetWithPhoto(image, size);
  if (!target) return;
  if (mask) drawMask(*target, *mask);
  image.setTexture(target);
}

void PXFrame2Filter::processSolidColorFrame_mask_outputImageSize(PXImageWrapper& image,
                                                                 const std::shared_ptr<PXTexture>& mask,
                                                                 gfx::Size size) {
  const auto target = targetWithPhoto(image, size);
  if (!target) return;
  // A missing colour stays black. At most three components are copied, so a fourth is ignored and
  // the blend colour's alpha is always 1.
  float rgb[3] = {0, 0, 0};
  if (const auto color = parameterValueContainer()->getFloat32CArrayValueForParameter(kColor)) {
    std::copy_n(color->begin(), std::min<size_t>(color->size(), 3), rgb);
  }
  // Set after the photo is drawn and before the mask, so that the colour applies to the mask's
  // draw.
  target->setBlendMode(1);
  target->setBlendColor({rgb[0], rgb[1], rgb[2], 1.0f});
  if (mask) drawMask(*target, *mask);
  image.setTexture(target);
}

void PXFrame2Filter::processBlurFrame_mask_outputImageSize(PXImageWrapper& image,
                                                           const std::shared_ptr<PXTexture>& mask, gfx::Size size) {
  const auto target = targetWithPhoto(image, size);
  if (!target) return;
  // Handing over the target this early makes the sharp photo the result of every return below: no
  // mask, no program or no blur.
  image.setTexture(target);
  if (!mask) return;
  const GLuint program = filterPassProgram("base_alpha_blend_with_mask");
  if (program == 0) return;

  PXGaussianBlur2Filter gaussian;
  // The factor is 5/128, rounded to the nearest whole number: a width of 1024 gives a radius of
  // 40. The blur's look therefore keeps its proportion to the picture at any size.
  gaussian.setBlurRadius(static_cast<int32_t>(image.getWidth() * 0.0390625 + 0.5));
  const int32_t a = static_cast<int32_t>(target->size().width);
  const int32_t b = static_cast<int32_t>(target->size().height);
  // A quarter of each side means a sixteenth of the pixels to blur. The minimum of 1 matters for
  // sides under 4, which would otherwise become 0.
  const gfx::Size quarter{std::max(1.0, std::floor(a * 0.25)), std::max(1.0, std::floor(b * 0.25))};
  const std::shared_ptr<PXTexture> blurred = gaussian.blur_size(target, quarter);
  // A canvas too small to blur hands back the target itself, which cannot be
  // drawn over itself; the sharp photo is then the whole answer.
  if (!blurred || blurred == target) return;

  // The target already holds the sharp photo that the blend needs beneath it, so it must not be
  // cleared here.
  target->setAsCurrentRenderTargetWithoutClear();
  PXRenderTarget::useProgram(program);
  PXRenderTarget::bindSampler_texName_texture_texUnit(program, "tex0", *blurred, 0);
  PXRenderTarget::bindSampler_texName_texture_texUnit(program, "tex1", *mask, 1);
  // The program gives the blurred photo weighted by the mask (premultiplied);
  // "one, one minus source alpha" lays it over the sharp photo by that weight.
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  target->drawQuad_width_height(program, a, b);
  glDisable(GL_BLEND);
  glActiveTexture(GL_TEXTURE0);
  image.setTexture(target);
}

// Skips the base's rendering, which would otherwise work with the base's (0, 0) canvas.
void PXFrameNone::process(PXImageWrapper&) {}

namespace {

// The name has to match the one processBlurFrame_mask_outputImageSize looks up; if the program is
// not found there, the frame shows the sharp photo without a blur.
constexpr std::string_view kFrame2Programs[] = {"base_alpha_blend_with_mask"};

// Only the PXFrameNone entry names a class and a way to make it; the "frame2" entry carries the
// menu place and the program list.
constexpr PXFilterDescriptor kFrameFilters[] = {
    {.className = "PXFrameNone",
     .make = PXMakeFilter<PXFrameNone>},
    {.internalName = "frame2",
     .displayName = "Frame",
     .menu = {.group = "overlay", .position = 5, .ownPanel = true, .icon = "frame2"},
     .programs = kFrame2Programs},
};

}  // namespace

std::span<const PXFilterDescriptor> frameFilterDescriptors() { return kFrameFilters; }
