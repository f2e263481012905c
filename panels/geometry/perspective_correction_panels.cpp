/*
 * Shows a photo turned in perspective by the slider's angle, and turns the confirmed angle into a
 * filter. The preview keeps a depth, a turn matrix and a grid rectangle, which render only reads.
 * The depth is found when an image is laid out, while the matrix and grid are worked out again for
 * each new angle. The panel tells the preview its type before handing over the image, and on
 * confirm reads the grid ratios back, so the stored numbers belong to the grid on screen.
 */
#include "panels/geometry/perspective_correction_panels.h"

#include <cmath>

#include "controls/slider.h"
#include "engine/filter_parameter.h"
#include "engine/matrix.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/geometry/geometry_filters.h"
#include "platform/foundation/log.h"

// Explicit instantiation: the slider panel's members for this preview type are compiled here,
// where the preview class is complete.
template class PXAngleSliderPanelViewController<PXPerspectiveCorrectionPreviewView>;

// ---------------------------------------------------------------- perspective: preview

PXPerspectiveCorrectionPreviewView::PXPerspectiveCorrectionPreviewView(const gfx::Rect& frame)
    : PXGeometryPreviewView(frame), fovY_(static_cast<float>(PXPerspectiveCorrectionFilter::kFovY)) {
  // std::array leaves its floats unset, so the identity keeps the matrix defined until the first
  // layout calculates a turn.
  matrixIdentity(transformMatrix_.data());
}

PXPerspectiveCorrectionPreviewView::~PXPerspectiveCorrectionPreviewView() = default;

gfx::Size PXPerspectiveCorrectionPreviewView::renderTargetPixelSize() const {
  return {renderBufferWidth(), renderBufferHeight()};
}

void PXPerspectiveCorrectionPreviewView::setRotationRadians(double radians) {
  rotationRadians_ = radians;
  // With no image the angle is only kept; the next layoutForImage works it into the matrix and the
  // grid. With one, the depth stays as it is, since it depends on the image and target sizes and
  // not on the angle.
  if (!shownTexture()) return;
  calculateTransformAndGrid();
  redraw();
}

void PXPerspectiveCorrectionPreviewView::layoutForImage() {
  const gfx::Size image = shownImageSize();
  const gfx::Size target = renderTargetPixelSize();
  // The negated test also catches NaN sizes. An empty grid makes
  // ratioOfRenderTargetSizeToGridRectSize return false, which in turn makes slotFilterForConfirm
  // refuse.
  if (!(image.width > 0 && image.height > 0 && target.width > 0 && target.height > 0)) {
    gridRect_ = {};
    return;
  }
  // Must come before calculateTransformAndGrid, which passes this depth to both filter
  // calculations.
  imageZPosition_ = PXPerspectiveCorrectionFilter::calculateZOfImageSize_renderTargetSize_fovY(image, target, fovY_);
  calculateTransformAndGrid();
}

void PXPerspectiveCorrectionPreviewView::calculateTransformAndGrid() {
  const gfx::Size image = shownImageSize();
  const gfx::Size target = renderTargetPixelSize();
  PXPerspectiveCorrectionFilter::
      calculateTransformMatrixPerspectiveCorrectionType_rotationRadians_imageZPosition_imageSize_fovY_transformMatrix(
          perspectiveCorrectionType_, rotationRadians_, imageZPosition_, image, fovY_, transformMatrix_.data());
  // Reads the matrix written by the call above, so the two calls cannot change places.
  gridRect_ = PXPerspectiveCorrectionFilter::
      calculateGridRectPerspectiveCorrectionType_RotationRadians_imageZPosition_imageSize_renderTargetSize_fovY_transformMatrix(
          perspectiveCorrectionType_, rotationRadians_, imageZPosition_, image, target, fovY_,
          transformMatrix_.data());
}

bool PXPerspectiveCorrectionPreviewView::ratioOfRenderTargetSizeToGridRectSize(double& widthRatio,
                                                                             double& heightRatio) const {
  widthRatio = heightRatio = 0;
  const gfx::Size target = renderTargetPixelSize();
  if (!(gridRect_.size.width > 0 && gridRect_.size.height > 0)) return false;
  // For example, a 1000 x 800 target over an 800 x 640 grid gives 1.25 each way.
  widthRatio = target.width / gridRect_.size.width;
  heightRatio = target.height / gridRect_.size.height;
  return std::isfinite(widthRatio) && std::isfinite(heightRatio);
}

void PXPerspectiveCorrectionPreviewView::render(PXRenderTarget& target) {
  // The quad stands at its depth, then turns with the correction.
  float depth[16], turned[16];
  const float toDepth[3] = {0, 0, imageZPosition_};
  matrixTranslation(toDepth, depth);
  // The right-hand matrix acts first. With the operands swapped, the quad would turn before being
  // moved to its depth and land somewhere else.
  matrixMultiply(transformMatrix_.data(), depth, turned);
  // The grid goes on top, and only over a photo that was really drawn.
  if (drawShownImageInPerspective(target, fovY_, turned, nullptr)) drawGrid(gridRect_);
}

// ---------------------------------------------------------------- perspective: panels

PXPerspectiveCorrectionPanelViewController::PXPerspectiveCorrectionPanelViewController(PXPerspectiveCorrectionType type)
    : PXAngleSliderPanelViewController(type == 0 ? PXGeometrySlot::HorizontalPerspectiveCorrection
                                                 : PXGeometrySlot::VerticalPerspectiveCorrection),
      perspectiveCorrectionType_(type == 0 ? 0 : 1) {
  // Both directions share this preview controller, so the name is the same whatever the type. A
  // type other than 0 has already been stored as 1.
  setPreviewViewControllerClassName("PXPerspectiveCorrectionPreviewViewController");
}

PXPerspectiveCorrectionPanelViewController::~PXPerspectiveCorrectionPanelViewController() = default;

void PXPerspectiveCorrectionPanelViewController::viewWillAppear(bool) {
  showPanelGadget();
  useUIGLContext();
  auto input = geometryToolInput(slot());
  const auto preview = perspectivePreviewView();
  if (preview) {
    // The setter stores the type without recalculating, so it has to precede setImage, whose
    // layout reads it. Otherwise the horizontal panel would first be laid out with the view's
    // default of 1.
    preview->setPerspectiveCorrectionType(perspectiveCorrectionType_);
    preview->setImage(std::move(input));
  }
  takeStoredAngle(preview);
  updateConfirmButtonState();
}

// An image alone is not enough: the grid must also give usable ratios, the same condition
// slotFilterForConfirm applies. The ratios themselves are thrown away here.
bool PXPerspectiveCorrectionPanelViewController::isShowingImage() const {
  const auto preview = const_cast<PXPerspectiveCorrectionPanelViewController*>(this)->perspectivePreviewView();
  double w = 0, h = 0;
  return preview && preview->shownTexture() && preview->ratioOfRenderTargetSizeToGridRectSize(w, h);
}

std::shared_ptr<PXFilter> PXPerspectiveCorrectionPanelViewController::slotFilterForConfirm(bool& ok) {
  const auto preview = perspectivePreviewView();
  double widthRatio = 0, heightRatio = 0;
  // The guard also fills in the two ratios, so the numbers checked are the very ones stored below.
  ok = preview && preview->shownTexture() && preview->ratioOfRenderTargetSizeToGridRectSize(widthRatio, heightRatio);
  if (!ok) return nullptr;
  auto filter = std::make_shared<PXPerspectiveCorrectionFilter>();
  PXFilterParameterValueContainer& settings = *filter->parameterValueContainer();
  settings.setIntValue_forParameter(perspectiveCorrectionType_, "perspectiveCorrectionType");
  settings.setFloatValue_forParameter(static_cast<float>(rotationRadians_), "rotationRadians");
  settings.setFloatValue_forParameter(static_cast<float>(widthRatio), "widthRatioOfRenderTargetToGridRect");
  settings.setFloatValue_forParameter(static_cast<float>(heightRatio), "heightRatioOfRenderTargetToGridRect");
  return filter;
}
