#pragma once
// PXFoldingToolbarViewController: the application menu the main menu bar's
// "menu" button opens. It holds the top toolbar (camera, photo, share,
// settings) and the bottom toolbar (dice, reset, undo, redo, history), joined
// by two thin dark brackets. Unfolding raises the toolbars from behind the
// main menu bar, the brackets swinging up like the arms of a folding rule;
// folding lowers them and hides the menu. Each movement takes 0.4 s, frame
// by frame on a display link, eased in and out, and is computed from the
// elapsed time. While one runs, further fold and unfold requests are
// ignored. A touch on the open menu outside its toolbars and brackets folds
// it.
//
// Main thread only.

#include <functional>
#include <memory>

#include "controls/easing.h"
#include "platform/ui/display_link.h"
#include "platform/ui/view_controller.h"

class PXActionBar;
class PXBottomToolbarViewController;
class PXTopToolbarViewController;

// The controller of a bracket view: touches on it go nowhere.
class PXTouchSilentViewController : public ui::ViewController {
 public:
  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
};

class PXFoldingToolbarViewController : public ui::ViewController {
 public:
  static constexpr double kDuration = 0.4;

  PXFoldingToolbarViewController();
  ~PXFoldingToolbarViewController() override;

  void loadView() override;
  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;

  // Refreshes both toolbars (always), then starts unfolding unless an
  // animation runs.
  void unfold();
  // Starts folding unless an animation runs; then the completion is dropped
  // and never called. Otherwise it runs once, after the menu is folded and
  // hidden, and is released.
  void fold(std::function<void()> completion);
  void fold() { fold(nullptr); }
  bool folded() const { return folded_; }
  bool isAnimating() const { return displayLink_ != nullptr; }

  void unfoldAnimation(ui::DisplayLink& link);
  void foldAnimation(ui::DisplayLink& link);

  const std::shared_ptr<ui::View>& topBracket() const { return topBracket_; }
  const std::shared_ptr<ui::View>& bottomBracket() const { return bottomBracket_; }
  const std::shared_ptr<ui::View>& topToolbar() const { return topToolbar_; }
  const std::shared_ptr<ui::View>& bottomToolbar() const { return bottomToolbar_; }
  const std::shared_ptr<PXTopToolbarViewController>& topToolbarViewController() const {
    return topToolbarViewController_;
  }
  const std::shared_ptr<PXBottomToolbarViewController>& bottomToolbarViewController() const {
    return bottomToolbarViewController_;
  }
  int frameCount() const { return frameCount_; }

  // The blurred bar both toolbars are built on, without buttons.
  static std::shared_ptr<PXActionBar> makeToolbarBar();

 private:
  void startDisplayLink(void (PXFoldingToolbarViewController::*frame)(ui::DisplayLink&));
  void stopDisplayLink();
  // The elapsed share of kDuration, unbounded; false on the first frame,
  // which only starts the clock.
  bool elapsedFraction(ui::DisplayLink& link, float* t);
  // Places the brackets and toolbars for the eased value v (0 folded, 1 open).
  void layOut(double v);

  std::shared_ptr<ui::DisplayLink> displayLink_;
  std::shared_ptr<BezierEvaluator> easeInEaseOutEvaluator_;
  double startTimeStamp_ = 0;
  int frameCount_ = 0;
  std::function<void()> completionBlock_;
  std::shared_ptr<ui::View> bottomBracket_, topBracket_;
  std::shared_ptr<ui::View> bottomToolbar_, topToolbar_;
  std::shared_ptr<PXTouchSilentViewController> topBracketViewController_, bottomBracketViewController_;
  std::shared_ptr<PXTopToolbarViewController> topToolbarViewController_;
  std::shared_ptr<PXBottomToolbarViewController> bottomToolbarViewController_;
  bool folded_ = true;
};
