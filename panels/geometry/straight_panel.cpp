/*
 * Turns a photo by a small slider angle and shows the upright rectangle that will remain. The
 * preview keeps two sizes: the photo's fitted display size, set at layout, and the grid's,
 * recalculated for each angle as well. The grid size comes from a temporary PXStraightFilter given
 * the current angle, the same kind of filter that confirm stores, so the preview needs no cropping
 * rule of its own. The panel takes up the stored angle before it sets the image.
 */
#include "panels/geometry/straight_panel.h"

#include <cmath>

#include "controls/slider.h"
#include "engine/filter_parameter.h"
#include "engine/matrix.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/geometry/geometry_filters.h"
#include "platform/foundation/log.h"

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
  // The fitted size comes first, since calculateGridRectSize takes its scale from it.
  displaySizeOfImage_ = displayFitSize(shownImageSize(), frame().size, screenScale());
  calculateGridRectSize();
}

void PXStraightPreviewView::calculateGridRectSize() {
  const gfx::Size image = shownImageSize();
  // Guards the division below, and leaves an empty grid when no image is there.
  if (!(image.width > 0)) {
    gridRectSize_ = {0, 0};
    return;
  }
  // Display pixels per image pixel. A 4000-pixel-wide photo shown 1000 wide gives 0.25, so a kept
  // area of 3600 x 2700 becomes a grid of 900 x 675.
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
  // Half the spare room goes on each side: a 900-wide grid in a 1200-wide buffer starts at 150.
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
  // Without a program neither the photo nor the grid is drawn.
  if (program == 0) return;
  const auto Dw = static_cast<float>(displaySizeOfImage_.width);
  const auto Dh = static_cast<float>(displaySizeOfImage_.height);
  // Corners in triangle strip order, row by row; going round the outline instead would make the
  // two triangles overlap and leave a gap.
  const float positions[8] = {-Dw / 2, -Dh / 2, Dw / 2, -Dh / 2, -Dw / 2, Dh / 2, Dw / 2, Dh / 2};
  const auto Rw = static_cast<float>(target.size().width);
  const auto Rh = static_cast<float>(target.size().height);
  // The origin at the view's centre, y downwards (the drawable's first row
  // is the top of the view): a positive angle turns the photo clockwise on
  // screen, as the filter turns it.
  float ortho[16], rotation[16], matrix[16];
  matrixOrtho(ortho, -Rw / 2, Rw / 2, -Rh / 2, Rh / 2, -1, 1);
  matrixRotationZ(rotation, static_cast<float>(rotationRadians_));
  // The turn acts first, in pixels, and the projection scales afterwards. The other way round, a
  // target that is not square would skew the photo.
  matrixMultiply(ortho, rotation, matrix);
  drawImageStrip(program, positions, matrix);
  // Drawn last and without the rotation, so the grid stays upright over the turned photo.
  drawGrid(gridRect());
}

template class PXAngleSliderPanelViewController<PXStraightPreviewView>;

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
  // Before setImage, so that the layout it brings already computes the grid for the stored angle.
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
  // Narrowed to float just as in calculateGridRectSize, so equal angles reach the preview's filter
  // and this one as the same number.
  filter->parameterValueContainer()->setFloatValue_forParameter(static_cast<float>(rotationRadians_),
                                                                "rotationRadians");
  return filter;
}
