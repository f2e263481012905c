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
#include <string_view>

#include "controls/new_marks.h"
#include "platform/ui/view_controller.h"
#include "shell/panel_gadget_delegate.h"

class PXActionBarItem;
class PXFilter;
class PXFilterParameterValueContainer;
class PXImageWrapper;
class PXPanelGadget;
class PXPreviewViewController;

// "PX" + internal name with its first letter a-z upper-cased + suffix
// ("selectiveColor", "PanelViewController" gives
// "PXSelectiveColorPanelViewController"). Empty for a name that is empty,
// longer than 254 bytes or holds a byte outside printable ASCII: such a name
// selects no class.
std::string classNameFromInternalName(std::string_view internalName, std::string_view suffix);

class PXPanelViewController : public ui::ViewController, public PXPanelGadgetDelegate, public PXNewMarkUpdating {
 public:
  static constexpr const char* kCommonPreviewViewControllerClassName = "PXPreviewViewController";
  static constexpr double kShowPanelGadgetDelay = 0.01;
  static constexpr double kCompareUpDelay = 0.2;

  PXPanelViewController();
  ~PXPanelViewController() override;

  // The panel of a tool: the registered panel class
  // "PX<InternalName>PanelViewController" (first letter a-z upper-cased,
  // nothing else changed), made plainly; without one, the generic slider
  // panel for the filter of that name. nullptr (one log line) for a name
  // that is empty, longer than 254 bytes or not ASCII, or when neither a
  // panel nor a filter class exists for it.
  static std::shared_ptr<PXPanelViewController> createPanelViewControllerFromInternalName(
      std::string_view internalName);
  // The action of every tool item of the tool menus: makes the item's panel,
  // links item and panel both ways and pushes the panel through the root
  // screen (on the re-edit slot while a step is re-edited).
  virtual void showCorrespondingPanelViewAction(PXActionBarItem& item);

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

  // ---- The tool panels' render protocol (for panels that render while
  // their controls move). One render of the panel at most is in flight; the
  // changes that arrive meanwhile cost exactly one more render, 10 ms after
  // it ends, with the newest settings.
  //
  // A change of settings: filterParameterValueContainer_ has already been
  // replaced (never changed in place once a render may read it).
  void processParameterValueChanged();
  // Queues one render: a copy of the working filter with a copy of the
  // settings processes a clone of the preview result on the render queue;
  // the image is shown on the main thread. Nothing while a render is in
  // flight, after the panel closed, or without a filter or a preview result.
  virtual void processFilter();

  bool isProcessing() const { return isProcessing_; }
  bool isClosed() const { return isClosed_; }
  const std::shared_ptr<PXFilter>& filter() const { return filter_; }
  const std::shared_ptr<PXFilterParameterValueContainer>& filterParameterValueContainer() const {
    return filterParameterValueContainer_;
  }

  static constexpr double kRepeatRenderDelay = 0.01;

 protected:
  // The tool panels' confirm: a clone of the working filter (holding the
  // settings of the image on screen) with a 70-point thumbnail goes to the
  // edit stack, the working image becomes the preview result, the panel
  // hides. Refused (false, the panel stays) until a render has produced an
  // image.
  bool commonConfirmAction();
  // The tool panels' cancel: drops the working image, shows the preview
  // result again and hides.
  void commonCancelAction();
  // Where a finished render lands, on the main thread.
  virtual void renderDidFinish(std::shared_ptr<PXImageWrapper> image,
                               std::shared_ptr<PXFilterParameterValueContainer> settings);
  // Shows an image in the panel's preview view (nothing without one).
  void showInPreview(const std::shared_ptr<PXImageWrapper>& image);

  std::shared_ptr<PXImageWrapper> image_;
  // The working filter; only copies of it are rendered or enter the edit
  // stack. Its container holds the settings of the image on screen.
  std::shared_ptr<PXFilter> filter_;
  // The settings the next render uses.
  std::shared_ptr<PXFilterParameterValueContainer> filterParameterValueContainer_;
  bool isProcessing_ = false;
  bool parameterValueChanged_ = false;
  // Hidden (confirmed or cancelled): renders that end later are dropped.
  bool isClosed_ = false;

 private:
  std::shared_ptr<PXPreviewViewController> previewViewController_;
  std::shared_ptr<PXPanelGadget> panelGadget_;
  std::weak_ptr<PXActionBarItem> previousLevelItem_;
  std::string previewViewControllerClassName_ = kCommonPreviewViewControllerClassName;
};
