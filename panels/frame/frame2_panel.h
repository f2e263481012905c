#pragma once
// PXFrame2PanelViewController ("frame2"): puts the photo into a frame: no
// frame, one of sixteen shapes cut out of a square card, a card that adapts
// to the photo, or one of four classic frames. Shapes and the adaptive card
// are filled with a solid colour, a pattern or the blurred photo (the
// decoration bar, with a callout for the colours and patterns), a factor
// slider sizes the frames that want one, and the photo is zoomed and moved
// in the frame's window on the preview (PXFramePreviewView).
//
// The panel keeps one frame filter for the item chosen last. Zoom, offset and
// factor are written into it on the main thread when a render is queued; the
// render draws a copy of it, and the step a confirm records is a copy of the
// filter as the last landed render drew it. A re-edited step whose frame the
// bar does not list keeps rendering with its own filter and confirms it.
//
// PXFrame2ShuffleProvider adds a random frame step to the dice's look, on the
// render queue, without any view: the photo starts at the window's smallest
// zoom, centred (frameScrollStart).
//
// Main thread only, but the shuffle. Made with std::make_shared.

#include <memory>
#include <string>
#include <vector>

#include "controls/choosable_item_group.h"
#include "editor/edit_stack_services.h"
#include "panels/frame/frame_preview.h"
#include "platform/graphics/color.h"
#include "shell/panel_view_controller.h"

class PXActionBar;
class PXActionBarChooseListItem;
class PXFrame2Filter;
class PXPopupPanel;
class PXSlider;
namespace ui {
class Control;
}  // namespace ui

class PXFrame2PanelViewController : public PXPanelViewController,
                                    public PXFramePreviewViewDelegate,
                                    public PXChoosableItemGroupDelegate {
 public:
  static constexpr double kPanelHeight = 112;
  static constexpr double kStripHeight = 56;
  static constexpr double kItemWidth = 50;
  static constexpr const char* kNoFrameItem = "none_mini";
  static constexpr int kSolidColorGroupTag = 0;
  static constexpr int kPatternNameGroupTag = 100;
  static constexpr int kPatternColorGroupTag = 101;

  PXFrame2PanelViewController();
  ~PXFrame2PanelViewController() override;

  // The 21 items, in bar order.
  static const std::vector<std::string>& frameItemNames();
  static const std::vector<gfx::Color>& solidColorArray();
  static const std::vector<gfx::Color>& patternColorArray();
  static const std::vector<gfx::Color>& patternBackgroundColorArray();
  static const std::vector<std::string>& patternNameArray();
  // "pattern_" + the second part of a "pattern_..." name, else the name.
  static std::string patternIconName(const std::string& patternName);
  // Colours from RGB bytes, alpha 1.
  static std::vector<gfx::Color> createColorArrayFromCArray(const unsigned char* bytes, int colorCount);

  // The frame filter of an item: a PXFrameSquareFilter with "shapeName" for a
  // name holding "shape", else the class "PX<Name>Filter" with its
  // "frameType". nullptr (logged) for a name no frame class answers to.
  static std::shared_ptr<PXFrame2Filter> createFilterFromInternalName(const std::string& name);

  void loadView() override;
  void loadPanelGadget() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  void resetAction() override;
  bool confirmAction() override;
  void cancelAction() override;
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;

  void chooseItem(PXActionBarItem& item);
  void chooseDecorationItem(PXActionBarItem& item);
  void factorSliderAction(ui::Control& sender);
  // The photo was moved or zoomed in the preview.
  void valueChanged() override;
  void group_changeChoosedItem(PXChoosableItemGroup& group, int tag) override;

  // Split disc of a pattern colour pair: background above, pattern below.
  static std::shared_ptr<gfx::Image> createColorIconBackgroundColor_patternColor(const gfx::Color& background,
                                                                                const gfx::Color& pattern);

  // ---- for tests and the variants
  const std::shared_ptr<PXActionBar>& actionBar() const { return actionBar_; }
  const std::shared_ptr<PXActionBar>& frameDecorationActionBar() const { return frameDecorationActionBar_; }
  const std::shared_ptr<PXSlider>& factorSlider() const { return factorSlider_; }
  const std::shared_ptr<PXActionBarChooseListItem>& currentChooseItem() const { return currentChooseItem_; }
  const std::shared_ptr<PXActionBarChooseListItem>& currentChooseDecorationItem() const {
    return currentChooseDecorationItem_;
  }
  const std::shared_ptr<PXFrame2Filter>& frameFilter() const { return frameFilter_; }
  std::shared_ptr<PXPopupPanel> colorPopupPanel() const { return colorPopupPanel_.lock(); }
  std::shared_ptr<PXPopupPanel> patternPopupPanel() const { return patternPopupPanel_.lock(); }
  double factorSliderValue() const { return factorSliderValue_; }
  const std::string& filterInternalName() const { return filterInternalName_; }
  const std::vector<std::string>& filterDataArray() const { return filterDataArray_; }
  std::shared_ptr<PXFramePreviewView> framePreviewView();
  // How many renders this panel has queued.
  int renderCount() const { return renderCount_; }

 protected:
  // The variants replace the item list and name themselves.
  PXFrame2PanelViewController(std::vector<std::string> items, std::string filterInternalName);

  bool confirmsWithoutRender() const override;
  RenderJob renderJob(std::shared_ptr<PXImageWrapper> source,
                      std::shared_ptr<PXFilterParameterValueContainer> settings) override;
  void renderDidFinish(std::shared_ptr<PXImageWrapper> image,
                       std::shared_ptr<PXFilterParameterValueContainer> settings) override;
  void commonActionWhenBackToParentLevel() override;

 private:
  static double factorSliderDefaultValue();
  void createFactorSliderWhenNeeded();
  void removeFactorSlider();
  void createFrameDecorationActionBar(const std::vector<std::string>& names);
  void removeFrameDecorationActionBar();
  void setFrameFilterParameterFromDecorationName(const std::string& name);
  std::shared_ptr<PXPopupPanel> createSolidColorPopupPanelFromSrcCtrl(const std::shared_ptr<ui::View>& control);
  std::shared_ptr<PXPopupPanel> createPatternPopupPanelFromSrcCtrl(const std::shared_ptr<ui::View>& control);
  std::shared_ptr<PXChoosableItemGroup> makeGroup(const gfx::Rect& frame, int tag, int rows, int cols);
  // The preview shows the preview result, the working image is dropped.
  void showPreviewResult();
  void markItem(const std::string& name);

  std::vector<std::string> filterDataArray_;
  std::string filterInternalName_;
  std::shared_ptr<PXSlider> factorSlider_;
  double factorSliderValue_ = 0.5;
  std::shared_ptr<PXActionBar> actionBar_;
  std::shared_ptr<PXActionBarChooseListItem> currentChooseItem_;
  std::shared_ptr<PXActionBar> frameDecorationActionBar_;
  std::shared_ptr<PXActionBarChooseListItem> currentChooseDecorationItem_;
  std::vector<std::string> currentFrameDecorationNameArray_;
  std::shared_ptr<PXFrame2Filter> frameFilter_;
  // The step the render just queued would record (a copy of the frame
  // filter with that render's values).
  std::shared_ptr<PXFilter> queuedStep_;
  std::weak_ptr<PXPopupPanel> colorPopupPanel_;
  std::weak_ptr<PXPopupPanel> patternPopupPanel_;
  int currentSolidColorIndex_ = 0;
  int currentPatternNameIndex_ = 0;
  int currentPatternColorIndex_ = 0;
  bool isChoosingItem_ = false;
  int renderCount_ = 0;
};

// The legacy frame panel's two variants, which nothing opens by menu.
class PXFrameClassicPanelViewController : public PXFrame2PanelViewController {
 public:
  PXFrameClassicPanelViewController();
};
class PXFrameSquarePanelViewController : public PXFrame2PanelViewController {
 public:
  PXFrameSquarePanelViewController();
};

class PXFrame2ShuffleProvider : public PXShuffleProvider {
 public:
  // In 6 of 11 calls an item of the 21 (the first, no frame, adds nothing):
  // a random decoration by number (0 blur, 1 solid colour, 2 pattern) among
  // those the frame offers, the photo at the window's smallest zoom,
  // centred, and a factor of 0.50 to 1.00.
  void shuffle(PXImageWrapper& image) override;
};
