/*
 * Turns and mirrors a photo, animates each change and stores the result as a filter. A button
 * first goes through press, which updates the panel's matrix at once, and then to the matching
 * preview method, which sets a target matrix and starts a display link. Each tick draws a pose
 * between the committed matrix and the target, and the last tick commits the target. Refusing
 * presses while an animation runs keeps the panel's matrix and the preview's in step. Confirm
 * stores both matrices with the rotation count, and viewWillAppear reads all three back before it
 * sets the image.
 */
#include "panels/geometry/rotate2_panel.h"

#include <cmath>
#include <numbers>

#include "controls/action_bar.h"
#include "controls/easing.h"
#include "engine/filter_parameter.h"
#include "engine/matrix.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/geometry/geometry_filters.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/ui/display_link.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

PXMatrix4 identity() {
  PXMatrix4 m;
  matrixIdentity(m.data());
  return m;
}
PXMatrix4 rotationX(float a) {
  PXMatrix4 m;
  matrixRotationX(m.data(), a);
  return m;
}
PXMatrix4 rotationY(float a) {
  PXMatrix4 m;
  matrixRotationY(m.data(), a);
  return m;
}
PXMatrix4 rotationZ(float a) {
  PXMatrix4 m;
  matrixRotationZ(m.data(), a);
  return m;
}
PXMatrix4 translationZ(float z) {
  const float v[3] = {0, 0, z};
  PXMatrix4 m;
  matrixTranslation(v, m.data());
  return m;
}
// In a * b the turn b acts first, so a new turn is multiplied on from the left.
PXMatrix4 operator*(const PXMatrix4& a, const PXMatrix4& b) {
  PXMatrix4 m;
  matrixMultiply(a.data(), b.data(), m.data());
  return m;
}

}  // namespace

// ---------------------------------------------------------------- preview view

PXRotate2PreviewView::PXRotate2PreviewView(const gfx::Rect& frame)
    : PXGeometryPreviewView(frame),
      transformMatrix_(identity()),
      targetTransformMatrix_(identity()),
      displayTransformMatrix_(identity()),
      easing_(PXEasingFunction::initWithEasingFunctionType(7)) {}

// The link's callback holds the view only weakly; ending the link here spares it a further tick to
// find the view gone.
PXRotate2PreviewView::~PXRotate2PreviewView() {
  if (link_) link_->invalidate();
}

// The target matrix is left alone, because startRotation sets it before a tick reads it. The depth
// does not follow either: calculateZ goes by the rotation count and not by the matrix, so a caller
// restoring a turned photo must set the count as well.
void PXRotate2PreviewView::setTransformMatrix(const PXMatrix4& matrix) {
  transformMatrix_ = matrix;
  displayTransformMatrix_ = matrix;
}

void PXRotate2PreviewView::layoutForImage() { imageZPosition_ = calculateZ(); }

float PXRotate2PreviewView::calculateZ() const {
  gfx::Size image = shownImageSize();
  // An odd number of quarter turns swaps the sides. Right turns count downwards, and -1 % 2 is -1
  // in C++, so the test is against 0 and not against 1.
  if (rotationCountAroundZAxis_ % 2 != 0) image = {image.height, image.width};
  const double W = frame().size.width;
  const double H = frame().size.height;
  // Without sizes there is nothing to fit; -1 is a plain depth in front of the eye and avoids a
  // division by zero.
  if (!(image.width > 0 && image.height > 0 && W > 0 && H > 0)) return -1;
  const double a = W / H;
  const double s = screenScale();
  const double t = std::tan(double(fovY_) / 2);
  double zFit, zPixel;
  // The side that runs out of room first sets the depth. A view of wider shape than the image has
  // width to spare, so the height decides; otherwise the width does.
  if (a > image.width / image.height) {
    zFit = -(image.height / 2) / t;
    zPixel = -(s * H / 2) / t;
  } else {
    // Half the view's width at unit depth is a x tan(f/2), as the projection
    // has it; the tangent of a x f/2 would miss one pixel per pixel.
    const double tx = a * t;
    zFit = -(image.width / 2) / tx;
    zPixel = -(s * W / 2) / tx;
  }
  // Depths are negative, so the minimum is the farther one. In a view 400 points wide at scale 2,
  // where the width limits, a 3000-pixel image gets -1500/tx and fills the view. A 300-pixel image
  // would fit at -150/tx but is held back at -400/tx, where it covers 300 of the 800 device
  // pixels.
  return static_cast<float>(std::min(zFit, zPixel));
}

void PXRotate2PreviewView::rotateOriginal() {
  // The link goes first, so that no later tick draws over the reset state.
  if (link_) link_->invalidate();
  link_.reset();
  transformMatrix_ = targetTransformMatrix_ = displayTransformMatrix_ = identity();
  animationType_ = kNone;
  isAnimating_ = false;
  fovY_ = kRestFovY;
  rotationCountAroundZAxis_ = 0;
  // calculateZ reads both the field of view and the count, so it runs after they are reset.
  imageZPosition_ = calculateZ();
  redraw();
}

void PXRotate2PreviewView::rotateLeft90() {
  animationType_ = kLeft90;
  // The count changes before startRotation, which uses it to find the depth the turned photo will
  // need. It is not wrapped: four left turns leave 4, which is even and so swaps no sides.
  ++rotationCountAroundZAxis_;
  startRotation(kPi / 2);
}

void PXRotate2PreviewView::rotateRight90() {
  animationType_ = kRight90;
  --rotationCountAroundZAxis_;
  startRotation(-kPi / 2);
}

// Half a turn about the vertical axis shows the quad from behind, which is the mirror image. The
// sides keep their places, so the count stays.
void PXRotate2PreviewView::flipHorizontal() {
  animationType_ = kFlipHorizontal;
  startRotation(kPi);
}

void PXRotate2PreviewView::flipVertical() {
  animationType_ = kFlipVertical;
  startRotation(kPi);
}

void PXRotate2PreviewView::startRotation(float angle) {
  isAnimating_ = true;
  PXMatrix4 R;
  if (animationType_ == kLeft90 || animationType_ == kRight90) {
    R = rotationZ(angle);
    targetZ_ = calculateZ();  // the count has changed: the turned image fits
    deltaZ_ = targetZ_ - imageZPosition_;
  } else if (animationType_ == kFlipHorizontal) {
    R = rotationY(kPi);
  } else {
    R = rotationX(kPi);
  }
  // transformMatrix_ stays at the starting pose until the last tick. Each tick multiplies its
  // partial turn onto that pose, so rounding does not build up from frame to frame.
  targetTransformMatrix_ = R * transformMatrix_;
  deltaRotation_ = angle;
  animationStartDate_ = dispatch::nowSeconds();
  if (link_) link_->invalidate();
  // The ticks hold the view weakly: a view that has gone stops its link.
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  link_ = ui::DisplayLink::create([weak](ui::DisplayLink& link) {
    auto self = std::static_pointer_cast<PXRotate2PreviewView>(weak.lock());
    if (!self) {
      link.invalidate();
      return;
    }
    self->animatingRotation();
  });
}

void PXRotate2PreviewView::animatingRotation() {
  // Drops a tick that arrives after the end, which also keeps the end callback from running twice.
  if (!isAnimating_) return;
  // Progress by the clock, so the animation lasts as long however slow each tick.
  const double t = std::min(1.0, (dispatch::nowSeconds() - animationStartDate_) / kAnimationDuration);
  const auto e = static_cast<float>(easing_ ? easing_->evaluateAt(t) : t);
  PXMatrix4 R;
  if (animationType_ == kLeft90 || animationType_ == kRight90) {
    R = rotationZ(e * deltaRotation_);
    // deltaZ_ is the whole change in depth. Going from -100 to -150 it is -50, so e = 0 gives -150
    // + 50 = -100 and e = 1 gives -150.
    imageZPosition_ = targetZ_ - (1 - e) * deltaZ_;
  } else {
    R = animationType_ == kFlipHorizontal ? rotationY(e * deltaRotation_) : rotationX(e * deltaRotation_);
    // q runs from -1 to 1, so the widening is 0 at both ends and full halfway. At t = 0.25, q is
    // -0.5 and 1 - 0.0625 = 0.9375 of it applies; at t = 0.5 the field of view peaks at pi/10 +
    // pi/40 = pi/8. This uses the plain t, while the turn uses the eased e.
    const double q = 2 * t - 1;
    fovY_ = static_cast<float>((1 - q * q * q * q) * kFovWidening + kRestFovY);
    // A wider field of view needs a nearer quad. Fitting the depth again keeps the photo's size
    // steady, so only the perspective gets stronger during the flip.
    imageZPosition_ = calculateZ();
  }
  displayTransformMatrix_ = R * transformMatrix_;
  if (t >= 1) {
    // Takes the target computed at the start, so the final pose does not hang on the easing
    // function returning exactly 1.
    transformMatrix_ = displayTransformMatrix_ = targetTransformMatrix_;
    animationType_ = kNone;
    isAnimating_ = false;
    fovY_ = kRestFovY;
    imageZPosition_ = calculateZ();
    if (link_) link_->invalidate();
    link_.reset();
  }
  redraw();
  // Called last, when isAnimating_ is already false and the matrix is committed, because the
  // panel's callback checks again whether it can confirm.
  if (!isAnimating_ && animationDidEnd_) animationDidEnd_();
}

void PXRotate2PreviewView::render(PXRenderTarget& target) {
  // The quad turns about its own centre, then stands at its depth.
  drawShownImageInPerspective(target, fovY_, translationZ(imageZPosition_).data(), displayTransformMatrix_.data());
}

// ---------------------------------------------------------------- panel

PXRotate2PanelViewController::PXRotate2PanelViewController()
    : PXGeometryPanelViewController(PXGeometrySlot::Rotate), transformMatrix_(identity()) {
  setPreviewViewControllerClassName("PXRotate2PreviewViewController");
}

PXRotate2PanelViewController::~PXRotate2PanelViewController() = default;

void PXRotate2PanelViewController::loadView() {
  auto bar = PXActionBar::initWithFrame(gfx::makeRect(0, 0, ui::mainScreen().size.width, 60));
  bar->setBackgroundColor(gfx::Color::rgb(0.15, 0.15, 0.15, 0.7));
  bar->setButtonDimension({44, 40});
  const auto self = std::static_pointer_cast<PXRotate2PanelViewController>(shared_from_this());
  struct Item {
    const char* name;
    const char* label;
    void (PXRotate2PanelViewController::*action)(PXActionBarItem&);
  };
  // The table is built once, so it holds untranslated labels; localizedString is applied each time
  // the bar is made.
  static const Item items[] = {
      {"none_mini", "Original", &PXRotate2PanelViewController::rotateOriginal},
      {"left90", "Left 90", &PXRotate2PanelViewController::rotateLeft90},
      {"right90", "Right 90", &PXRotate2PanelViewController::rotateRight90},
      {"fliph", "Flip H", &PXRotate2PanelViewController::flipHorizontal},
      {"flipv", "Flip V", &PXRotate2PanelViewController::flipVertical},
  };
  for (const Item& item : items) {
    bar->addButtonItemInternalName_displayName_action_target(item.name, fnd::localizedString(item.label), item.action,
                                                             self);
  }
  setView(bar);
}

std::shared_ptr<PXActionBar> PXRotate2PanelViewController::actionBar() {
  return isViewLoaded() ? std::dynamic_pointer_cast<PXActionBar>(view()) : nullptr;
}

void PXRotate2PanelViewController::viewWillAppear(bool) {
  showPanelGadget();
  useUIGLContext();
  auto input = geometryToolInput(PXGeometrySlot::Rotate);
  const auto preview = rotatePreviewView();
  if (preview) {
    // The preview keeps this callback, so a weak reference stops it from holding the panel alive.
    std::weak_ptr<ui::Responder> weak = weak_from_this();
    preview->setAnimationDidEnd([weak] {
      if (auto self = std::static_pointer_cast<PXPanelViewController>(weak.lock())) self->updateConfirmButtonState();
    });
  }
  if (const auto stored = geometrySlotFilter(PXGeometrySlot::Rotate)) {
    const PXFilterParameterValueContainer& settings = *stored->parameterValueContainer();
    const auto filterMatrix = settings.getFloat32CArrayValueForParameter("transformMatrix");
    const auto previewMatrix = settings.getFloat32CArrayValueForParameter("previewTransformMatrix");
    // Both matrices must be readable or neither is used; taking just one would leave the stored
    // turns and the picture on screen disagreeing.
    if (filterMatrix && filterMatrix->size() >= 16 && previewMatrix && previewMatrix->size() >= 16) {
      std::copy_n(filterMatrix->begin(), 16, transformMatrix_.begin());
      if (preview) {
        PXMatrix4 shown;
        std::copy_n(previewMatrix->begin(), 16, shown.begin());
        preview->setTransformMatrix(shown);
        preview->setRotationCountAroundZAxis(settings.getIntValueForParameter("rotationCount"));
      }
    } else {
      fnd::log("PXRotate2PanelViewController: the rotate slot holds no readable matrices; starting from none");
    }
  }
  // Comes after the stored count is restored, because the layout fits the depth with sides swapped
  // according to that count.
  if (preview) preview->setImage(std::move(input));
  updateConfirmButtonState();
}

// On true the panel's matrix has already changed, so the caller must go on to the matching preview
// method. A null turn means back to the identity. True also guarantees a preview, which is why
// callers use it without a check.
bool PXRotate2PanelViewController::press(const PXMatrix4* turn) {
  const auto preview = rotatePreviewView();
  if (!preview || preview->isAnimating() || isConfirming() || isClosed()) return false;
  transformMatrix_ = turn ? *turn * transformMatrix_ : identity();
  return true;
}

void PXRotate2PanelViewController::rotateOriginal(PXActionBarItem&) {
  // No animation starts here, so readiness to confirm does not change and no button update
  // follows.
  if (press(nullptr)) rotatePreviewView()->rotateOriginal();
}

void PXRotate2PanelViewController::rotateLeft90(PXActionBarItem&) {
  // One left press gives this matrix -pi/2 while the preview turns by +pi/2 and counts +1.
  const PXMatrix4 turn = rotationZ(-kPi / 2);
  if (!press(&turn)) return;
  rotatePreviewView()->rotateLeft90();
  // The preview is now animating, so isReadyToConfirm answers false; the end callback asks again
  // once the turn is done.
  updateConfirmButtonState();
}

void PXRotate2PanelViewController::rotateRight90(PXActionBarItem&) {
  const PXMatrix4 turn = rotationZ(kPi / 2);
  if (!press(&turn)) return;
  rotatePreviewView()->rotateRight90();
  updateConfirmButtonState();
}

void PXRotate2PanelViewController::flipHorizontal(PXActionBarItem&) {
  // Half a turn comes out the same in either direction, so unlike the quarter turns it needs no
  // opposite sign in the preview.
  const PXMatrix4 turn = rotationY(kPi);
  if (!press(&turn)) return;
  rotatePreviewView()->flipHorizontal();
  updateConfirmButtonState();
}

void PXRotate2PanelViewController::flipVertical(PXActionBarItem&) {
  const PXMatrix4 turn = rotationX(kPi);
  if (!press(&turn)) return;
  rotatePreviewView()->flipVertical();
  updateConfirmButtonState();
}

void PXRotate2PanelViewController::resetAction() {
  if (press(nullptr)) rotatePreviewView()->rotateOriginal();
}

bool PXRotate2PanelViewController::isReadyToConfirm() const {
  const auto preview = const_cast<PXRotate2PanelViewController*>(this)->rotatePreviewView();
  // With no preview nothing can be in mid-turn, so the answer is true; isShowingImage deals with
  // the missing preview.
  return !preview || !preview->isAnimating();
}

bool PXRotate2PanelViewController::isShowingImage() const {
  const auto preview = const_cast<PXRotate2PanelViewController*>(this)->rotatePreviewView();
  return preview && preview->shownTexture();
}

std::shared_ptr<PXFilter> PXRotate2PanelViewController::slotFilterForConfirm(bool& ok) {
  const auto preview = rotatePreviewView();
  ok = preview && preview->shownTexture();
  if (!ok) return nullptr;
  auto filter = std::make_shared<PXRotateFilter>();
  PXFilterParameterValueContainer& settings = *filter->parameterValueContainer();
  settings.setFloat32CArrayValue_count_forParameter(transformMatrix_.data(), 16, "transformMatrix");
  // This is the committed matrix, which lags behind the panel's until an animation ends. The two
  // agree only when isReadyToConfirm holds.
  settings.setFloat32CArrayValue_count_forParameter(preview->getTransformMatrix().data(), 16,
                                                   "previewTransformMatrix");
  // Stored because the preview does not work the count out from the matrix, yet needs it to fit a
  // turned photo on return.
  settings.setIntValue_forParameter(preview->getRotationCountAroundZAxis(), "rotationCount");
  return filter;
}
