#pragma once
// PXShareViewController: the share sheet. It slides up from the bottom over
// the editor; the user picks an output size and one of nine targets (the
// photo album, mail, Instagram, Twitter, Facebook, Flickr, Google+, Weibo,
// or the share sheet for anything else). The edit is rendered again from
// the full-size photo at the chosen size, kept while the size stays, and
// handed to the target. "Save as DIY Filter" saves the chain under a name
// (PXSaveAsDIYFilter).
//
// The sheet lies on the root screen's view as a child controller of the
// root. A render holds the sheet weakly: a result that arrives after the
// sheet has gone only hides the busy indicator.
//
// Main thread only. Made with std::make_shared (registered under its class
// name as a PXShowableScreen).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/ui/view_controller.h"
#include "shell/screens.h"

class PXActionBarButtonItem;
class PXActionBarItem;
class PXSaveAsDIYFilter;
namespace ui {
class Control;
class SegmentedControl;
}  // namespace ui

// One entry of the size choice: its label and the box the export fits in.
struct PXShareResolution {
  std::string label;
  gfx::Size size;
  bool operator==(const PXShareResolution&) const = default;
};

// The sizes offered for an edited image of `size`, smallest first: 612 and
// 1224 pixels on the short side when the image reaches them (the image's
// own size when it is smaller than 612), then the full size when it is not
// listed yet, exceeds 1224 on a side and no step limits the resolution.
std::vector<PXShareResolution> PXShareResolutionsForImageSize(gfx::Size size, bool limitResolution);

class PXShareViewController : public ui::ViewController, public PXShowableScreen {
 public:
  static constexpr double kSheetHeight = 455;
  static constexpr double kAnimationDuration = 0.25;
  static constexpr int kTargetCount = 9;
  static constexpr int kNoTarget = -1;

  // The target table: internal name (also the icon's), display name.
  struct Target {
    const char* internalName;
    const char* displayName;
    void (PXShareViewController::*action)();
  };
  static const Target kTargets[kTargetCount];

  static constexpr const char* kMailTitle = "This photo is developed in Fotavia.";
  static constexpr const char* kCaption = "Developed in #Fotavia";
  static constexpr const char* kWeiboCaption = "Developed in #Fotavia#";

  PXShareViewController();
  ~PXShareViewController() override;

  void loadView() override;

  // On the root screen, sliding up in 0.25 s; nothing (logged) without one.
  void show() override;
  // Slides down in 0.25 s, then leaves the root screen.
  void hide();
  void hideButtonAction(PXActionBarItem& sender);
  void saveButtonAction(PXActionBarItem& sender);

  void segmentedControlAction(ui::Control& sender);
  // The sender's tag is the target's index.
  void shareButtonAction(PXActionBarItem& sender);
  // The waiting target's action on the current image; nothing without both.
  void doShareAction();
  std::shared_ptr<gfx::Image> getShareImage() const { return image_; }

  std::shared_ptr<PXActionBarButtonItem> addShareButtonInternalName_displayName_action_x_y_superView(
      const std::string& internalName, const std::string& displayName, int tag, double x, double y,
      ui::View& superView);

  void photoAlbumShareAction();
  void mailShareAction();
  void instagramShareAction();
  void twitterShareAction();
  void facebookShareAction();
  void flickrShareAction();
  void googlePlusShareAction();
  void sinaWeiboShareAction();
  void othersShareAction();

  const std::vector<PXShareResolution>& resolutionArray() const { return resolutionArray_; }
  int64_t resolutionSegmentedCtrlCurrentSelectedIndex() const { return selectedIndex_; }
  int64_t currentShareButtonTag() const { return currentShareButtonTag_; }
  const std::shared_ptr<ui::SegmentedControl>& resolutionSegmentedCtrl() const { return segmentedCtrl_; }
  const std::vector<std::shared_ptr<PXActionBarButtonItem>>& shareButtons() const { return shareButtons_; }
  const std::shared_ptr<PXActionBarButtonItem>& closeButton() const { return closeButton_; }
  const std::shared_ptr<PXActionBarButtonItem>& saveButton() const { return saveButton_; }
  const std::shared_ptr<PXSaveAsDIYFilter>& saveAsDIYFilter() const { return saveAsDIYFilter_; }

 private:
  std::shared_ptr<PXShareViewController> self();
  // Shares the image through the sharer of that class name; how it ended,
  // and where its file went, is told in the message strip under the
  // target's name.
  void shareWith(const char* sharerClassName, const char* caption, const char* target);
  // The system-account sharer when it can share, else the own one.
  void shareWithAccountOr(const char* accountSharer, const char* ownSharer, const char* target);
  void markExported() const;

  std::vector<PXShareResolution> resolutionArray_;
  int64_t selectedIndex_ = 0;
  std::shared_ptr<gfx::Image> image_;
  // The edit generation image_ was rendered from: a saved or shared image
  // marks that edit exported (nothing to ask before it is closed).
  uint64_t imageEditGeneration_ = 0;
  int64_t currentShareButtonTag_ = kNoTarget;
  std::shared_ptr<ui::SegmentedControl> segmentedCtrl_;
  std::vector<std::shared_ptr<PXActionBarButtonItem>> shareButtons_;
  std::shared_ptr<PXActionBarButtonItem> closeButton_;
  std::shared_ptr<PXActionBarButtonItem> saveButton_;
  // Holds the sheet's own pending filter name.
  std::shared_ptr<PXSaveAsDIYFilter> saveAsDIYFilter_;
};
