#pragma once
// PXPanelViewController: the base of every panel the root screen shows (the
// main menu bar, the tool menus and the tool panels). This base holds what
// the root screen and the confirm/cancel bar rely on: the working image, the
// preview controller chosen by class name (one shared instance for the
// default name), the confirm/cancel bar made on first use, the name label,
// compare, the re-edit hook, hiding through the root screen, the refresh of
// "new" marks, and the tool panels' render protocol with its confirm.
//
// Main thread only. Panels are made with std::make_shared.

#include <cstdint>
#include <functional>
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
  // nothing else changed), made plainly; without one, what the fallback
  // makes for the name (the generic slider panel for the filter of that
  // name, installed at launch by registerShellClasses). nullptr (one log
  // line) for a name that is empty, longer than 254 bytes or not ASCII, or
  // when neither a panel nor the fallback's panel exists for it.
  static std::shared_ptr<PXPanelViewController> createPanelViewControllerFromInternalName(
      std::string_view internalName);
  // The maker of the panel of a tool without a panel class of its own; none
  // (nullptr) until one is installed.
  using FallbackPanelFactory = std::shared_ptr<PXPanelViewController> (*)(std::string_view internalName);
  static void setFallbackPanelFactory(FallbackPanelFactory make);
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
  // it ends, with the newest settings. Each render carries a token: only the
  // result of the latest one is shown, so a render queued before a change
  // that renders nothing (discardPendingRender) never lands afterwards.
  //
  // A change of settings: filterParameterValueContainer_ has already been
  // replaced (never changed in place once a render may read it).
  void processParameterValueChanged();
  // Queues one render of renderJob's work on the render queue; the image is
  // shown on the main thread. Nothing while a render is in flight, after the
  // panel closed, or when renderJob has nothing to render.
  virtual void processFilter();
  // A change of choice that renders nothing (a "none" item): the render in
  // flight, if any, lands unseen, and the owed repeat is dropped.
  void discardPendingRender();
  // A render is in flight or owed (the 10 ms repeat).
  bool isRenderPending() const { return isProcessing_ || parameterValueChanged_; }

  bool isProcessing() const { return isProcessing_; }
  bool isClosed() const { return isClosed_; }
  // Confirm was pressed while a render was pending; it completes when the
  // last render lands.
  bool isConfirmPending() const { return confirmPending_; }
  const std::shared_ptr<PXFilter>& filter() const { return filter_; }
  const std::shared_ptr<PXFilterParameterValueContainer>& filterParameterValueContainer() const {
    return filterParameterValueContainer_;
  }
  uint64_t renderToken() const { return renderToken_; }

  // Whether a confirm pressed now would record a step at once: the confirm
  // button looks active exactly then. By default: the panel is open, no
  // confirm waits, and either the current choice confirms without a render
  // or no render is pending and a rendered image exists. A panel with a
  // confirm of its own answers for it.
  virtual bool canConfirm() const;
  // Refreshes the confirm button's look from canConfirm(). The base calls it
  // whenever its render state changes; a panel calls it after changing what
  // canConfirm() reads (its choice, say).
  void updateConfirmButtonState();

  static constexpr double kRepeatRenderDelay = 0.01;

 protected:
  // The tool panels' confirm. Returns true when the step was recorded now:
  //  - when the current choice confirms without a render
  //    (confirmsWithoutRender), at once: a clone of the working filter, when
  //    there is one, goes to the edit stack with a thumbnail of the preview
  //    result (the image it leaves as it was), a pending
  //    render is discarded, the preview shows the preview result again and
  //    the panel hides;
  //  - otherwise, while a render is pending, the confirm waits (false): when
  //    the last render lands, the gadget's confirm is sent again, so the
  //    panel's confirmAction runs a second time and this returns true. Work
  //    a panel must do once therefore follows a true answer;
  //  - otherwise a clone of the working filter (holding the settings of the
  //    image on screen) with a 70-point thumbnail goes to the edit stack,
  //    the working image becomes the preview result and the panel hides.
  // Refused (false, the panel stays) before any image was rendered, after
  // the panel closed, and while a confirm already waits.
  bool commonConfirmAction();
  // True when the panel's current choice adds its step without a rendered
  // image (an overlay or frame "none", a geometry tool); false by default.
  virtual bool confirmsWithoutRender() const { return false; }
  // The tool panels' cancel: drops the working image, shows the preview
  // result again and hides.
  void commonCancelAction();
  // The end of confirm and cancel of the two-level (list) panels: drops the
  // working image, then hides.
  virtual void commonActionWhenBackToParentLevel();

  // What one render does on the render queue. By default a clone of the
  // working filter, given a copy of `settings`, processes `source` (a clone
  // of the preview result made for this render alone). A panel whose working
  // filter must not be cloned for a preview (its clone would lose state, as
  // a procedural light field frozen at its first frame) overrides this to
  // render its own filter: the job runs on the render queue while the main
  // thread goes on, so it may only touch what it owns or what the panel
  // never changes while a render is in flight. An empty job renders nothing.
  using RenderJob = std::function<std::shared_ptr<PXImageWrapper>()>;
  virtual RenderJob renderJob(std::shared_ptr<PXImageWrapper> source,
                              std::shared_ptr<PXFilterParameterValueContainer> settings);
  // Where the latest render's result lands, on the main thread (a result
  // that is not the latest, or that lands after the panel closed, never
  // comes here). By default an image that is not empty becomes the working
  // image, the working filter takes the settings it was rendered with, and
  // the preview shows it.
  virtual void renderDidFinish(std::shared_ptr<PXImageWrapper> image,
                               std::shared_ptr<PXFilterParameterValueContainer> settings);
  // Shows an image in the panel's preview view (nothing without one).
  void showInPreview(const std::shared_ptr<PXImageWrapper>& image);

  // For panels whose renders take long: the busy indicator shows
  // "Processing..." from each render queued until the latest render's
  // result lands (a dropped result leaves it up) or the panel closes.
  void setShowsBusyIndicatorWhileRendering(bool shows) { showsBusyIndicatorWhileRendering_ = shows; }
  static constexpr const char* kProcessingText = "Processing...";
  // Whether renders run at the preview-area size (the frames lay themselves
  // out for the preview then); false by default.
  virtual bool rendersAtPreviewSize() const { return false; }
  // The job that runs `filter` on `image` on the render queue (with the
  // preview-size flag around it when asked) and lets the filter go there,
  // while the render context is current.
  static RenderJob processJob(std::shared_ptr<PXFilter> filter, std::shared_ptr<PXImageWrapper> image,
                              bool atPreviewSize);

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
  uint64_t renderToken_ = 0;
  bool confirmPending_ = false;
  bool showsBusyIndicatorWhileRendering_ = false;
  bool busyIndicatorShown_ = false;

  void hideBusyIndicator();

  void renderLanded(uint64_t token, std::shared_ptr<PXImageWrapper> image,
                    std::shared_ptr<PXFilterParameterValueContainer> settings);
  // Once nothing is pending: completes a waiting confirm.
  void finishWaitingConfirm();
};
