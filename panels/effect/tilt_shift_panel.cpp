/*
 * Lets the user place a blur zone on the photo with touches, sliders and segments, and renders the
 * tilt-shift from it. The preview view draws the image and the guide and keeps the zone in image
 * pixels, while the panel keeps it as fractions. A touch changes the pixels,
 * updateTiltShiftFilterData turns them into fractions, and the panel's valueChanged copies those
 * and asks for a render. Slider and segment changes go the other way, from the panel's fields to
 * the preview. The preview needs its image before sizes and anchor are set, since the conversion
 * uses the image size.
 */
#include "panels/effect/tilt_shift_panel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "controls/parameter_slider.h"
#include "controls/slider.h"
#include "engine/core_data_manager.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/effect/tilt_shift.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/ui/image_named.h"
#include "platform/ui/screen.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/touch.h"
#include "shell/panel_gadget.h"

namespace {

using TS = PXTiltShiftFilter;
using Self = PXTiltShiftPanelViewController;

const gfx::Color kSegmentTint = gfx::Color::rgb(0.17255, 0.79608, 1.0);
constexpr float kEpsilon = 0.000001f;

gfx::Point midpoint(gfx::Point a, gfx::Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

}  // namespace

// Gives the turn from direction (a, b) to direction (c, d) in radians, from 0 up to but not
// including a full turn. Both must be unit vectors. The dot product gives an angle of 0 to pi, and
// the sign of the cross product tells which way it goes: from (1, 0) to (0, 1) the cross is 1 and
// the result pi / 2; from (1, 0) to (0, -1) it is -1 and the result 2 pi - pi / 2 = 3 pi / 2.
float angleBetweenDirections(float a, float b, float c, float d) {
  const float dot = a * c + b * d;
  // A dot this close to 1 counts as no turn, which covers angles up to about 0.0014 radians. Near
  // -1 the cross product is almost 0 and its sign says little, so exactly pi is returned.
  if (std::fabs(dot - 1.0f) <= kEpsilon) return 0;
  if (std::fabs(dot + 1.0f) <= kEpsilon) return std::numbers::pi_v<float>;
  // Rounding can leave a dot of unit vectors a hair outside [-1, 1].
  const float theta = std::acos(std::clamp(dot, -1.0f, 1.0f));
  return a * d - b * c < 0 ? 2 * std::numbers::pi_v<float> - theta : theta;
}

// ---------------------------------------------------------------- preview view

PXTiltShift2PreviewView::PXTiltShift2PreviewView(const gfx::Rect& frame) : PXGLPreviewView(frame) {}

PXTiltShift2PreviewView::~PXTiltShift2PreviewView() {
  if (guideLineHideTimer_) guideLineHideTimer_->invalidate();
}

// Needs a view already owned by a shared_ptr, because shared_from_this is used; it cannot run from
// the constructor. The view becomes its own render delegate, which is how render below comes to be
// called.
bool PXTiltShift2PreviewView::setUpView() {
  if (!PXGLPreviewView::setUpView()) return false;
  setMultipleTouchEnabled(true);
  setRenderDelegate(std::dynamic_pointer_cast<PXTiltShift2PreviewView>(shared_from_this()));
  return true;
}

// A size of zero stands for no image. Code that divides by the size checks for it first.
gfx::Size PXTiltShift2PreviewView::imageSize() const {
  return imageWrapper_ ? imageWrapper_->getSize() : gfx::Size{0, 0};
}

gfx::Point PXTiltShift2PreviewView::imageOrigin() const {
  // Where the base draws the image 1:1: centred, on a whole pixel.
  const gfx::Size image = imageSize();
  // Bounds are in points and the image in pixels, so the bounds are scaled first. With bounds 320
  // wide at scale 2 and an image 601 wide, (640 - 601) / 2 = 19.5 becomes 19.
  const double s = screenScale();
  return {std::floor((s * bounds().width() - image.width) / 2), std::floor((s * bounds().height() - image.height) / 2)};
}

// The anchor and both sizes keep their old values here. The panel's viewDidAppear sets them again
// after it has given the view an image.
void PXTiltShift2PreviewView::reset() {
  imageWrapper_.reset();
  tiltShiftMode_ = PXTiltShiftModeNone;
  rotate_ = 0;
  drawLineFlag_ = false;
  if (guideLineHideTimer_) guideLineHideTimer_->invalidate();
  guideLineHideTimer_.reset();
}

// Turns a fraction of the image width into pixels: 0.25 of an 800-pixel image is 200. Without an
// image the result is 0, so the value has to be set again once an image is there.
void PXTiltShift2PreviewView::setTransitionAreaSize(double fraction) {
  transitionAreaSizeInternal_ = fraction * imageSize().width;
}

void PXTiltShift2PreviewView::setClearAreaSize(double fraction) {
  clearAreaSize_ = fraction;
  clearAreaSizeInternal_ = static_cast<float>(fraction * imageSize().width);
}

void PXTiltShift2PreviewView::setAnchorPoint(gfx::Point fraction) {
  anchorPoint_ = fraction;
  const gfx::Size size = imageSize();
  anchorPointInternal_ = {fraction.x * size.width, fraction.y * size.height};
}

// Turns the pixel state that touches change back into fractions and tells the panel. The clear
// area is divided by the width, as setClearAreaSize multiplies by it. Without an image the old
// fractions stay, and the delegate is still called.
void PXTiltShift2PreviewView::updateTiltShiftFilterData(bool render) {
  const gfx::Size size = imageSize();
  if (size.width > 0 && size.height > 0) {
    anchorPoint_ = {anchorPointInternal_.x / size.width, anchorPointInternal_.y / size.height};
    clearAreaSize_ = clearAreaSizeInternal_ / size.width;
  }
  if (auto delegate = delegate_.lock()) delegate->valueChanged(render);
}

void PXTiltShift2PreviewView::showGuideLine() {
  // A pending timer has to go first, or it would hide the guide while a finger is still down.
  if (guideLineHideTimer_) guideLineHideTimer_->invalidate();
  guideLineHideTimer_.reset();
  drawLineFlag_ = true;
  redraw();
}

void PXTiltShift2PreviewView::hideGuideLine() {
  drawLineFlag_ = false;
  redraw();
}

void PXTiltShift2PreviewView::hideGuideLineAfterOneSecond() {
  if (!drawLineFlag_) {
    drawLineFlag_ = true;
    redraw();
  }
  // Each call starts the delay afresh, so the guide stays up during a run of slider changes and
  // goes after the last one.
  if (guideLineHideTimer_) guideLineHideTimer_->invalidate();
  std::weak_ptr<PXTiltShift2PreviewView> weak = std::dynamic_pointer_cast<PXTiltShift2PreviewView>(shared_from_this());
  guideLineHideTimer_ = dispatch::Timer::schedule(dispatch::mainQueue(), kGuideHideDelay, 0, [weak] {
    if (auto self = weak.lock()) self->timerFired();
  });
}

void PXTiltShift2PreviewView::timerFired() {
  guideLineHideTimer_.reset();
  drawLineFlag_ = false;
  redraw();
}

void PXTiltShift2PreviewView::render(PXRenderTarget& target) {
  target.setAsCurrentRenderTarget();
  const auto texture = imageWrapper_ ? imageWrapper_->getTexture() : nullptr;
  if (!texture) return;
  const gfx::Size size = texture->size();
  const gfx::Point origin = imageOrigin();
  target.setBlendMode(1);
  target.setBlendColor({1, 1, 1, 1});
  target.drawTexture_srcRect_dstRect(*texture, gfx::makeRect(0, 0, size.width, size.height),
                                     gfx::makeRect(origin.x, origin.y, size.width, size.height));
  if (!drawLineFlag_) return;

  // From here on everything is in target pixels: the anchor is relative to the image, so the
  // image's origin is added.
  const gfx::Point centre{origin.x + anchorPointInternal_.x, origin.y + anchorPointInternal_.y};
  // The clear area is a full width across the centre, so half of it is the inner radius, and the
  // transition lies outside that. A clear area of 400 and a transition of 100 give guides at 200
  // and 300.
  const double r1 = clearAreaSizeInternal_ / 2.0;
  const double r2 = r1 + transitionAreaSizeInternal_;
  if (tiltShiftMode_ == PXTiltShiftModeCircle) {
    // A white ring with a black outline: black 8 under white 4.
    for (const auto& [colour, width] : {std::pair{PXRenderTargetColor{0, 0, 0, 1}, 8.0f},
                                        std::pair{PXRenderTargetColor{1, 1, 1, 1}, 4.0f}}) {
      // Both black circles are drawn before either white one, so where the two rings lie close
      // together no black outline covers a white line.
      target.setLineColor(colour);
      target.setLineWidth(width);
      target.drawCircleAt_radius(centre, static_cast<float>(r1));
      target.drawCircleAt_radius(centre, static_cast<float>(r2));
    }
  } else if (tiltShiftMode_ == PXTiltShiftModeLinear) {
    drawLine_distance(target, centre, r1);
    drawLine_distance(target, centre, r2);
  }
}

// Draws two parallel lines, one on each side of the centre at the given distance. They run along
// (cs, sn) and are moved apart along the normal (-sn, cs). With no rotation, centre (300, 400) and
// distance 100, they are horizontal at y 500 and y 300.
void PXTiltShift2PreviewView::drawLine_distance(PXRenderTarget& target, gfx::Point centre, double distance) {
  const float sn = std::sin(static_cast<float>(rotate_));
  const float cs = std::cos(static_cast<float>(rotate_));
  // Long enough to cross any preview whatever the turn.
  constexpr double kReach = 10000;
  const gfx::Point centres[2] = {{centre.x - distance * sn, centre.y + distance * cs},
                                 {centre.x + distance * sn, centre.y - distance * cs}};
  for (const auto& [colour, width] : {std::pair{PXRenderTargetColor{0, 0, 0, 1}, 8.0f},
                                      std::pair{PXRenderTargetColor{1, 1, 1, 1}, 4.0f}}) {
    target.setLineColor(colour);
    target.setLineWidth(width);
    for (const gfx::Point& c : centres) {
      target.drawLineFrom_to({c.x - kReach * cs, c.y - kReach * sn}, {c.x + kReach * cs, c.y + kReach * sn});
    }
  }
}

// Takes a movement in view points and applies it in image pixels: 10 points at scale 2 move the
// anchor by 20. The panel is not told here; the caller does that with updateTiltShiftFilterData.
void PXTiltShift2PreviewView::moveAnchorBy(gfx::Point deltaPoints) {
  const double s = screenScale();
  const gfx::Size size = imageSize();
  anchorPointInternal_.x += s * deltaPoints.x;
  anchorPointInternal_.y += s * deltaPoints.y;
  // Each axis on its own; for an image under 10 pixels the inset wins.
  anchorPointInternal_.x = std::max(kAnchorInset, std::min(anchorPointInternal_.x, size.width - kAnchorInset));
  anchorPointInternal_.y = std::max(kAnchorInset, std::min(anchorPointInternal_.y, size.height - kAnchorInset));
}

void PXTiltShift2PreviewView::touchesBegan(const ui::TouchSet&, const ui::Event& event) {
  if (tiltShiftMode_ == PXTiltShiftModeNone) return;
  // The count comes from the event's touches for this view, not from the set passed in, so a
  // finger that was already down counts when a second one joins it.
  const ui::TouchSet mine = event.touchesForView(this);
  if (mine.size() > 2) return;
  showGuideLine();
  if (mine.size() == 1) {
    lastReferencePoint_ = mine[0]->locationInView(this);
  } else if (mine.size() == 2) {
    const gfx::Point p1 = mine[0]->locationInView(this);
    const gfx::Point p2 = mine[1]->locationInView(this);
    lastReferencePoint_ = midpoint(p1, p2);
    lastFingerDist_ = static_cast<float>(std::hypot(p1.x - p2.x, p1.y - p2.y));
    // Two fingers on one spot have no direction. The check avoids a division by zero and leaves
    // the earlier direction in place.
    if (lastFingerDist_ > 0) lastFingerDir_ = {(p1.x - p2.x) / lastFingerDist_, (p1.y - p2.y) / lastFingerDist_};
  }
  redraw();
}

// Each move is measured against the point, distance and direction stored by the previous touch
// event, so these are replaced after use. Replacing them earlier would make the movement zero.
void PXTiltShift2PreviewView::touchesMoved(const ui::TouchSet&, const ui::Event& event) {
  if (tiltShiftMode_ == PXTiltShiftModeNone) return;
  const ui::TouchSet mine = event.touchesForView(this);
  if (mine.size() > 2) return;
  // Without an image there are no pixels to move the guide in.
  const gfx::Size size = imageSize();
  if (!(size.width > 0 && size.height > 0)) return;
  if (mine.size() == 1) {
    const gfx::Point p = mine[0]->locationInView(this);
    moveAnchorBy({p.x - lastReferencePoint_.x, p.y - lastReferencePoint_.y});
    updateTiltShiftFilterData(true);
    lastReferencePoint_ = p;
  } else if (mine.size() == 2) {
    const gfx::Point p1 = mine[0]->locationInView(this);
    const gfx::Point p2 = mine[1]->locationInView(this);
    const gfx::Point m = midpoint(p1, p2);
    // With two fingers the midpoint drags the anchor, while their distance sets the clear area and
    // their direction the rotation, all in one step.
    moveAnchorBy({m.x - lastReferencePoint_.x, m.y - lastReferencePoint_.y});
    const float distance = static_cast<float>(std::hypot(p1.x - p2.x, p1.y - p2.y));
    // The change in finger distance is added to the full width of the clear area, not to its
    // radius. Fingers going from 100 to 130 points apart at scale 2 widen it by 60 pixels, so its
    // edges keep pace with the fingers.
    clearAreaSizeInternal_ += static_cast<float>(screenScale()) * (distance - lastFingerDist_);
    // The limit is the longer side, though the stored fraction is relative to the width. On a 600
    // by 800 image the fraction can therefore reach 800 / 600 = 1.33.
    const float largest = static_cast<float>(std::max(size.width, size.height));
    if (clearAreaSizeInternal_ < kMinimumClearAreaSize) {
      clearAreaSizeInternal_ = kMinimumClearAreaSize;
    } else if (clearAreaSizeInternal_ > largest) {
      clearAreaSizeInternal_ = largest;
    }
    // Fingers close together give an unsteady direction, so the rotation stays as it is and the
    // last good direction is kept for the next move.
    if (distance > kMinimumFingerDistance) {
      const gfx::Point direction{(p1.x - p2.x) / distance, (p1.y - p2.y) / distance};
      // The added turn is not negative: turning back by 0.1 adds about 6.18. The rotation can thus
      // grow past a full turn, which leaves the sine and cosine for the guide unchanged.
      rotate_ += angleBetweenDirections(float(lastFingerDir_.x), float(lastFingerDir_.y), float(direction.x),
                                        float(direction.y));
      lastFingerDir_ = direction;
    }
    updateTiltShiftFilterData(true);
    lastReferencePoint_ = m;
    lastFingerDist_ = distance;
  }
  redraw();
}

void PXTiltShift2PreviewView::touchesEnded(const ui::TouchSet&, const ui::Event& event) {
  if (tiltShiftMode_ == PXTiltShiftModeNone) return;
  const ui::TouchSet mine = event.touchesForView(this);
  if (mine.size() > 2) return;
  // Fingers that have just lifted are still among the event's touches, so the phase tells which of
  // the two is left.
  if (mine.size() == 2) {
    const bool firstEnded = mine[0]->phase() == ui::TouchPhase::Ended;
    const bool secondEnded = mine[1]->phase() == ui::TouchPhase::Ended;
    // The finger left down carries on the drag from where it is.
    if (firstEnded && !secondEnded) {
      // The stored point is still the midpoint of both fingers. With fingers at x 100 and 200 it
      // is 150, and without this step the next one-finger move would make the anchor jump by 50
      // points.
      lastReferencePoint_ = mine[1]->locationInView(this);
    } else if (secondEnded && !firstEnded) {
      lastReferencePoint_ = mine[0]->locationInView(this);
    } else if (firstEnded && secondEnded) {
      updateTiltShiftFilterData(true);
    }
  } else if (mine.size() == 1) {
    updateTiltShiftFilterData(true);
  }
  hideGuideLineAfterOneSecond();
  redraw();
}

// ---------------------------------------------------------------- preview controller

void PXTiltShiftPreviewViewController::loadView() {
  const gfx::Rect frame = gfx::makeRect(0, 0, ui::mainScreen().size.width, previewAreaHeight());
  if (auto view = PXPreviewView::makePreviewView<PXTiltShift2PreviewView>(frame)) {
    setView(view);
    return;
  }
  // As the common preview: the screen still works, without a picture.
  PXPreviewViewController::loadView();
}

// Gives null when loadView fell back to the common preview, because that view has another type.
std::shared_ptr<PXTiltShift2PreviewView> PXTiltShiftPreviewViewController::tiltShiftPreviewView() {
  return std::dynamic_pointer_cast<PXTiltShift2PreviewView>(view());
}

// ---------------------------------------------------------------- panel

PXTiltShiftPanelViewController::PXTiltShiftPanelViewController() {
  setPreviewViewControllerClassName("PXTiltShiftPreviewViewController");
  filter_ = std::make_shared<TS>();
  // The filter must exist before its defaults can be read, and both values must be set before the
  // container is built from the fields.
  blurSliderValue_ = defaultSliderValue(*filter_, TS::kBlurValue);
  transitionAreaSize_ = defaultSliderValue(*filter_, TS::kTransitionAreaSize);
  filterParameterValueContainer_ = createFilterParameterValueContainer();
  filter_->setParameterValueContainer(filterParameterValueContainer_->clone());
}

PXTiltShiftPanelViewController::~PXTiltShiftPanelViewController() = default;

std::shared_ptr<PXFilterParameterValueContainer> PXTiltShiftPanelViewController::createFilterParameterValueContainer()
    const {
  // Anchor and sizes go in as fractions, the anchor's y by the image height and the rest by its
  // width, so the values do not depend on the preview's pixel size.
  auto c = std::make_shared<PXFilterParameterValueContainer>();
  c->setFloatValue_forParameter(static_cast<float>(anchorPoint_.x), TS::kAnchorPointX);
  c->setFloatValue_forParameter(static_cast<float>(anchorPoint_.y), TS::kAnchorPointY);
  c->setFloatValue_forParameter(static_cast<float>(clearAreaSize_), TS::kClearAreaSize);
  c->setFloatValue_forParameter(static_cast<float>(transitionAreaSize_), TS::kTransitionAreaSize);
  c->setFloatValue_forParameter(static_cast<float>(rotate_), TS::kRotate);
  c->setIntValue_forParameter(tiltShiftMode_, TS::kMode);
  c->setIntValue_forParameter(blurModeSegmentSelectIndex_, TS::kBlurMode);
  c->setFloatValue_forParameter(static_cast<float>(blurSliderValue_), TS::kBlurValue);
  return c;
}

// May give null, with no controller yet or with the fallback view, so callers check before use.
// The panel's own fields and renders work without it.
std::shared_ptr<PXTiltShift2PreviewView> PXTiltShiftPanelViewController::tiltShiftPreviewView() {
  auto controller = previewViewController();
  return controller ? std::dynamic_pointer_cast<PXTiltShift2PreviewView>(controller->view()) : nullptr;
}

void PXTiltShiftPanelViewController::loadView() {
  const double W = ui::mainScreen().size.width;
  const double H = ui::mainScreen().size.height;
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, H - 160, W, kPanelHeight));
  view->setBackgroundColor(gfx::Color::clear());
  setView(view);
  auto self = std::static_pointer_cast<Self>(shared_from_this());

  const auto segments = [&](std::initializer_list<const char*> images, const gfx::Rect& frame, int tag,
                            int selected) {
    std::vector<ui::SegmentedControl::Segment> items;
    for (const char* name : images) items.push_back({"", ui::imageNamed(name)});
    auto control = ui::SegmentedControl::initWithItems(std::move(items));
    control->setFrame(frame);
    control->setTintColor(kSegmentTint);
    control->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin);
    control->setTag(tag);
    control->setSelectedSegmentIndex(selected);
    control->addTarget(self, &Self::segmentControlAction, ui::ControlEvent::ValueChanged);
    view->addSubview(control);
    return control;
  };
  // A slider shares its tag with the segments in its row. This causes no mix-up, since sliders and
  // segments report to different actions.
  const auto slider = [&](std::string_view key, const gfx::Rect& frame, int tag, double value) {
    auto s = makeSlider(*filter_, key, frame);
    if (!s) return s;
    s->setTag(tag);
    s->setValue(value);
    s->addTarget(self, &Self::ratioSliderUpAction, PXSliderActionEvents);
    view->addSubview(s);
    return s;
  };
  blurModeSegmentedCtrl_ =
      segments({"lens_blur", "gaussian_blur"}, gfx::makeRect(10, 0, 120, 40), kBlurTag, blurModeSegmentSelectIndex_);
  blurSlider_ = slider(TS::kBlurValue, gfx::makeRect(150, 0, W - 160, 40), kBlurTag, blurSliderValue_);
  segmentControl_ = segments({"tiltshift_none", "tiltshift_linear", "tiltshift_circle"},
                             gfx::makeRect(10, 50, 120, 40), kModeTag, segmentSelectIndex_);
  transitionAreaSizeSlider_ =
      slider(TS::kTransitionAreaSize, gfx::makeRect(150, 50, W - 160, 40), kModeTag, transitionAreaSize_);
  // With the first segment, none, there is no transition zone to size.
  if (transitionAreaSizeSlider_) transitionAreaSizeSlider_->setEnabled(segmentSelectIndex_ != 0);

  if (auto preview = tiltShiftPreviewView()) {
    preview->setTransitionAreaSize(transitionAreaSize_);
    preview->setTiltShiftMode(tiltShiftMode_);
    preview->setDelegate(std::static_pointer_cast<PXTiltShift2PreviewViewDelegate>(self));
  }
}

void PXTiltShiftPanelViewController::settingsChanged() {
  filterParameterValueContainer_ = createFilterParameterValueContainer();
  processParameterValueChanged();
}

void PXTiltShiftPanelViewController::ratioSliderUpAction(ui::Control& sender) {
  auto* slider = dynamic_cast<PXSlider*>(&sender);
  if (!slider) return;
  auto preview = tiltShiftPreviewView();
  if (sender.tag() == kBlurTag) {
    blurSliderValue_ = slider->value();
  } else if (sender.tag() == kModeTag) {
    // The field feeds the render and the preview's copy feeds the guide, so both have to be set.
    transitionAreaSize_ = slider->value();
    if (preview) preview->setTransitionAreaSize(transitionAreaSize_);
  } else {
    return;
  }
  if (preview) preview->hideGuideLineAfterOneSecond();
  settingsChanged();
}

void PXTiltShiftPanelViewController::updateControlsForMode() {
  const bool zone = segmentSelectIndex_ != 0;
  if (blurModeSegmentedCtrl_) blurModeSegmentedCtrl_->setEnabled(zone);
  if (blurSlider_) {
    blurSlider_->setEnabled(zone);
    blurSlider_->setValue(zone ? blurSliderValue_ : 0);
  }
  if (transitionAreaSizeSlider_) {
    transitionAreaSizeSlider_->setEnabled(zone);
    transitionAreaSizeSlider_->setValue(zone ? transitionAreaSize_ : transitionAreaSizeSlider_->minimumValue());
  }
}

void PXTiltShiftPanelViewController::segmentControlAction(ui::Control& sender) {
  auto* control = dynamic_cast<ui::SegmentedControl*>(&sender);
  if (!control) return;
  auto preview = tiltShiftPreviewView();
  if (sender.tag() == kBlurTag) {
    blurModeSegmentSelectIndex_ = control->selectedSegmentIndex();
  } else if (sender.tag() == kModeTag) {
    segmentSelectIndex_ = control->selectedSegmentIndex();
    // Segment order and mode numbers match, 1 for linear and 2 for circle; any other index is
    // stored as mode 0. updateControlsForMode reads the index, so it comes after this.
    tiltShiftMode_ = segmentSelectIndex_ == 1 || segmentSelectIndex_ == 2 ? segmentSelectIndex_ : 0;
    updateControlsForMode();
    if (preview) preview->setTiltShiftMode(tiltShiftMode_);
  } else {
    return;
  }
  if (preview) preview->hideGuideLineAfterOneSecond();
  settingsChanged();
}

// The preview reports that something changed, not what, so clear area, rotation and anchor are all
// copied. With `render` false the fields are updated and no render is asked for.
void PXTiltShiftPanelViewController::valueChanged(bool render) {
  auto preview = tiltShiftPreviewView();
  if (!preview) return;
  clearAreaSize_ = preview->clearAreaSize();
  rotate_ = preview->rotate();
  anchorPoint_ = preview->anchorPoint();
  if (render) settingsChanged();
}

void PXTiltShiftPanelViewController::loadPanelGadget() {
  panelGadget()->addResetButton();
  panelGadget()->addCompareButton();
  panelGadget()->addShowHidePanelButton();
}

void PXTiltShiftPanelViewController::resetAction() {
  blurModeSegmentSelectIndex_ = 0;
  segmentSelectIndex_ = 2;
  blurSliderValue_ = defaultSliderValue(*filter_, TS::kBlurValue);
  transitionAreaSize_ = defaultSliderValue(*filter_, TS::kTransitionAreaSize);
  tiltShiftMode_ = 2;
  clearAreaSize_ = kDefaultClearAreaSize;
  rotate_ = 0;
  anchorPoint_ = {0.5, 0.5};
  image_ = nullptr;
  if (blurModeSegmentedCtrl_) blurModeSegmentedCtrl_->setSelectedSegmentIndex(0);
  // This has to come before the segmentControlAction call at the end, which reads the index back
  // from the control. Index 2 there gives the circle mode again and leads to the single render.
  if (segmentControl_) segmentControl_->setSelectedSegmentIndex(2);
  if (blurSlider_) blurSlider_->setValue(blurSliderValue_);
  if (transitionAreaSizeSlider_) transitionAreaSizeSlider_->setValue(transitionAreaSize_);
  if (auto preview = tiltShiftPreviewView()) {
    preview->setRotate(0);
    preview->setTiltShiftMode(2);
    preview->setTransitionAreaSize(transitionAreaSize_);
    preview->setClearAreaSize(clearAreaSize_);
    preview->setAnchorPoint(anchorPoint_);
    preview->hideGuideLineAfterOneSecond();
  }
  // Enables the controls for circle and renders once.
  if (segmentControl_) segmentControlAction(*segmentControl_);
}

void PXTiltShiftPanelViewController::viewWillAppear(bool) {
  showPanelGadget();
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
}

void PXTiltShiftPanelViewController::viewDidAppear(bool) {
  if (auto preview = tiltShiftPreviewView()) {
    // The image first: sizes and the anchor become pixels of it.
    preview->setImage(PXCoreDataManager::sharedSingleton().previewResultImage());
    preview->setRotate(rotate_);
    preview->setTiltShiftMode(tiltShiftMode_);
    preview->setTransitionAreaSize(transitionAreaSize_);
    preview->setClearAreaSize(clearAreaSize_);
    preview->setAnchorPoint(anchorPoint_);
    preview->hideGuideLineAfterOneSecond();
  }
  // Asks for the first render from the current fields, whether they are defaults or were taken
  // from a re-edited step, and also when there is no tilt-shift preview.
  settingsChanged();
}

void PXTiltShiftPanelViewController::viewDidDisappear(bool) {
  if (auto preview = tiltShiftPreviewView()) preview->reset();
}

void PXTiltShiftPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  // Without recorded parameters the panel keeps the values it has.
  if (!filter || !filter->parameterValueContainer()) return;
  const PXFilterParameterValueContainer& c = *filter->parameterValueContainer();
  anchorPoint_ = {c.getFloatValueForParameter(TS::kAnchorPointX), c.getFloatValueForParameter(TS::kAnchorPointY)};
  clearAreaSize_ = c.getFloatValueForParameter(TS::kClearAreaSize);
  transitionAreaSize_ = c.getFloatValueForParameter(TS::kTransitionAreaSize);
  rotate_ = c.getFloatValueForParameter(TS::kRotate);
  blurSliderValue_ = c.getFloatValueForParameter(TS::kBlurValue);
  tiltShiftMode_ = c.getIntValueForParameter(TS::kMode);
  blurModeSegmentSelectIndex_ = c.getIntValueForParameter(TS::kBlurMode);
  // Works because the segments stand in the order of the mode numbers, as in segmentControlAction.
  segmentSelectIndex_ = tiltShiftMode_;
  // The controls may not exist yet. In that case loadView builds them from the fields set above.
  if (transitionAreaSizeSlider_) transitionAreaSizeSlider_->setValue(transitionAreaSize_);
  if (blurSlider_) blurSlider_->setValue(blurSliderValue_);
  // A value outside the segments selects none and is rendered as recorded.
  if (blurModeSegmentedCtrl_) blurModeSegmentedCtrl_->setSelectedSegmentIndex(blurModeSegmentSelectIndex_);
  if (segmentControl_) segmentControl_->setSelectedSegmentIndex(segmentSelectIndex_);
  // None leaves nothing to blur: the blur kind goes grey with the sliders,
  // as when none is chosen in the panel.
  const bool zone = tiltShiftMode_ != 0;
  if (blurModeSegmentedCtrl_) blurModeSegmentedCtrl_->setEnabled(zone);
  if (blurSlider_) blurSlider_->setEnabled(zone);
  if (transitionAreaSizeSlider_) transitionAreaSizeSlider_->setEnabled(zone);
  // The container is rebuilt without asking for a render; viewDidAppear asks for one.
  filterParameterValueContainer_ = createFilterParameterValueContainer();
}

bool PXTiltShiftPanelViewController::confirmAction() { return commonConfirmAction(); }

void PXTiltShiftPanelViewController::cancelAction() { commonCancelAction(); }
