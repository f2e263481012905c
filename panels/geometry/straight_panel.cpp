#include "panels/geometry/straight_panel.h"

#include <cmath>

#include "controls/slider.h"
#include "engine/filter_parameter.h"
#include "engine/matrix.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/geometry/geometry_filters.h"
#include "platform/foundation/log.h"

namespace {

// A stored angle read back, or 0 when it is missing or not a number.
double storedAngle(const PXFilter& filter) {
  const PXFilterParameterValue* value = filter.parameterValueContainer()->valueForParameter("rotationRadians");
  if (!value) return 0;
  const float angle = filter.parameterValueContainer()->getFloatValueForParameter("rotationRadians");
  return std::isfinite(angle) ? angle : 0;
}

}  // namespace

// ---------------------------------------------------------------- straighten: preview

PXStraightPreviewView::PXStraightPreviewView(const gfx::Rect& frame) : PXGeometryPreviewView(frame) {}
PXStraightPreviewView::~PXStraightPreviewView() = default;

void PXStraightPreviewView::setRotationRadians(double radians) {
  rotationRadians_ = radians;
  if (!shownTexture()) return;  // setImage computes the grid
  calculateGridRectSize();
  redraw();
}

void PXStraightPreviewView::layoutForImage() {
  displaySizeOfImage_ = displayFitSize(shownImageSize(), frame().size, screenScale());
  calculateGridRectSize();
}

void PXStraightPreviewView::calculateGridRectSize() {
  const gfx::Size image = shownImageSize();
  if (!(image.width > 0)) {
    gridRectSize_ = {0, 0};
    return;
  }
  const double k = displaySizeOfImage_.width / image.width;
  PXStraightFilter filter;
  filter.parameterValueContainer()->setFloatValue_forParameter(static_cast<float>(rotationRadians_),
                                                               "rotationRadians");
  const gfx::Size kept = filter.imageSizeAfterProcess(image);
  gridRectSize_ = {k * kept.width, k * kept.height};
}

gfx::Rect PXStraightPreviewView::gridRect() const {
  const double Rw = renderBufferWidth();
  const double Rh = renderBufferHeight();
  return gfx::makeRect((Rw - gridRectSize_.width) / 2, (Rh - gridRectSize_.height) / 2, gridRectSize_.width,
                       gridRectSize_.height);
}

void PXStraightPreviewView::render(PXRenderTarget& target) {
  const auto texture = shownTexture();
  if (!texture) {
    target.setAsCurrentRenderTarget();
    return;
  }
  const uint32_t program = beginImageDraw(target, *texture);
  if (program == 0) return;
  const auto Dw = static_cast<float>(displaySizeOfImage_.width);
  const auto Dh = static_cast<float>(displaySizeOfImage_.height);
  const float positions[8] = {-Dw / 2, -Dh / 2, Dw / 2, -Dh / 2, -Dw / 2, Dh / 2, Dw / 2, Dh / 2};
  const auto Rw = static_cast<float>(target.size().width);
  const auto Rh = static_cast<float>(target.size().height);
  // The origin at the view's centre, y downwards (the drawable's first row
  // is the top of the view): a positive angle turns the photo clockwise on
  // screen, as the filter turns it.
  float ortho[16], rotation[16], matrix[16];
  matrixOrtho(ortho, -Rw / 2, Rw / 2, -Rh / 2, Rh / 2, -1, 1);
  matrixRotationZ(rotation, static_cast<float>(rotationRadians_));
  matrixMultiply(ortho, rotation, matrix);
  drawImageStrip(program, positions, matrix);
  drawGrid(gridRect());
}

// ---------------------------------------------------------------- the angle slider

template <class PreviewView>
void PXAngleSliderPanelViewController<PreviewView>::loadView() {
  slider_ = makeGeometryAngleSlider();
  slider_->addTarget(std::static_pointer_cast<PXAngleSliderPanelViewController>(shared_from_this()),
                     &PXAngleSliderPanelViewController::sliderValueChangedAction, PXSliderActionEvents);
  setView(slider_);
}

template <class PreviewView>
void PXAngleSliderPanelViewController<PreviewView>::sliderValueChangedAction(ui::Control&) {
  rotationRadians_ = slider_->value();
  if (const auto preview = anglePreviewView()) preview->setRotationRadians(rotationRadians_);
}

template <class PreviewView>
void PXAngleSliderPanelViewController<PreviewView>::resetAction() {
  if (isConfirming()) return;
  rotationRadians_ = 0;
  if (slider_) slider_->setValue(0);
  if (const auto preview = anglePreviewView()) preview->setRotationRadians(0);
}

template <class PreviewView>
void PXAngleSliderPanelViewController<PreviewView>::takeStoredAngle(const std::shared_ptr<PreviewView>& preview) {
  if (const auto stored = geometrySlotFilter(slot())) {
    rotationRadians_ = storedAngle(*stored);
    if (preview) preview->setRotationRadians(rotationRadians_);
    if (slider_) slider_->setValue(rotationRadians_);
  }
}

template class PXAngleSliderPanelViewController<PXStraightPreviewView>;
template class PXAngleSliderPanelViewController<PXPerspectiveCorrectionPreviewView>;

// ---------------------------------------------------------------- straighten: panel

PXStraightPanelViewController::PXStraightPanelViewController()
    : PXAngleSliderPanelViewController(PXGeometrySlot::Straight) {
  setPreviewViewControllerClassName("PXStraightPreviewViewController");
}

PXStraightPanelViewController::~PXStraightPanelViewController() = default;

void PXStraightPanelViewController::viewWillAppear(bool) {
  showPanelGadget();
  useUIGLContext();
  auto input = geometryToolInput(PXGeometrySlot::Straight);
  const auto preview = straightPreviewView();
  takeStoredAngle(preview);
  if (preview) preview->setImage(std::move(input));
  updateConfirmButtonState();
}

bool PXStraightPanelViewController::isShowingImage() const {
  const auto preview = const_cast<PXStraightPanelViewController*>(this)->straightPreviewView();
  return preview && preview->shownTexture();
}

std::shared_ptr<PXFilter> PXStraightPanelViewController::slotFilterForConfirm(bool& ok) {
  ok = isShowingImage();
  if (!ok) return nullptr;
  auto filter = std::make_shared<PXStraightFilter>();
  filter->parameterValueContainer()->setFloatValue_forParameter(static_cast<float>(rotationRadians_),
                                                                "rotationRadians");
  return filter;
}

// ---------------------------------------------------------------- perspective: preview

PXPerspectiveCorrectionPreviewView::PXPerspectiveCorrectionPreviewView(const gfx::Rect& frame)
    : PXGeometryPreviewView(frame), fovY_(static_cast<float>(PXPerspectiveCorrectionFilter::kFovY)) {
  matrixIdentity(transformMatrix_.data());
}

PXPerspectiveCorrectionPreviewView::~PXPerspectiveCorrectionPreviewView() = default;

gfx::Size PXPerspectiveCorrectionPreviewView::renderTargetPixelSize() const {
  return {renderBufferWidth(), renderBufferHeight()};
}

void PXPerspectiveCorrectionPreviewView::setRotationRadians(double radians) {
  rotationRadians_ = radians;
  if (!shownTexture()) return;
  calculateTransformAndGrid();
  redraw();
}

void PXPerspectiveCorrectionPreviewView::layoutForImage() {
  const gfx::Size image = shownImageSize();
  const gfx::Size target = renderTargetPixelSize();
  if (!(image.width > 0 && image.height > 0 && target.width > 0 && target.height > 0)) {
    gridRect_ = {};
    return;
  }
  imageZPosition_ = PXPerspectiveCorrectionFilter::calculateZOfImageSize_renderTargetSize_fovY(image, target, fovY_);
  calculateTransformAndGrid();
}

void PXPerspectiveCorrectionPreviewView::calculateTransformAndGrid() {
  const gfx::Size image = shownImageSize();
  const gfx::Size target = renderTargetPixelSize();
  PXPerspectiveCorrectionFilter::
      calculateTransformMatrixPerspectiveCorrectionType_rotationRadians_imageZPosition_imageSize_fovY_transformMatrix(
          perspectiveCorrectionType_, rotationRadians_, imageZPosition_, image, fovY_, transformMatrix_.data());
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
  widthRatio = target.width / gridRect_.size.width;
  heightRatio = target.height / gridRect_.size.height;
  return std::isfinite(widthRatio) && std::isfinite(heightRatio);
}

void PXPerspectiveCorrectionPreviewView::render(PXRenderTarget& target) {
  // The quad stands at its depth, then turns with the correction.
  float depth[16], turned[16];
  const float toDepth[3] = {0, 0, imageZPosition_};
  matrixTranslation(toDepth, depth);
  matrixMultiply(transformMatrix_.data(), depth, turned);
  if (drawShownImageInPerspective(target, fovY_, turned, nullptr)) drawGrid(gridRect_);
}

// ---------------------------------------------------------------- perspective: panels

PXPerspectiveCorrectionPanelViewController::PXPerspectiveCorrectionPanelViewController(PXPerspectiveCorrectionType type)
    : PXAngleSliderPanelViewController(type == 0 ? PXGeometrySlot::HorizontalPerspectiveCorrection
                                                 : PXGeometrySlot::VerticalPerspectiveCorrection),
      perspectiveCorrectionType_(type == 0 ? 0 : 1) {
  setPreviewViewControllerClassName("PXPerspectiveCorrectionPreviewViewController");
}

PXPerspectiveCorrectionPanelViewController::~PXPerspectiveCorrectionPanelViewController() = default;

void PXPerspectiveCorrectionPanelViewController::viewWillAppear(bool) {
  showPanelGadget();
  useUIGLContext();
  auto input = geometryToolInput(slot());
  const auto preview = perspectivePreviewView();
  if (preview) {
    preview->setPerspectiveCorrectionType(perspectiveCorrectionType_);
    preview->setImage(std::move(input));
  }
  takeStoredAngle(preview);
  updateConfirmButtonState();
}

bool PXPerspectiveCorrectionPanelViewController::isShowingImage() const {
  const auto preview = const_cast<PXPerspectiveCorrectionPanelViewController*>(this)->perspectivePreviewView();
  double w = 0, h = 0;
  return preview && preview->shownTexture() && preview->ratioOfRenderTargetSizeToGridRectSize(w, h);
}

std::shared_ptr<PXFilter> PXPerspectiveCorrectionPanelViewController::slotFilterForConfirm(bool& ok) {
  const auto preview = perspectivePreviewView();
  double widthRatio = 0, heightRatio = 0;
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
