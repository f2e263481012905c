#pragma once
// The frame step ("frame2"): a frame around or over the photo, with the
// photo zoomed and panned inside it.
//
// PXFrame2Filter owns the rendering: the framed canvas's size and the photo
// area in it come from the subclass (getSizeAfterFiltering,
// getInitRectOfScrollArea), the visible part of the zoomed and panned photo
// is drawn into the photo area, and the rest of the canvas is filled by the
// step's "frameType": the photo blurred, one colour, a pattern or prepared
// mask texture (opaque where the frame is), or strip textures.
//
// Preview and full size: a render is a preview when isPreview is set or
// the edit stack is rendering at preview size. At full size the frame's
// sizes are divided by the zoom ratio f = "zoomScale" / "initZoomScale", so a
// zoomed-in photo is framed at its own resolution and copied 1:1.
//
// A "zoomScale", "initZoomScale" or "previewImageWidth" of 0 (or anything
// but a positive finite number) counts as 1; a missing "zoomScale" gives
// f = 1, missing offsets 0 and a missing "previewImageWidth" the image's own
// width. A canvas larger than the largest texture is drawn scaled down to
// fit, photo area and frame alike, instead of failing.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/filter.h"
#include "platform/graphics/geometry.h"

struct PXFilterDescriptor;
class PXImageWrapper;
class PXRenderTarget;
class PXTexture;

using PXFrameType = int32_t;
inline constexpr PXFrameType frameBlur = 0;
inline constexpr PXFrameType frameSolidColor = 1;
inline constexpr PXFrameType framePattern = 2;
inline constexpr PXFrameType frameMaskTexture = 3;
inline constexpr PXFrameType frameOverlayTexture = 4;

class PXFrame2Filter : public PXFilter {
 public:
  static constexpr std::string_view kFrameType = "frameType";
  static constexpr std::string_view kZoomScale = "zoomScale";
  static constexpr std::string_view kInitZoomScale = "initZoomScale";
  static constexpr std::string_view kContentOffsetX = "contentOffsetX";
  static constexpr std::string_view kContentOffsetY = "contentOffsetY";
  static constexpr std::string_view kPreviewImageWidth = "previewImageWidth";
  static constexpr std::string_view kFactor = "factor";
  // The frame panel's palette choices, by row, read back on a re-edit.
  static constexpr std::string_view kSolidColorIndex = "solidColorIndex";
  static constexpr std::string_view kPatternNameIndex = "patternNameIndex";
  static constexpr std::string_view kPatternColorIndex = "patternColorIndex";
  static constexpr std::string_view kColor = "color";
  static constexpr std::string_view kBlurRadius = "blurRadius";

  PXFrame2Filter();

  // The framed canvas for an input of that size; (0, 0) in the base.
  virtual gfx::Size getSizeAfterFiltering(gfx::Size size) const;
  // Where the photo sits in that canvas (also the panel's first scroll
  // area); the zero rectangle in the base.
  virtual gfx::Rect getInitRectOfScrollArea(gfx::Size size) const;
  // Opaque where the frame is, transparent where the photo shows, at the
  // canvas size; nullptr in the base (nothing is drawn over the photo).
  virtual std::shared_ptr<PXTexture> generateMaskTexture(gfx::Size size);
  // True when the mask generateMaskTexture draws is transparent everywhere:
  // a blur fill, which lays the blurred photo over the canvas by the mask's
  // alpha, then leaves the canvas as it is and is neither drawn nor blurred.
  virtual bool maskIsTransparent() const { return false; }
  // Draws the strips of a frame of type 4 over the target; nothing in the base.
  virtual void drawOverlayTexture(PXRenderTarget& target);
  // The decorations the panel offers for this frame; empty in the base.
  virtual std::vector<std::string_view> getFrameDecorationNameArray() const { return {}; }
  virtual bool needSlider() const { return true; }

  // The visible part of the image into the photo area of the target.
  void drawImage_renderTarget(PXImageWrapper& image, PXRenderTarget& target);
  void processBlurFrame_mask_outputImageSize(PXImageWrapper& image, const std::shared_ptr<PXTexture>& mask,
                                             gfx::Size size);
  void processSolidColorFrame_mask_outputImageSize(PXImageWrapper& image, const std::shared_ptr<PXTexture>& mask,
                                                   gfx::Size size);
  void processPatternFrame_mask_outputImageSize(PXImageWrapper& image, const std::shared_ptr<PXTexture>& mask,
                                                gfx::Size size);
  void processOverlayTextureFrame_outputImageSize(PXImageWrapper& image, gfx::Size size);

  void process(PXImageWrapper& image) override;
  gfx::Size imageSizeAfterProcess(gfx::Size size) const override;

  bool isPreview() const { return isPreview_; }
  void setIsPreview(bool v) { isPreview_ = v; }
  gfx::Size originalImageSize() const { return originalImageSize_; }
  void setOriginalImageSize(gfx::Size v) { originalImageSize_ = v; }
  PXFrameType frameType() const { return frameType_; }
  void setFrameType(PXFrameType v) { frameType_ = v; }

  // A preview render: isPreview, or the edit stack rendering at preview size
  // on this thread.
  bool isPreviewRender() const;
  // f at full size; 1 without "zoomScale".
  double zoomRatio() const;

  // What a canvas of that size is drawn at: 1, or less when a side is over
  // the largest texture.
  static double canvasScaleToFit(gfx::Size canvas);
  // The same, and less when the canvas's longer side is over
  // kMaxCanvasToPhoto times the photo's (at least kMinCanvasBound): no
  // stored zoom makes a canvas the photo does not fill; and less when the
  // canvas is larger than a photo the editor opens (gfx::imageSizeAllowed),
  // so the whole canvas is drawn smaller, frame and photo alike, as a
  // preview shows it; 0 for a canvas of no finite size.
  static constexpr double kMaxCanvasToPhoto = 4;
  static constexpr double kMinCanvasBound = 256;
  static double canvasScaleFor(gfx::Size canvas, gfx::Size photo);
  // The photo a canvas made of `input` is bounded against: inside a chain,
  // the smaller of the input and the picture the chain started from, so
  // frames one after another cannot each grow the picture anew.
  static gfx::Size boundingPhoto(gfx::Size input);
  // The scale that fits a canvas of w x h into the frame preview view of
  // pw x ph: ph / h when it is relatively taller than the view and taller
  // than it, else pw / w when it is wider than the view, else 1.
  static double previewFitScale(double w, double h, gfx::Size view);

 protected:
  // A canvas of that size as rendered: itself in a preview, divided by the
  // zoom ratio at full size.
  gfx::Size sizeAtZoom(gfx::Size size) const;
  // A canvas of w x h around the photo as rendered: divided by the zoom
  // ratio at full size, fitted into the frame preview view in a preview
  // (the previewFitScale rule).
  gfx::Size fittedCanvasSize(double w, double h) const;
  // Where a photo of that size sits at (x, y) in a canvas of canvasW x
  // canvasH, both rendered as fittedCanvasSize renders the canvas.
  gfx::Rect fittedPhotoArea(double x, double y, gfx::Size photo, double canvasW, double canvasH) const;

  // The photo area of the canvas being drawn: getInitRectOfScrollArea of the
  // original size, scaled with the canvas when it had to be shrunk to fit.
  gfx::Rect photoAreaOfCanvas() const;
  double canvasScale() const { return canvasScale_; }
  // True for frames whose mask is transparent all over the photo area: its
  // fills then need drawing only in the bands around it.
  virtual bool maskIsClearOverPhotoArea() const { return false; }
  // The parts of a w x h canvas around the rectangle (above, below, left,
  // right), the empty ones left out.
  static std::vector<gfx::Rect> bandsAround(const gfx::Rect& area, double w, double h);

  // A float of the container, or `fallback` when it is missing.
  float floatParameter(std::string_view name, float fallback) const;
  // A value that must be a positive finite number: anything else counts as 1.
  static double positiveOrOne(double v);

 private:
  // A new RGBA target of the canvas size with the photo drawn in its photo
  // area; nullptr when it cannot be made.
  std::shared_ptr<PXRenderTarget> targetWithPhoto(PXImageWrapper& image, gfx::Size size);
  // The mask over the target in the target's blend mode and colour.
  void drawMask(PXRenderTarget& target, const PXTexture& mask);

  bool isPreview_ = false;
  PXFrameType frameType_ = 0;
  gfx::Size originalImageSize_;
  double canvasScale_ = 1;
};

// The "no frame" entry: the image passes unchanged.
class PXFrameNone : public PXFrame2Filter {
  PX_FILTER_CLASS(PXFrameNone)

 public:
  PXFrameNone() = default;
  void process(PXImageWrapper& image) override;
  gfx::Size imageSizeAfterProcess(gfx::Size size) const override { return size; }
};

std::span<const PXFilterDescriptor> frameFilterDescriptors();
