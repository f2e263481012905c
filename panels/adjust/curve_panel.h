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
// Documents folder. Each saved curve keeps the file it was read from, and
// overwrite, rename and delete act on that file. A write or removal that
// fails is told in the message strip, with why and the folder, and changes
// nothing else: a curve that cannot be deleted or renamed stays as it was.
// A save or rename that fails asks again, the name typed still in the
// prompt and the failure its message.
// A list of the curves (their order) that cannot be written is told too,
// and the panel shows the curves in the order a later read finds them.
//
// Main thread only, except the render, which the panel base runs on the
// render queue. Made with std::make_shared.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/choosable_item_group.h"
#include "controls/curve_tool.h"
#include "engine/curve_model.h"
#include "shell/panel_view_controller.h"

class PXActionBar;
class PXActionBarButtonItem;
class PXActionBarChooseListItem;
class PXActionBarItem;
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

  // One saved curve and the file (relative to the Documents folder) it was
  // read from or written to.
  struct SavedCurve {
    std::shared_ptr<PXCurveData> data;
    std::string file;
    std::weak_ptr<PXActionBarChooseListItem> item;
    const std::string& name() const { return *data->name; }
  };

  PXCurvePanelViewController();
  ~PXCurvePanelViewController() override;

  // The identity map, and the settings holding it with the identity points.
  void setDefaultValue();
  std::shared_ptr<PXFilterParameterValueContainer> createDefaultFilterParameterValueContainer() const;

  // The panel (the screen's width x 426 on the bottom band), the editor, the
  // chooser, then the saved curves with their bar or strip and thumbnails.
  void loadView() override;
  // The chooser: the editor edits that channel; nothing renders.
  void group_changeChoosedItem(PXChoosableItemGroup& group, int tag) override;
  // A round icon of the colour, 30 points across at the screen's scale.
  static std::shared_ptr<gfx::Image> createColorIcon(const gfx::Color& color);
  // Reset, compare, save, show/hide, rename, delete (the last two hidden).
  void loadPanelGadget() override;
  void resetAction() override;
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
  void createEmptyActionBar();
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
  void loadCustomCurveDatas();
  void loadCurvesByCurveNameListFile();
  void loadCurvesNotListInCurveNameListFile();
  // Appends the curve of that file (relative to the Documents folder).
  bool loadCurveFile(const std::string& file);
  // False when the list could not be written; `error`, when given, gets
  // the errno.
  bool saveCurveNameList(int* error = nullptr) const;
  // Writes the file of that name from the points; false when it failed
  // (told, and the text told put in `told` when given).
  bool saveCurve_points(const std::string& file, const std::string& name,
                        const std::array<PXCurvePoints, PXCurveChannelCount>& curves,
                        std::string* told = nullptr) const;

  // The typed name trimmed, when it can name a curve file; otherwise the
  // reason (empty for an empty name).
  static std::optional<std::string> curveNameFromTypedText(const std::string& typed, std::string& reason);

  const std::shared_ptr<PXCurveTool>& curveTool();
  const std::shared_ptr<PXChoosableItemGroup>& channelChooser() const { return channelChooser_; }
  const std::array<uint8_t, PXCurveColorMapSize>& colorMap() const { return colorMap_; }
  const std::vector<SavedCurve>& customCurveDataArray() const { return customCurveDataArray_; }
  const std::shared_ptr<PXActionBar>& customCurveActionBar() const { return customCurveActionBar_; }
  std::shared_ptr<PXActionBarChooseListItem> currentChoosedCustomCurveItem() const {
    return currentChoosedCustomCurveItem_;
  }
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
  // A saved curve has the name, or the name's file is the file of a saved
  // curve other than `renamed` (writing it would replace that curve).
  bool isNameUsed(const std::string& name, const SavedCurve* renamed) const;
  void setRenameAndDeleteHidden(bool hidden);
  // `returnButton`: the button Return answers (ui::AlertView::setReturnButtonIndex),
  // unset for the alert's own.
  void showAlert(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                 bool textInput, const std::string& text, std::optional<int> returnButton = std::nullopt);
  void showMessage(const std::string& format, const std::string& name) const;
  // The rename prompt, its field holding `text`, its message `message`.
  void showRenameAlertView(const std::string& text, const std::string& message);
  // The failure (a localized format of the name) over why the write into
  // `folder` failed; the text told.
  std::string showFailure(std::string_view format, const std::string& name, int error,
                          const std::filesystem::path& folder) const;
  // The list written after a curve was saved, renamed or deleted; false
  // when it could not be, which is told under `done` (a localized format of
  // the curve's name) with why and the folder, and the panel shows the
  // curves as they are stored.
  bool storeCurveNameList(std::string_view done, const std::string& name);
  // The saved curves read back, the chosen one (by its file) still chosen.
  void showStoredCurves();
  // The curve's thumbnail into its bar item, from the photo's thumbnail.
  void renderThumbnail(const SavedCurve& curve, const std::shared_ptr<PXImageWrapper>& thumbnail);
  std::shared_ptr<PXImageWrapper> photoThumbnail() const;

  std::shared_ptr<PXCurveTool> curveTool_;
  std::array<uint8_t, PXCurveColorMapSize> colorMap_{};
  std::vector<SavedCurve> customCurveDataArray_;
  std::shared_ptr<PXActionBar> customCurveActionBar_;
  std::shared_ptr<PXActionBarChooseListItem> currentChoosedCustomCurveItem_;
  std::shared_ptr<PXActionBarButtonItem> renameButton_;
  std::shared_ptr<PXActionBarButtonItem> deleteButton_;
  std::shared_ptr<ui::View> infoView_;
  std::shared_ptr<PXChoosableItemGroup> channelChooser_;
};
