#pragma once
// PXPanelGadget: the 60-point confirm/cancel bar of an open tool panel,
// lying over the main menu bar while the panel is open. It always carries
// confirm and cancel; a panel adds reset, compare, show/hide, help and
// buttons of its own. Confirm and cancel run fixed sequences around the
// panel's own confirmAction and cancelAction: hiding the bar, ending a
// re-edit, and telling the history and DIY filter screens by notification.
//
// Main thread only. Made with std::make_shared by the panel's panelGadget().

#include <memory>
#include <string>
#include <vector>

#include "controls/action_bar.h"
#include "platform/ui/view_controller.h"
#include "shell/panel_gadget_delegate.h"

// Posted with the gadget as the object when a re-edited step was confirmed.
inline constexpr const char* PXReEditFilterConfirmedNotification =
    "com.fotavia.reeditfilterpanelvc.updatefilterpreviewimages";
// Posted with the gadget as the object after every cancel.
inline constexpr const char* PXPanelCancelledNotification = "com.fotavia.diyfiltereditorvc.updatepreviewimage";

class PXPanelGadget : public ui::ViewController {
 public:
  static constexpr double kHeight = 60;
  static constexpr double kPanelViewDuration = 0.25;
  static constexpr gfx::Size kButtonDimension = {50, 60};

  PXPanelGadget();
  ~PXPanelGadget() override;

  // The button bar (blurred, the screen's width, 60 points high) with
  // confirm and cancel.
  void loadView() override;
  // The bar scrolled back to its first button.
  void reset();
  std::shared_ptr<PXActionBar> actionBar();

  // Hides the bar only when the panel takes the confirm, then ends a re-edit
  // and tells of it. A panel whose confirm waits for its last render sends
  // this again when the wait ends.
  void confirmAction();
  // Cancels the panel with the edit stack's cancelling flag set around it,
  // ends a re-edit, and tells of the cancel.
  void cancelAction();
  // Slides the panel's view down out of sight (at most 60 points) while it
  // fades, or back; a touch during that 0.25 s is ignored.
  void showHideAction();
  // The same, as the bar's buttons send them.
  void confirmAction(PXActionBarItem& sender);
  void cancelAction(PXActionBarItem& sender);
  void showHideAction(PXActionBarItem& sender);

  // Optional buttons, in the order added. The delegate's operation a button
  // sends is the delegate's as it stood when the button was added.
  std::shared_ptr<PXActionBarButtonItem> addResetButton();
  // Compare sends compareDownAction when pressed and compareUpAction when
  // released.
  std::shared_ptr<PXActionBarButtonItem> addCompareButton();
  std::shared_ptr<PXActionBarButtonItem> addShowHidePanelButton();
  std::shared_ptr<PXActionBarButtonItem> addHelpButton();
  // A button of the panel's own, whose action (an operation of the panel's
  // class) goes to the delegate; nullptr when the delegate is not a T.
  template <class T>
  std::shared_ptr<PXActionBarButtonItem> addButtonInternalName_action(std::string internalName,
                                                                     void (T::*action)(PXActionBarItem&)) {
    auto target = std::dynamic_pointer_cast<T>(delegate());
    if (!target) return nullptr;
    return actionBar()->addButtonItemInternalName_displayName_action_target(std::move(internalName), "", action,
                                                                             target);
  }

  // The confirm button; its look is active (full strength) or inactive
  // (dimmed, as a disabled item) while the panel cannot confirm now. An
  // inactive confirm still takes a press: the panel refuses it or lets it
  // wait for its render.
  std::shared_ptr<PXActionBarButtonItem> confirmButton() const { return confirmButton_; }
  void setConfirmActive(bool active);
  bool isConfirmActive() const { return confirmActive_; }
  static constexpr double kInactiveConfirmAlpha = 0.3;

  // On the root screen's bottom stack; a repeat is ignored.
  void show();
  void hide();

  bool isShowing() const { return isShowing_; }
  void setIsShowing(bool showing) { isShowing_ = showing; }
  bool panelViewShow() const { return panelViewShow_; }
  bool isPanelViewAnimating() const { return isPanelViewAnimating_; }

  std::shared_ptr<PXPanelGadgetDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<PXPanelGadgetDelegate>& delegate) { delegate_ = delegate; }

 private:
  bool isShowing_ = false;
  bool confirmActive_ = true;
  std::shared_ptr<PXActionBarButtonItem> confirmButton_;
  bool panelViewShow_ = true;
  bool isPanelViewAnimating_ = false;
  std::weak_ptr<PXPanelGadgetDelegate> delegate_;
  // Sends delegate operations (one on release; compare has one on press
  // too); held here, as the bar's items hold their targets weakly.
  struct DelegateAction {
    std::weak_ptr<PXPanelGadgetDelegate> delegate;
    void (PXPanelGadgetDelegate::*operation)() = nullptr;
    void (PXPanelGadgetDelegate::*pressOperation)() = nullptr;
    void send(PXActionBarItem&) { call(operation); }
    void sendPress(PXActionBarItem&) { call(pressOperation); }
    void call(void (PXPanelGadgetDelegate::*op)()) {
      auto d = delegate.lock();
      if (d && op) (d.get()->*op)();
    }
  };
  std::shared_ptr<DelegateAction> delegateAction(void (PXPanelGadgetDelegate::*operation)(),
                                                 void (PXPanelGadgetDelegate::*pressOperation)() = nullptr);
  std::vector<std::shared_ptr<DelegateAction>> delegateActions_;
};
