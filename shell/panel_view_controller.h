#pragma once
// PXPanelViewController: the base of every panel the root screen shows (the
// main menu bar, the tool menus and the tool panels). This base holds what
// the root screen and the confirm/cancel bar rely on: the working image, the
// preview controller chosen by class name (one shared instance for the
// default name), the confirm/cancel bar made on first use, the name label,
// compare, the re-edit hook, hiding through the root screen and the
// refresh of "new" marks.
//
// Main thread only. Panels are made with std::make_shared.

#include <memory>
#include <string>

#include "controls/new_marks.h"
#include "platform/ui/view_controller.h"
#include "shell/panel_gadget_delegate.h"

class PXActionBarItem;
class PXFilter;
class PXImageWrapper;
class PXPanelGadget;
class PXPreviewViewController;

class PXPanelViewController : public ui::ViewController, public PXPanelGadgetDelegate, public PXNewMarkUpdating {
 public:
  static constexpr const char* kCommonPreviewViewControllerClassName = "PXPreviewViewController";
  static constexpr double kShowPanelGadgetDelay = 0.01;
  static constexpr double kCompareUpDelay = 0.2;

  PXPanelViewController();
  ~PXPanelViewController() override;

  // The root screen's floating name label.
  void showNameLabel(const std::string& text);

  // Made on first use, with this panel as its delegate; loadPanelGadget then
  // adds the panel's own buttons. The same gadget afterwards.
  const std::shared_ptr<PXPanelGadget>& panelGadget();
  virtual void loadPanelGadget() {}
  // Shows the gadget 10 ms later.
  void showPanelGadget();
  void hidePanelGadget();

  // Pressed: the preview shows the image before this tool. Released: 200 ms
  // later the working image again, when there is one.
  void compareDownAction() override;
  void compareUpAction() override;

  // A panel that can be re-edited takes the recorded step's settings here;
  // the base only logs that it cannot.
  virtual void setReEditFilterData(const std::shared_ptr<PXFilter>& filter);

  // Made on first use from previewViewControllerClassName: the shared
  // instance for the default name, else a new instance of the registered
  // class (nullptr, logged, when there is none; the next call tries again).
  std::shared_ptr<PXPreviewViewController> previewViewController();
  void setPreviewViewController(std::shared_ptr<PXPreviewViewController> controller);
  const std::string& previewViewControllerClassName() const { return previewViewControllerClassName_; }
  void setPreviewViewControllerClassName(std::string name) { previewViewControllerClassName_ = std::move(name); }

  // Pops the panel from the root screen and hides the name label.
  void hide();

  // Refreshes the "new" marks of the panel's item bars: its view when that
  // is a bar, else each bar directly inside its view.
  void updateNewMark() override;

  // The menu item that opened the panel.
  std::shared_ptr<PXActionBarItem> previousLevelItem() const { return previousLevelItem_.lock(); }
  void setPreviousLevelItem(const std::shared_ptr<PXActionBarItem>& item) { previousLevelItem_ = item; }

  const std::shared_ptr<PXImageWrapper>& image() const { return image_; }
  void setImage(std::shared_ptr<PXImageWrapper> image) { image_ = std::move(image); }

  // The preview controller every panel with the default class name shows,
  // made on first use and kept for the life of the process.
  static std::shared_ptr<PXPreviewViewController> commonPreviewViewController();

 protected:
  std::shared_ptr<PXImageWrapper> image_;

 private:
  std::shared_ptr<PXPreviewViewController> previewViewController_;
  std::shared_ptr<PXPanelGadget> panelGadget_;
  std::weak_ptr<PXActionBarItem> previousLevelItem_;
  std::string previewViewControllerClassName_ = kCommonPreviewViewControllerClassName;
};
