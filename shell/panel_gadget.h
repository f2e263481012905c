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

  PXPanelGadget();
  ~PXPanelGadget() override;

  // The button bar with confirm and cancel.
  void loadView() override;

  // Hides the bar only when the panel takes the confirm, then ends a re-edit
  // and tells of it.
  void confirmAction();
  // Cancels the panel with the edit stack's cancelling flag set around it,
  // ends a re-edit, and tells of the cancel.
  void cancelAction();
  // Slides the panel's view down out of sight (at most 60 points) while it
  // fades, or back; a touch during that 0.25 s is ignored.
  void showHideAction();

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
  bool panelViewShow_ = true;
  bool isPanelViewAnimating_ = false;
  std::weak_ptr<PXPanelGadgetDelegate> delegate_;
};
