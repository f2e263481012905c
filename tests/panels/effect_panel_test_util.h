/*
 * Drives the launched editor through real touches and reads back what the effect panels show and
 * render. openTiltShift walks from a photo through the menus to the open panel and stores its
 * preview in view_. The geometry helpers and expectGuide read that shared pointer, so they need a
 * successful openTiltShift first. Touch helpers take window points, which inPreview supplies from
 * preview coordinates.
 */
#pragma once
// What the tilt-shift and lens blur panel suites share: the effect panels
// registered on the launched editor and the tilt-shift fixture, whose
// opening and reading of the panel the lens blur suite builds on.

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "filters/effect/lens_blur.h"
#include "filters/effect/tilt_shift.h"
#include "panels/effect/lens_blur_panel.h"
#include "panels/effect/register_effect_panels.h"
#include "panels/effect/tilt_shift_panel.h"
#include "platform/foundation/class_registry.h"
#include "platform/ui/segmented_control.h"
#include "shell/bottom_toolbar_view_controller.h"
#include "shell/folding_toolbar_view_controller.h"
#include "tests/panels/adjust_panel_test_util.h"

namespace effecttest {

using adjusttest::AdjustPanelTest;
using adjusttest::findItem;
constexpr double kPi = std::numbers::pi;

inline void registerEffectClasses() {
  registerEffectPanelClasses();
  registerHistoryClasses();
}
class EffectPanelTest : public AdjustPanelTest {
 protected:
  // The delegate receives the registration function itself, so the effect and history classes get
  // registered when the delegate calls it, not here.
  EffectPanelTest() { delegate_ = std::make_shared<PXAppDelegate>(registerEffectClasses); }

  using Input = ui::TouchInput;
  void touches(std::vector<Input> changes) { window->handleTouches(changes); }

  // The effect menu, then "Tilt Shift"; its first render done.
  std::shared_ptr<PXTiltShiftPanelViewController> openTiltShift() {
    openPhoto();
    auto& bar = static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
    tap(*bar.actionBar()->controlButton());
    advanceBy(0.5);
    tap(*bar.groupItem("effect"));
    advanceBy(0.5);
    auto menu = root->panelViewControllerStack().back();
    auto item = findItem(*menu->view(), "tiltShift");
    EXPECT_NE(item, nullptr);
    if (!item) return nullptr;
    EXPECT_EQ(item->displayName(), "Tilt Shift");
    tap(*item);
    advanceBy(0.5);
    settle();
    finishRenders();
    settle();
    auto panel = std::dynamic_pointer_cast<PXTiltShiftPanelViewController>(root->panelViewControllerStack().back());
    EXPECT_NE(panel, nullptr);
    // view_ stays unset when the cast fails, so a test must check the returned panel before it
    // uses the preview helpers.
    if (panel) view_ = panel->tiltShiftPreviewView();
    return panel;
  }
  // A segment of a segmented control, tapped.
  void tapSegment(const ui::SegmentedControl& control, int index) {
    // Aims at the middle of a segment, assuming equal widths: in a control 300 wide with three
    // segments, index 1 gives 100 * 1.5 = 150.
    const double w = control.bounds().width() / control.numberOfSegments();
    tapAt(control.convertPointToView({w * (index + 0.5), control.bounds().height() / 2}, nullptr));
  }
  void waitForRenders() {
    settle();
    finishRenders();
    settle();
  }
  // A point of the preview, in window points.
  gfx::Point inPreview(double x, double y) const { return view_->convertPointToView({x, y}, nullptr); }
  gfx::Point centre() const { return inPreview(view_->bounds().width() / 2, view_->bounds().height() / 2); }
  gfx::Size photo() const { return view_->imageWrapper()->getSize(); }
  static double s() { return ui::mainScreen().scale; }
  // Two fingers: down at a and b, then moved through the pairs given.
  void twoFingers(gfx::Point a, gfx::Point b, const std::vector<std::pair<gfx::Point, gfx::Point>>& moves,
                  bool lift = true) {
    // Both fingers go down in a single event, and ids 0 and 1 stay with the same finger through
    // every phase.
    touches({{0, ui::TouchPhase::Began, a}, {1, ui::TouchPhase::Began, b}});
    for (const auto& [p, q] : moves) {
      touches({{0, ui::TouchPhase::Moved, p}, {1, ui::TouchPhase::Moved, q}});
      advanceBy(1.0 / 60);
    }
    if (!lift) return;
    // With no moves the fingers lift where they went down. The conditional yields a temporary
    // pair, which the const reference keeps alive to the end of the function.
    const auto& last = moves.empty() ? std::pair{a, b} : moves.back();
    touches({{0, ui::TouchPhase::Ended, last.first}, {1, ui::TouchPhase::Ended, last.second}});
  }
  void expectGuide(gfx::Point anchorPixels, float clearPixels, double rotate) {
    EXPECT_NEAR(view_->anchorPointInternal().x, anchorPixels.x, 1e-3);
    EXPECT_NEAR(view_->anchorPointInternal().y, anchorPixels.y, 1e-3);
    EXPECT_NEAR(view_->clearAreaSizeInternal(), clearPixels, 1e-3);
    EXPECT_NEAR(view_->rotate(), rotate, 1e-6);
  }
  // The reference points into the panel's filter, so read from it before that filter can be
  // replaced.
  static const PXFilterParameterValueContainer& rendered(const PXPanelViewController& panel) {
    return *panel.filter()->parameterValueContainer();
  }
  static std::string shown(const PXSlider& slider) { return slider.label() ? slider.label()->text() : ""; }

  std::shared_ptr<PXTiltShift2PreviewView> view_;
};

}  // namespace effecttest
