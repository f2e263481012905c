#pragma once
// PXRootViewController: the window's root controller, owner of the layered
// editor screen. Back to front: the current preview controller's view, the
// logo (until a photo is loaded), the normal panel stack (tool panels
// standing on the 60-point bottom band), the bottom stack (the main menu
// bar, then the confirm/cancel bar of an open tool), the name label of the
// open tool; the re-edit slot and the screens that add themselves lie above.
// Every panel is pushed and popped only through this controller; others
// reach it through PXCoreDataManager::rootViewController().
//
// Transitions take 0.25 s. An entry that is leaving stays in its stack until
// its animation ends; a second pop of it is ignored, and what a push or a pop
// does when it ends depends on the stacks as they are then, so quick
// sequences never leave the visible panel without its view.
//
// The main menu bar is made by class name ("PXTopPanelViewController" in the
// panel registry) when the view loads; without it the screen works with an
// empty bottom stack and the shared preview controller.
//
// Main thread only.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/gesture.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

class PXPanelViewController;
class PXPreviewViewController;

class PXRootViewController : public ui::ViewController {
 public:
  static constexpr const char* kTopPanelClassName = "PXTopPanelViewController";
  static constexpr double kBandHeight = 60;
  static constexpr double kTransitionDuration = 0.25;
  static constexpr double kShakeDistance = 10;
  static constexpr double kShakeDuration = 0.06;
  static constexpr int kShakeCount = 3;

  PXRootViewController();
  ~PXRootViewController() override;

  void loadView() override;
  // Makes the main menu bar, pushes it on the bottom stack, shows its
  // preview controller and the logo.
  void viewDidLoad() override;

  void showLogo();
  void hideLogo();
  void handleGesture(ui::GestureRecognizer& recognizer);
  // One horizontal shake, ±10 points three times; the model position stays.
  void shakeAnimationForView(ui::View& view);

  void pushReEditFilterPanel(const std::shared_ptr<PXPanelViewController>& panel);
  void popReEditFilterPanel();
  void pushNormalPanel(const std::shared_ptr<PXPanelViewController>& panel);
  void popNormalPanel();
  // To the re-edit slot while the edit stack re-edits a step, else to the
  // normal stack.
  void pushPanel(const std::shared_ptr<PXPanelViewController>& panel);
  // From the slot that holds the top panel: the re-edit slot while it holds
  // one, else the normal stack.
  void popPanel();

  // The program's end: every panel of the normal stack and the re-edit
  // slot goes at once, without a transition, while the program's queues
  // still run, so that what a panel's renders hold is let go on the render
  // queue, in the render context.
  void letGoOfPanels();

  void pushBottomPanel(const std::shared_ptr<ui::ViewController>& bar);
  // Pops the top bar that is not already leaving.
  void popBottomPanel();
  // Pops this bar wherever it stands in the bottom stack (a bar hides
  // itself, whichever was pushed after it).
  void popBottomPanel(const std::shared_ptr<ui::ViewController>& bar);

  // Nothing while a label exists (also while one fades out).
  void showNameLabel(const std::string& text);
  void hideNameLabel();

  void showPreview(const std::shared_ptr<PXPreviewViewController>& preview);

  std::shared_ptr<ui::ViewController> historyViewController() const { return historyViewController_.lock(); }
  void setHistoryViewController(const std::shared_ptr<ui::ViewController>& controller) {
    historyViewController_ = controller;
  }

  const std::shared_ptr<PXPanelViewController>& topPanelViewController() const { return topPanelViewController_; }
  // The main menu bar's preview controller (the shared one without a bar).
  std::shared_ptr<PXPreviewViewController> topPreviewViewController() const;
  const std::shared_ptr<PXPreviewViewController>& currentPreviewViewController() const {
    return currentPreviewViewController_;
  }
  const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
  const std::vector<std::shared_ptr<PXPanelViewController>>& panelViewControllerStack() const {
    return panelViewControllerStack_;
  }
  const std::vector<std::shared_ptr<ui::ViewController>>& bottomPanelViewControllerStack() const {
    return bottomPanelViewControllerStack_;
  }
  std::shared_ptr<PXPanelViewController> reEditFilterPanelViewController() const {
    return reEditFilterPanelViewController_.lock();
  }
  const std::shared_ptr<ui::ImageView>& logoView() const { return logoView_; }

 private:
  double screenHeight() const;
  // Inserts a panel's view just below the main menu bar's view.
  void insertBelowMenuBar(const std::shared_ptr<ui::View>& view);
  // The last entry of the normal stack that is not leaving, and the one
  // before it.
  std::shared_ptr<PXPanelViewController> visibleTop(size_t skip = 0) const;
  bool isLeaving(const ui::ViewController* controller) const { return leaving_.contains(controller); }

  std::shared_ptr<PXPanelViewController> topPanelViewController_;
  std::shared_ptr<PXPreviewViewController> currentPreviewViewController_;
  std::shared_ptr<ui::Label> nameLabel_;
  bool nameLabelLeaving_ = false;
  std::vector<std::shared_ptr<PXPanelViewController>> panelViewControllerStack_;
  std::vector<std::shared_ptr<ui::ViewController>> bottomPanelViewControllerStack_;
  std::weak_ptr<PXPanelViewController> reEditFilterPanelViewController_;
  std::weak_ptr<PXPreviewViewController> reEditFilterPreviewViewController_;
  std::shared_ptr<ui::ImageView> logoView_;
  std::weak_ptr<ui::ViewController> historyViewController_;
  // Entries whose leaving animation runs (identity only).
  std::set<const ui::ViewController*> leaving_;
};
