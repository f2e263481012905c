/*
 * Builds the folding menu once, then moves its four views by a single number, the eased share of
 * the opening. A fold or unfold request starts a display link whose frames call one of the two
 * animation methods; these turn elapsed time into that number and pass it to the layout routine.
 * The live link doubles as the busy flag, so two movements cannot overlap. The folded flag changes
 * when a movement ends, not when it starts.
 */
#include "shell/folding_toolbar_view_controller.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "controls/action_bar.h"
#include "platform/ui/blur_view.h"
#include "platform/ui/screen.h"
#include "shell/bottom_toolbar_view_controller.h"
#include "shell/shell_controllers.h"
#include "shell/top_toolbar_view_controller.h"

namespace {

constexpr double kBracketX = 10, kBracketWidth = 130, kBracketHeight = 6;
constexpr double kToolbarWidth = 250, kToolbarHeight = 60;
// Distance between the joints of the folding rule. A bracket is 130 long, so centred on an arm of
// 100 it reaches 15 past the joint at either end.
constexpr double kArm = 100;

}  // namespace

// The empty body swallows the touch, so a tap on a bracket does not get to the menu's own handler,
// which would fold it.
void PXTouchSilentViewController::touchesBegan(const ui::TouchSet&, const ui::Event&) {}

PXFoldingToolbarViewController::PXFoldingToolbarViewController() = default;

std::shared_ptr<PXActionBar> PXFoldingToolbarViewController::makeToolbarBar() {
  auto bar = PXActionBar::initWithFrame_blurEffect(gfx::makeRect(0, 0, 250, 60), true);
  bar->setChoosingMarkType(kPXChoosingMarkTypeFill);
  bar->setChoosingMarkColor(gfx::Color::rgb(0.098, 0.1176, 0.1373, 1.0));
  // Five buttons of 40 with four gaps of 8 take 232 of the bar's 250.
  bar->setButtonDimension({40, 60});
  bar->setItemInterval(8);
  bar->setDrawAllBorders(true);
  return bar;
}

PXFoldingToolbarViewController::~PXFoldingToolbarViewController() {
  if (displayLink_) displayLink_->invalidate();
}

void PXFoldingToolbarViewController::loadView() {
  folded_ = true;
  easeInEaseOutEvaluator_ = BezierEvaluator::initWithFirst_second(0, 1);
  const gfx::Size screen = ui::mainScreen().size;
  const double H = screen.height;
  auto container = std::make_shared<ui::View>(gfx::makeRect(0, 0, screen.width, H));
  container->setUserInteractionEnabled(true);

  auto makeBracket = [&](std::shared_ptr<PXTouchSilentViewController>& controller) {
    auto bracket = std::make_shared<ui::BlurView>(ui::BlurStyle::Dark,
                                                  gfx::makeRect(kBracketX, H - 33, kBracketWidth, kBracketHeight));
    container->addSubview(bracket);
    controller = std::make_shared<PXTouchSilentViewController>();
    controller->setView(bracket);
    return bracket;
  };
  // Brackets go in before the toolbars and therefore lie beneath them where they overlap.
  bottomBracket_ = makeBracket(bottomBracketViewController_);
  topBracket_ = makeBracket(topBracketViewController_);

  bottomToolbarViewController_ = std::make_shared<PXBottomToolbarViewController>();
  bottomToolbar_ = bottomToolbarViewController_->view();
  bottomToolbar_->setFrame(gfx::makeRect(81, H - 52, kToolbarWidth, kToolbarHeight));
  container->addSubview(bottomToolbar_);
  addChildViewController(bottomToolbarViewController_);

  topToolbarViewController_ = std::make_shared<PXTopToolbarViewController>();
  topToolbar_ = topToolbarViewController_->view();
  topToolbar_->setFrame(gfx::makeRect(-19, H - 52, kToolbarWidth, kToolbarHeight));
  container->addSubview(topToolbar_);
  addChildViewController(topToolbarViewController_);
  PXShellControllers::shared().setTopToolbarViewController(topToolbarViewController_);

  setView(container);
}

void PXFoldingToolbarViewController::touchesBegan(const ui::TouchSet&, const ui::Event&) {
  // During a fold the flag is still false, but the request then stops at the link check and leaves
  // the pending completion untouched.
  if (!folded_) fold();
}

void PXFoldingToolbarViewController::startDisplayLink(void (PXFoldingToolbarViewController::*frame)(ui::DisplayLink&)) {
  frameCount_ = 0;
  // A weak reference keeps the link's callback from owning the controller that owns the link. It
  // requires a controller held by a shared_ptr; otherwise the lock yields null and no frame runs.
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  displayLink_ = ui::DisplayLink::create([weak, frame](ui::DisplayLink& link) {
    if (auto self = std::static_pointer_cast<PXFoldingToolbarViewController>(weak.lock())) (self.get()->*frame)(link);
  });
}

void PXFoldingToolbarViewController::stopDisplayLink() {
  if (!displayLink_) return;
  displayLink_->invalidate();
  displayLink_.reset();
}

void PXFoldingToolbarViewController::unfold() {
  view();  // the toolbars exist from here on
  // Refreshed before the link check, so the buttons are updated even when a running animation
  // makes the rest a no-op.
  topToolbarViewController_->prepareShow();
  bottomToolbarViewController_->prepareShow();
  if (displayLink_) return;
  startDisplayLink(&PXFoldingToolbarViewController::unfoldAnimation);
}

void PXFoldingToolbarViewController::fold(std::function<void()> completion) {
  if (displayLink_) return;  // the completion goes with this call
  view();
  completionBlock_ = std::move(completion);
  startDisplayLink(&PXFoldingToolbarViewController::foldAnimation);
}

// The joint sits at (25 + px, y0 + py), and each bracket is centred between its two ends. At v = 0
// the brackets lie flat on each other, centred at x 75; at v = 1 they stand upright at x 25, with
// the toolbars centred 100 and 200 above y0.
void PXFoldingToolbarViewController::layOut(double v) {
  const double H = ui::mainScreen().size.height;
  const double y0 = H - 30;
  const double angle = v * std::numbers::pi / 2;
  const double px = kArm * std::cos(angle);
  const double py = -kArm * std::sin(angle);
  const double bracketX = (25 + (25 + px)) / 2;
  bottomBracket_->setTransform(gfx::AffineTransform::makeRotation(-angle));
  bottomBracket_->setCenter({bracketX, (y0 + (y0 + py)) / 2});
  topBracket_->setTransform(
      gfx::AffineTransform::concat(gfx::AffineTransform::makeScale(1, -1), gfx::AffineTransform::makeRotation(angle)));
  topBracket_->setCenter({bracketX, ((y0 + py) + (y0 + 2 * py)) / 2});
  bottomToolbar_->setCenter({128 + px, y0 + py});
  topToolbar_->setCenter({128, y0 + 2 * py});
}

bool PXFoldingToolbarViewController::elapsedFraction(ui::DisplayLink& link, float* t) {
  if (frameCount_ == 0) {
    startTimeStamp_ = link.timestamp();
    frameCount_ = 1;
    return false;
  }
  ++frameCount_;
  *t = static_cast<float>(link.timestamp() - startTimeStamp_) / static_cast<float>(kDuration);
  return true;
}

void PXFoldingToolbarViewController::unfoldAnimation(ui::DisplayLink& link) {
  float t = 0;
  if (!elapsedFraction(link, &t)) return;
  // A late frame overshoots, say t = 1.1; the clamp makes the last layout land exactly on the open
  // position.
  const float u = std::min(t, 1.0f);
  layOut(easeInEaseOutEvaluator_->evaluateAt(u));
  if (u >= 1) {
    stopDisplayLink();
    folded_ = false;
  }
}

void PXFoldingToolbarViewController::foldAnimation(ui::DisplayLink& link) {
  float t = 0;
  if (!elapsedFraction(link, &t)) return;
  // Runs the same curve backwards: 0.1 s into the fold t is 0.25 and u is 0.75.
  const float u = t > 1 ? 0.0f : 1.0f - t;
  layOut(easeInEaseOutEvaluator_->evaluateAt(u));
  if (u <= 0) {
    view()->setHidden(true);
    stopDisplayLink();
    folded_ = true;
    // Run once and let go: what it captured must not outlive the fold.
    std::function<void()> completion = std::move(completionBlock_);
    // Cleared explicitly because a moved-from std::function has an unspecified state, and before
    // the call because the completion may itself start a new movement, the link being gone
    // already.
    completionBlock_ = nullptr;
    if (completion) completion();
  }
}
