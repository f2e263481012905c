#pragma once
// PXCurvePanelViewController: the panel of the tone curves ("curve"). The
// curve editor with its four-way channel chooser edits the master and the
// three colour curves; every change renders the photo through a curve
// filter, whose settings carry the 1024-byte colour map and the editor's
// four point lists, so a confirmed step can be re-edited.
//
// Under the chooser, the saved curves: a bar of named curves (each with a
// thumbnail of the photo through it), or, while none is saved, a strip that
// points at the save button. The gadget's save, rename and delete buttons
// manage them through alerts; the files are those of curve_files.h in the
// Documents folder, which other windows may change at the same time. The
// folder is read on a worker when the panel shows, and again after each
// change, so the bar shows what the folder holds; a file that cannot be
// read is told in the message strip the first time a run meets it, and
// left as it is. The bar makes the cells (and thumbnails) of what shows
// only. Two curves with the same name show by their files' names.
//
// Each saved curve keeps the file it was read from, and overwrite, rename
// and delete act on that file while it is still the file read: one another
// window changed or removed since is told and shown anew. A save or rename
// asks the folder: a name whose file exists is used. A write or removal
// that fails is told in the message strip, with why and the folder, and
// changes nothing else: a curve that cannot be deleted or renamed stays as
// it was. A save or rename that fails asks again, the name typed still in
// the prompt and the failure its message. A list of the curves (their
// order) that cannot be written is told too, and the panel shows the
// curves in the order a later read finds them.
//
// Main thread only, except the render, which the panel base runs on the
// render queue. Made with std::make_shared.

#include <array>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/choosable_item_group.h"
#include "controls/curve_tool.h"
#include "engine/curve_model.h"
#include "panels/adjust/curve_files.h"
#include "shell/panel_view_controller.h"

class PXActionBar;
class PXActionBarButtonItem;
class PXActionBarChooseListItem;
class PXActionBarItem;
class PXCellStrip;
class PXItemAction;
class PXImageWrapper;
namespace ui {
class AlertView;
class View;
}  // namespace ui

class PXCurvePanelViewController : public PXPanelViewController,
                                   public PXCurveToolDelegate,
                                   public PXChoosableItemGroupDelegate {
 public:
  static constexpr double kPanelHeight = 426;
  static constexpr double kCurveToolWidth = 300;
  static constexpr double kCurveToolHeight = 280;
  static constexpr double kChooserY = 289;
  static constexpr gfx::Size kChooserSize = {256, 50};
  static constexpr double kSavedCurvesY = 340;
  static constexpr double kSavedCurvesHeight = 86;
  static constexpr double kChannelIconPoints = 30;
  static constexpr double kCurveThumbnailDimension = 60;
  static constexpr double kArrowCentreX = 229;

  // One saved curve: the file (relative to the Documents folder) it was
  // read from or written to, as it was then, the name its cell shows, and
  // the cell while it is made.
  struct SavedCurve {
    std::shared_ptr<PXCurveData> data;
    std::string file;
    curvefiles::FileIdentity identity;
    std::string label;
    std::weak_ptr<PXActionBarChooseListItem> item;
    const std::string& name() const { return *data->name; }
  };

  PXCurvePanelViewController();
  ~PXCurvePanelViewController() override;

  // The identity map, and the settings holding it with the identity points.
  void setDefaultValue();
  std::shared_ptr<PXFilterParameterValueContainer> createDefaultFilterParameterValueContainer() const;

  // The panel (the screen's width x 426 on the bottom band), the editor and
  // the chooser; the saved curves are read on a worker (their bar or strip
  // shows once they are).
  void loadView() override;
  // The chooser: the editor edits that channel; nothing renders.
  void group_changeChoosedItem(PXChoosableItemGroup& group, int tag) override;
  // A round icon of the colour, 30 points across at the screen's scale.
  static std::shared_ptr<gfx::Image> createColorIcon(const gfx::Color& color);
  // Reset, compare, save, show/hide, rename, delete (the last two hidden).
  void loadPanelGadget() override;
  void resetAction() override;
  // Also reads the saved curves again.
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  // The recorded step's four point lists into the editor; a missing or
  // damaged list is the straight line. Renders on appearing.
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;
  // Every editor change: the map and the points go into the settings and a
  // render is queued.
  void curveToolChanged(PXCurveTool& tool) override;
  bool confirmAction() override;
  void cancelAction() override;

  // ---- Saved curves
  void createInfoView();
  void createCustomCurveItemsActionBar();
  // The thumbnails of the cells made that have none yet, on the render
  // queue.
  void generateCurvePreviewImages();
  void generatePreviewImageOfCurrentChoosedCurve();
  void customCurveDataItemAction(PXActionBarItem& item);
  void saveAction();
  void saveAction(PXActionBarItem&) { saveAction(); }
  void renameAction(PXActionBarItem& sender);
  void deleteAction(PXActionBarItem& sender);
  // `text` pre-fills the field; `message` replaces the usual request.
  void showSaveAlertView(const std::string& text = {}, const std::string& message = {});
  void alertView_clickedButtonAtIndex(ui::AlertView& alert, int buttonIndex);
  void overwriteAlertView_clickedButtonAtIndex(int buttonIndex);
  void saveAlertView_clickedButtonAtIndex(int buttonIndex, const std::string& typed);
  void renameAlertView_clickedButtonAtIndex(int buttonIndex, const std::string& typed);
  void deleteAlertView_clickedButtonAtIndex(int buttonIndex);
  // The saved curves read again now, on the calling (main) thread; the bar
  // follows.
  void loadCustomCurveDatas();
  // The same on the render queue, the bar following once they are read.
  void loadCustomCurveDatasInBackground();

  // The typed name trimmed, when it can name a curve file; otherwise the
  // reason to ask again with.
  static std::optional<std::string> curveNameFromTypedText(const std::string& typed, std::string& reason);
  // A cell of the bar: the name on one line, cut as every strip of saved
  // things cuts it (PXCellStrip::nameCell).
  static std::shared_ptr<PXActionBarChooseListItem> makeCurveCell(const std::string& label, PXItemAction action);

  const std::shared_ptr<PXCurveTool>& curveTool();
  const std::shared_ptr<PXChoosableItemGroup>& channelChooser() const { return channelChooser_; }
  const std::array<uint8_t, PXCurveColorMapSize>& colorMap() const { return colorMap_; }
  const std::vector<SavedCurve>& customCurveDataArray() const { return customCurveDataArray_; }
  const std::shared_ptr<PXActionBar>& customCurveActionBar() const { return customCurveActionBar_; }
  const std::shared_ptr<PXCellStrip>& curveStrip() const { return curveStrip_; }
  // The chosen curve's cell while it is made.
  std::shared_ptr<PXActionBarChooseListItem> currentChoosedCustomCurveItem() const;
  const std::shared_ptr<PXActionBarButtonItem>& renameButton() const { return renameButton_; }
  const std::shared_ptr<PXActionBarButtonItem>& deleteButton() const { return deleteButton_; }
  const std::shared_ptr<ui::View>& infoView() const { return infoView_; }

 protected:
  // After a reset (or a render that could not run) the editor's curves are
  // confirmed as they stand, without a rendered image.
  bool confirmsWithoutRender() const override;

 private:
  std::array<PXCurvePoints, PXCurveChannelCount> editorPoints();
  // The settings with the editor's map and points, replacing the current
  // ones (a render may still read those).
  void takeSettingsFromEditor();
  SavedCurve* chosenCurve();
  const SavedCurve* curveOfFile(const std::string& file) const;
  void setRenameAndDeleteHidden(bool hidden);
  // `returnButton`: the button Return answers (ui::AlertView::setReturnButtonIndex),
  // unset for the alert's own.
  void showAlert(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                 bool textInput, const std::string& text, std::optional<int> returnButton = std::nullopt);
  void showMessage(const std::string& format, const std::string& name) const;
  // The curves read again (as a change here or in another window left
  // them), then the message.
  void showAgain(const std::string& format, const std::string& name);
  // The rename prompt, its field holding `text`, its message `message`.
  void showRenameAlertView(const std::string& text, const std::string& message);
  // The failure (a localized format of the name) over why the write into
  // `folder` failed; the text told.
  std::string showFailure(std::string_view format, const std::string& name, int error,
                          const std::filesystem::path& folder) const;
  // What a change that was made tells: `done` (a localized format of the
  // name), over why the list of the curves could not be written when it
  // could not.
  void tellDone(std::string_view done, const std::string& name, const curvefiles::WriteResult& result) const;
  // The curves of a scan shown: the bar (or the strip) follows, the chosen
  // curve stays chosen while its file is shown (or the scan is not `whole`,
  // only the files up to a point), and files that could not be read are
  // told the first time a run meets them.
  void showScannedCurves(std::vector<curvefiles::ScannedCurve> scanned, bool whole);
  // The curve of that file chosen: its cell marked and scrolled to.
  void chooseFile(const std::string& file);
  void forgetChosenCurve();
  std::shared_ptr<PXActionBarChooseListItem> makeCell(size_t index);
  // The thumbnail of the curve as it is read, when one is made.
  std::shared_ptr<gfx::Image> cachedThumbnail(const SavedCurve& curve);
  std::shared_ptr<PXImageWrapper> photoThumbnail();

  // The last scan of the folder, files that could not be read included.
  std::vector<curvefiles::ScannedCurve> scanned_;
  uint64_t scanGeneration_ = 0;
  bool scanInFlight_ = false;
  std::optional<std::string> chosenFile_;
  struct Thumbnail {
    std::string file;
    curvefiles::FileIdentity identity;
    std::shared_ptr<gfx::Image> image;
    uint64_t used = 0;
  };
  std::vector<Thumbnail> thumbnails_;
  // What a curve's thumbnail is drawn from: its points and the photo's
  // thumbnail.
  struct ThumbnailJob {
    std::string file;
    curvefiles::FileIdentity identity;
    std::array<PXCurvePoints, PXCurveChannelCount> points;
    std::shared_ptr<PXImageWrapper> image;
  };
  void renderThumbnails(std::vector<ThumbnailJob> jobs);
  uint64_t thumbnailUse_ = 0;
  std::vector<std::pair<std::string, curvefiles::FileIdentity>> thumbnailsAsked_;
  std::shared_ptr<PXImageWrapper> photoThumbnail_;
  std::weak_ptr<PXImageWrapper> photoThumbnailSource_;
  std::shared_ptr<PXCellStrip> curveStrip_;
  std::shared_ptr<PXCurveTool> curveTool_;
  std::array<uint8_t, PXCurveColorMapSize> colorMap_{};
  std::vector<SavedCurve> customCurveDataArray_;
  std::shared_ptr<PXActionBar> customCurveActionBar_;
  std::shared_ptr<PXActionBarButtonItem> renameButton_;
  std::shared_ptr<PXActionBarButtonItem> deleteButton_;
  std::shared_ptr<ui::View> infoView_;
  std::shared_ptr<PXChoosableItemGroup> channelChooser_;
};
