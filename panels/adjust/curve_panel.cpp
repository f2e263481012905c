#include "panels/adjust/curve_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "controls/action_bar.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/image_wrapper.h"
#include "filters/adjust/curve.h"
#include "panels/adjust/curve_files.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/folder_walk.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_field.h"
#include "shell/message_box.h"
#include "shell/panel_gadget.h"

namespace {

const gfx::Color kAccent = gfx::Color::rgb(1.0, 0.84706, 0.0);
constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";

std::string trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kWhiteSpace);
  return std::string(text.substr(first, last - first + 1));
}

// "%@" of a localized format filled with `text`.
std::string formatLocalized(std::string_view key, std::string_view text) {
  std::string format = fnd::localizedString(key);
  const size_t at = format.find("%@");
  if (at != std::string::npos) format.replace(at, 2, text);
  return format;
}

std::filesystem::path curveFilesPath() { return fnd::documentsRoot(); }

constexpr std::string_view kRenameFailedMessage = "Curve \"%@\" could not be renamed.";
constexpr const char* kSavedMessage = "Curve \"%@\" saved.";
// For the questions that replace or delete a saved curve: Return is Cancel,
// so that no key alone (two quick presses, a held key) loses the file.
constexpr int kReturnKeepsTheCurve = 0;

PXCurvePoints identityPoints() { return {{0, 0}, {255, 255}}; }

}  // namespace

PXCurvePanelViewController::PXCurvePanelViewController() {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
  setDefaultValue();
  filterParameterValueContainer_ = createDefaultFilterParameterValueContainer();
  filter_ = std::make_shared<PXCurveFilter>();
  filter_->setParameterValueContainer(filterParameterValueContainer_->clone());
}

PXCurvePanelViewController::~PXCurvePanelViewController() = default;

void PXCurvePanelViewController::setDefaultValue() {
  for (int i = 0; i < PXCurveChannelMapSize; ++i) {
    for (int c = 0; c < 4; ++c) colorMap_[static_cast<size_t>(i * 4 + c)] = static_cast<uint8_t>(i);
  }
}

std::shared_ptr<PXFilterParameterValueContainer> PXCurvePanelViewController::createDefaultFilterParameterValueContainer()
    const {
  auto container = std::make_shared<PXFilterParameterValueContainer>();
  uint8_t identity[PXCurveColorMapSize];
  for (int i = 0; i < PXCurveColorMapSize; ++i) identity[i] = static_cast<uint8_t>(i / 4);
  container->setUnsignedCharCArrayValue_count_forParameter(identity, PXCurveColorMapSize, PXCurveFilter::kColorMap);
  for (const char* name : PXCurveFilter::kInteractablePoints) {
    container->setCGPointNSArrayValue_forParameter(identityPoints(), name);
  }
  return container;
}

const std::shared_ptr<PXCurveTool>& PXCurvePanelViewController::curveTool() {
  // Made on first use: a re-edit may hand over its points before the view
  // is built.
  if (!curveTool_) {
    const double W = ui::mainScreen().size.width;
    const double x0 = std::trunc((W - 320) * 0.5) + 20;
    curveTool_ = PXCurveTool::initWithFrame(gfx::makeRect(x0, 10, kCurveToolWidth, kCurveToolHeight));
    curveTool_->setDelegate(std::static_pointer_cast<PXCurvePanelViewController>(shared_from_this()));
  }
  return curveTool_;
}

void PXCurvePanelViewController::loadView() {
  const gfx::Size screen = ui::mainScreen().size;
  const double W = screen.width;
  auto view = std::make_shared<ui::View>(
      gfx::makeRect(0, screen.height - PXPanelGadget::kHeight - kPanelHeight, W, kPanelHeight));
  view->setBackgroundColor(gfx::Color::clear());
  view->setClipsToBounds(false);
  setView(view);

  const auto& tool = curveTool();
  view->addSubview(tool);

  const double x0 = tool->frame().minX();
  channelChooser_ = PXChoosableItemGroup::initWithFrame(
      gfx::makeRect(x0 + 20, kChooserY, kChooserSize.width, kChooserSize.height));
  channelChooser_->setBackgroundColor(gfx::Color::clear());
  channelChooser_->setRowCount(1);
  channelChooser_->setColCount(4);
  channelChooser_->setTag(0);
  channelChooser_->setMultiChoosable(false);
  channelChooser_->setChoosingStyle(kPXChoosingStyleEllipse);
  channelChooser_->setChoosingBorderColor(kAccent);
  channelChooser_->setDelegate(std::static_pointer_cast<PXCurvePanelViewController>(shared_from_this()));
  const gfx::Color colours[PXCurveChannelCount] = {gfx::Color::rgb(1, 1, 1), gfx::Color::rgb(1, 0.3, 0.3),
                                                   gfx::Color::rgb(0.3, 1, 0.3), gfx::Color::rgb(0.3, 0.5, 1)};
  for (int tag = 0; tag < PXCurveChannelCount; ++tag) {
    channelChooser_->addChoosableItem_tag(createColorIcon(colours[tag]), tag);
  }
  channelChooser_->chooseItemByTag(0);
  view->addSubview(channelChooser_);

  loadCustomCurveDatas();
  createCustomCurveItemsActionBar();
  generateCurvePreviewImages();
}

void PXCurvePanelViewController::group_changeChoosedItem(PXChoosableItemGroup&, int tag) {
  curveTool()->setCurrentCurveChannel(tag);
}

std::shared_ptr<gfx::Image> PXCurvePanelViewController::createColorIcon(const gfx::Color& color) {
  const double scale = ui::mainScreen().scale;
  const int s = static_cast<int>(kChannelIconPoints * scale);
  auto context = gfx::BitmapContext::create(s, s, gfx::PixelLayout::RGBAPremultiplied);
  if (!context) return nullptr;
  context->setBlendMode(gfx::BlendMode::Copy);
  context->clearRect(gfx::makeRect(0, 0, s, s));
  const gfx::Rect disc = gfx::makeRect(2, 2, s - 4, s - 4);
  context->setFillColor(color);
  context->fillEllipseInRect(disc);
  context->setStrokeColor(gfx::Color::white(1));
  context->setLineWidth(3);
  context->strokeEllipseInRect(disc);
  context->setStrokeColor(gfx::Color::rgb(0, 0, 0, 0.5));
  context->setLineWidth(1);
  context->strokeEllipseInRect(gfx::makeRect(1, 1, s - 2, s - 2));
  return context->takeImage(scale);
}

void PXCurvePanelViewController::loadPanelGadget() {
  const auto& gadget = panelGadget();
  gadget->addResetButton();
  gadget->addCompareButton();
  gadget->addButtonInternalName_action<PXCurvePanelViewController>(
      "save", static_cast<void (PXCurvePanelViewController::*)(PXActionBarItem&)>(
                  &PXCurvePanelViewController::saveAction));
  gadget->addShowHidePanelButton();
  renameButton_ = gadget->addButtonInternalName_action("rename", &PXCurvePanelViewController::renameAction);
  deleteButton_ = gadget->addButtonInternalName_action("delete", &PXCurvePanelViewController::deleteAction);
  setRenameAndDeleteHidden(true);
}

void PXCurvePanelViewController::setRenameAndDeleteHidden(bool hidden) {
  if (renameButton_) renameButton_->setHidden(hidden);
  if (deleteButton_) deleteButton_->setHidden(hidden);
}

void PXCurvePanelViewController::resetAction() {
  currentChoosedCustomCurveItem_.reset();
  if (customCurveActionBar_) customCurveActionBar_->unchooseCurrentItem();
  const auto& tool = curveTool();
  tool->reset();
  tool->setCurrentCurveChannel(PXCurveChannelAll);
  setRenameAndDeleteHidden(true);
  // Nothing renders, and a render still under way lands unseen.
  discardPendingRender();
  image_ = nullptr;
  takeSettingsFromEditor();
  filter_->setParameterValueContainer(filterParameterValueContainer_->clone());
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  panelGadget()->reset();
  updateConfirmButtonState();
}

void PXCurvePanelViewController::viewWillAppear(bool) {
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  showPanelGadget();
  showNameLabel(fnd::localizedString("Curve"));
}

void PXCurvePanelViewController::viewDidAppear(bool) { curveToolChanged(*curveTool()); }

void PXCurvePanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  if (!filter) return;
  const auto& stored = filter->parameterValueContainer();
  const auto& tool = curveTool();
  for (int c = 0; c < PXCurveChannelCount; ++c) {
    std::optional<PXCurvePoints> points;
    if (stored) points = stored->getCGPointNSArrayValueForParameter(PXCurveFilter::kInteractablePoints[c]);
    if (!points) {
      points = identityPoints();
    } else if (!curvefiles::sanitizeCurvePoints(*points)) {
      fnd::logf("curve panel: the recorded points of channel %d are not numbers; the channel starts straight", c);
      points = identityPoints();
    }
    tool->setInteractablePoints_ofCurveChannel(*points, c);
  }
  takeSettingsFromEditor();
}

std::array<PXCurvePoints, PXCurveChannelCount> PXCurvePanelViewController::editorPoints() {
  std::array<PXCurvePoints, PXCurveChannelCount> points;
  for (int c = 0; c < PXCurveChannelCount; ++c) {
    if (auto list = curveTool()->getInteractablePointsOfCurveChannel(c)) points[static_cast<size_t>(c)] = *list;
  }
  return points;
}

void PXCurvePanelViewController::takeSettingsFromEditor() {
  curveTool()->getColorMap(colorMap_.data());
  auto settings = filterParameterValueContainer_->clone();
  settings->setUnsignedCharCArrayValue_count_forParameter(colorMap_.data(), PXCurveColorMapSize,
                                                          PXCurveFilter::kColorMap);
  const auto points = editorPoints();
  for (int c = 0; c < PXCurveChannelCount; ++c) {
    settings->setCGPointNSArrayValue_forParameter(points[static_cast<size_t>(c)], PXCurveFilter::kInteractablePoints[c]);
  }
  filterParameterValueContainer_ = std::move(settings);
}

void PXCurvePanelViewController::curveToolChanged(PXCurveTool&) {
  takeSettingsFromEditor();
  processParameterValueChanged();
}

bool PXCurvePanelViewController::confirmsWithoutRender() const { return !image_ && !isRenderPending(); }

bool PXCurvePanelViewController::confirmAction() {
  if (confirmsWithoutRender()) {
    // The working filter must hold the editor's curves as they stand.
    takeSettingsFromEditor();
    filter_->setParameterValueContainer(filterParameterValueContainer_->clone());
  }
  return commonConfirmAction();
}

void PXCurvePanelViewController::cancelAction() { commonCancelAction(); }

// ---- Saved curves

std::optional<std::string> PXCurvePanelViewController::curveNameFromTypedText(const std::string& typed,
                                                                              std::string& reason) {
  reason.clear();
  std::string name = trimmed(typed);
  if (name.empty()) return std::nullopt;
  if (!curvefiles::curveFileNameForName(name)) {
    reason = fnd::localizedString(
        "A curve name cannot hold \"/\", be \".\" or \"..\", or be longer than 251 bytes.");
    return std::nullopt;
  }
  return name;
}

void PXCurvePanelViewController::createInfoView() {
  const double W = ui::mainScreen().size.width;
  infoView_ = std::make_shared<ui::View>(gfx::makeRect(0, kSavedCurvesY, W, kSavedCurvesHeight));
  infoView_->setBackgroundColor(gfx::Color::rgb(0.098, 0.1176, 0.1373));
  if (auto arrow = ui::imageNamed("curve_arrow")) {
    auto arrowView = std::make_shared<ui::ImageView>(arrow);
    const gfx::Size size = arrowView->frame().size;
    arrowView->setFrame(
        gfx::makeRect(kArrowCentreX - size.width / 2, kSavedCurvesHeight - size.height, size.width, size.height));
    infoView_->addSubview(arrowView);
  } else {
    fnd::log("curve panel: no curve_arrow image");
  }
  auto label = std::make_shared<ui::Label>(gfx::makeRect(0, 5, W, 40));
  label->setBackgroundColor(gfx::Color::clear());
  label->setTextColor(gfx::Color::white(0.7));
  label->setText(fnd::localizedString("Tap to save current Curve"));
  label->setFont(ui::Font::named("AvenirNextCondensed-Regular", 20));
  label->setTextAlignment(ui::TextAlignment::Center);
  infoView_->addSubview(label);
  view()->addSubview(infoView_);
}

void PXCurvePanelViewController::createCustomCurveItemsActionBar() {
  if (customCurveDataArray_.empty()) {
    createInfoView();
    return;
  }
  createEmptyActionBar();
  const auto self = std::static_pointer_cast<PXCurvePanelViewController>(shared_from_this());
  for (SavedCurve& curve : customCurveDataArray_) {
    curve.item = customCurveActionBar_->addDynamicChooseListItemInternalName_displayName_action_target(
        curve.name(), curve.name(), &PXCurvePanelViewController::customCurveDataItemAction, self);
  }
}

void PXCurvePanelViewController::createEmptyActionBar() {
  const double W = ui::mainScreen().size.width;
  customCurveActionBar_ = PXActionBar::initWithFrame(gfx::makeRect(0, kSavedCurvesY, W, kSavedCurvesHeight));
  customCurveActionBar_->setBackgroundColor(gfx::Color::rgb(0.15, 0.15, 0.15, 0.7));
  customCurveActionBar_->setChoosingMarkType(kPXChoosingMarkTypeRectangle);
  customCurveActionBar_->setChoosingMarkColor(kAccent);
  customCurveActionBar_->setButtonDimension({66, 66});
  view()->addSubview(customCurveActionBar_);
}

std::shared_ptr<PXImageWrapper> PXCurvePanelViewController::photoThumbnail() const {
  const auto photo = PXCoreDataManager::sharedSingleton().previewResultImage();
  if (!photo || photo->isEmpty()) return nullptr;
  return photo->generateSquareThumbnailImageWrapper(kCurveThumbnailDimension);
}

void PXCurvePanelViewController::renderThumbnail(const SavedCurve& curve,
                                                 const std::shared_ptr<PXImageWrapper>& thumbnail) {
  if (!curve.item.lock() || !thumbnail) return;
  // Sampling a curve's map and drawing it are the render queue's work; the
  // main thread copies what the render reads and later shows the picture.
  std::array<PXCurvePoints, PXCurveChannelCount> points;
  for (size_t c = 0; c < points.size(); ++c) points[c] = *curve.data->curves[c];
  renderOnFilterQueue(
      [points = std::move(points), image = thumbnail->clone(),
       scale = ui::mainScreen().scale]() -> std::shared_ptr<gfx::Image> {
        PXCurveModel model;
        for (int c = 0; c < PXCurveChannelCount; ++c) {
          model.setInteractablePoints_ofCurveChannel(points[static_cast<size_t>(c)], c);
        }
        uint8_t map[PXCurveColorMapSize];
        model.getColorMap(map);
        auto filter = std::make_shared<PXCurveFilter>();
        auto settings = std::make_shared<PXFilterParameterValueContainer>();
        settings->setUnsignedCharCArrayValue_count_forParameter(map, PXCurveColorMapSize, PXCurveFilter::kColorMap);
        filter->setParameterValueContainer(settings);
        filter->processGuarded(*image);
        return image->createUIImage(scale);
      },
      [weakItem = curve.item](std::shared_ptr<gfx::Image> picture) {
        const auto item = weakItem.lock();
        if (!item || !picture) return;
        item->setImage(picture);
        item->setNeedsDisplay();
      });
}

void PXCurvePanelViewController::generateCurvePreviewImages() {
  if (customCurveDataArray_.empty()) return;
  const auto thumbnail = photoThumbnail();
  for (const SavedCurve& curve : customCurveDataArray_) renderThumbnail(curve, thumbnail);
}

void PXCurvePanelViewController::generatePreviewImageOfCurrentChoosedCurve() {
  const SavedCurve* curve = chosenCurve();
  if (!curve) {
    fnd::log("generatePreviewImageOfCurrentChoosedCurve failed.");
    return;
  }
  renderThumbnail(*curve, photoThumbnail());
}

PXCurvePanelViewController::SavedCurve* PXCurvePanelViewController::chosenCurve() {
  if (!currentChoosedCustomCurveItem_) return nullptr;
  for (SavedCurve& curve : customCurveDataArray_) {
    if (curve.item.lock() == currentChoosedCustomCurveItem_) return &curve;
  }
  return nullptr;
}

bool PXCurvePanelViewController::isNameUsed(const std::string& name, const SavedCurve* renamed) const {
  const std::optional<std::string> file = curvefiles::curveFileNameForName(name);
  for (const SavedCurve& curve : customCurveDataArray_) {
    if (curve.name() == name) return true;
    if (file && curve.file == *file && &curve != renamed) return true;
  }
  return false;
}

void PXCurvePanelViewController::customCurveDataItemAction(PXActionBarItem& item) {
  auto chosen = std::dynamic_pointer_cast<PXActionBarChooseListItem>(item.shared_from_this());
  if (!chosen) return;
  setRenameAndDeleteHidden(false);
  currentChoosedCustomCurveItem_ = chosen;
  const SavedCurve* curve = chosenCurve();
  if (!curve) return;
  const auto& tool = curveTool();
  for (int c = 0; c < PXCurveChannelCount; ++c) {
    tool->setInteractablePoints_ofCurveChannel(*curve->data->curves[static_cast<size_t>(c)], c);
  }
  tool->setCurrentCurveChannel(PXCurveChannelAll);
  curveToolChanged(*tool);
}

void PXCurvePanelViewController::showAlert(const std::string& title, const std::string& message,
                                           const std::vector<std::string>& buttons, bool textInput,
                                           const std::string& text, std::optional<int> returnButton) {
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  auto alert = std::make_shared<ui::AlertView>(
      title, message, buttons.at(0), buttons.size() > 1 ? buttons[1] : std::string(),
      [weak](ui::AlertView& alert, int index) {
        if (auto self = std::static_pointer_cast<PXCurvePanelViewController>(weak.lock())) {
          self->alertView_clickedButtonAtIndex(alert, index);
        }
      });
  for (size_t i = 2; i < buttons.size(); ++i) alert->addButtonWithTitle(buttons[i]);
  if (returnButton) alert->setReturnButtonIndex(*returnButton);
  if (textInput) {
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    alert->textField()->setText(text);
  }
  alert->show();
}

void PXCurvePanelViewController::showMessage(const std::string& format, const std::string& name) const {
  PXMessageNotificationBox::sharedSingleton().showMessage(formatLocalized(format, name));
}

std::string PXCurvePanelViewController::showFailure(std::string_view format, const std::string& name, int error,
                                                    const std::filesystem::path& folder) const {
  std::string told = formatLocalized(format, name) + "\n" + writeFailureReason(error, "Documents", folder);
  PXMessageNotificationBox::sharedSingleton().showMessage(told);
  return told;
}

void PXCurvePanelViewController::saveAction() {
  if (!currentChoosedCustomCurveItem_) {
    showSaveAlertView();
    return;
  }
  showAlert(fnd::localizedString("Overwrite"),
            formatLocalized("Do you want to overwrite curve \"%@\"?", currentChoosedCustomCurveItem_->internalName()),
            {fnd::localizedString("Cancel"), fnd::localizedString("Overwrite"),
             fnd::localizedString("Save as new curve")},
            false, {}, kReturnKeepsTheCurve);
}

void PXCurvePanelViewController::showSaveAlertView(const std::string& text, const std::string& message) {
  showAlert(fnd::localizedString("Save"), message.empty() ? fnd::localizedString("Enter curve name please.") : message,
            {fnd::localizedString("Cancel"), fnd::localizedString("Save")}, true, text);
}

void PXCurvePanelViewController::renameAction(PXActionBarItem&) {
  if (!currentChoosedCustomCurveItem_) return;
  showRenameAlertView({}, fnd::localizedString("Enter new curve name please."));
}

void PXCurvePanelViewController::showRenameAlertView(const std::string& text, const std::string& message) {
  showAlert(fnd::localizedString("Rename"), message, {fnd::localizedString("Cancel"), fnd::localizedString("Rename")},
            true, text);
}

void PXCurvePanelViewController::deleteAction(PXActionBarItem&) {
  if (!currentChoosedCustomCurveItem_) return;
  showAlert(fnd::localizedString("Delete"),
            formatLocalized("Are you sure you want to delete Curve \"%@\"?",
                            currentChoosedCustomCurveItem_->displayName()),
            {fnd::localizedString("Cancel"), fnd::localizedString("Delete")}, false, {}, kReturnKeepsTheCurve);
}

void PXCurvePanelViewController::alertView_clickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
  const auto field = alert.textField();
  const std::string typed = field ? field->text() : std::string();
  if (alert.title() == fnd::localizedString("Overwrite")) {
    overwriteAlertView_clickedButtonAtIndex(buttonIndex);
  } else if (alert.title() == fnd::localizedString("Save")) {
    saveAlertView_clickedButtonAtIndex(buttonIndex, typed);
  } else if (alert.title() == fnd::localizedString("Rename")) {
    renameAlertView_clickedButtonAtIndex(buttonIndex, typed);
  } else if (alert.title() == fnd::localizedString("Delete")) {
    deleteAlertView_clickedButtonAtIndex(buttonIndex);
  }
}

void PXCurvePanelViewController::overwriteAlertView_clickedButtonAtIndex(int buttonIndex) {
  if (buttonIndex == 2) {
    showSaveAlertView();
    return;
  }
  if (buttonIndex != 1) return;
  SavedCurve* curve = chosenCurve();
  if (!curve) return;
  const auto points = editorPoints();
  if (!saveCurve_points(curve->file, curve->name(), points)) return;
  showMessage(kSavedMessage, curve->name());
  auto data = std::make_shared<PXCurveData>();
  data->name = curve->name();
  for (int c = 0; c < PXCurveChannelCount; ++c) {
    *data->curves[static_cast<size_t>(c)] = points[static_cast<size_t>(c)];
  }
  curve->data = std::move(data);
  generatePreviewImageOfCurrentChoosedCurve();
}

void PXCurvePanelViewController::saveAlertView_clickedButtonAtIndex(int buttonIndex, const std::string& typed) {
  if (buttonIndex != 1) return;
  std::string reason;
  const std::optional<std::string> name = curveNameFromTypedText(typed, reason);
  if (!name) {
    if (!reason.empty()) fnd::logf("curve panel: \"%s\" cannot name a curve file", fnd::printableForLog(typed).c_str());
    showSaveAlertView(reason.empty() ? std::string() : typed, reason);
    return;
  }
  if (isNameUsed(*name, nullptr)) {
    showSaveAlertView(*name, formatLocalized("Curve name \"%@\" has been used.", *name));
    return;
  }
  const std::string file = *curvefiles::curveFileNameForName(*name);
  const auto points = editorPoints();
  if (std::string told; !saveCurve_points(file, *name, points, &told)) {
    // Asked again with the name and why it failed, which outlast the strip.
    showSaveAlertView(*name, told);
    return;
  }

  SavedCurve curve;
  curve.data = std::make_shared<PXCurveData>();
  curve.data->name = *name;
  for (int c = 0; c < PXCurveChannelCount; ++c) {
    *curve.data->curves[static_cast<size_t>(c)] = points[static_cast<size_t>(c)];
  }
  curve.file = file;
  if (!customCurveActionBar_) {
    if (infoView_) infoView_->removeFromSuperview();
    infoView_.reset();
    createEmptyActionBar();
  }
  const auto self = std::static_pointer_cast<PXCurvePanelViewController>(shared_from_this());
  auto item = customCurveActionBar_->addDynamicChooseListItemInternalName_displayName_action_target(
      *name, *name, &PXCurvePanelViewController::customCurveDataItemAction, self);
  curve.item = item;
  customCurveDataArray_.push_back(std::move(curve));
  customCurveActionBar_->setCurrentItemInternal(item);
  currentChoosedCustomCurveItem_ = item;
  generatePreviewImageOfCurrentChoosedCurve();
  setRenameAndDeleteHidden(false);
  if (storeCurveNameList(kSavedMessage, *name)) showMessage(kSavedMessage, *name);
}

void PXCurvePanelViewController::renameAlertView_clickedButtonAtIndex(int buttonIndex, const std::string& typed) {
  if (buttonIndex != 1) return;
  SavedCurve* curve = chosenCurve();
  if (!curve) return;
  std::string reason;
  const std::optional<std::string> name = curveNameFromTypedText(typed, reason);
  if (!name) {
    if (!reason.empty()) {
      fnd::logf("curve panel: \"%s\" cannot name a curve file", fnd::printableForLog(typed).c_str());
      showRenameAlertView(typed, reason);
    }
    return;
  }
  if (isNameUsed(*name, curve)) {
    showRenameAlertView(*name, formatLocalized("Curve name \"%@\" has been used.", *name));
    return;
  }
  // The new file first, from the curve as saved: the old one goes only once
  // the curve is safe under its new name.
  const std::string file = *curvefiles::curveFileNameForName(*name);
  std::array<PXCurvePoints, PXCurveChannelCount> points;
  for (int c = 0; c < PXCurveChannelCount; ++c) {
    points[static_cast<size_t>(c)] = *curve->data->curves[static_cast<size_t>(c)];
  }
  const std::filesystem::path target = curveFilesPath() / file;
  int errorNumber = 0;
  if (!fnd::writeFileAtomically(target, curvefiles::curveFileData(*name, points), fnd::AtomicWriteOptions{},
                                &errorNumber)) {
    fnd::logf("Rename curve \"%s\" failed.", fnd::printableForLog(curve->name()).c_str());
    // Asked again with the new name and why it failed, which outlast the
    // strip.
    showRenameAlertView(*name, showFailure(kRenameFailedMessage, curve->name(), errorNumber, target.parent_path()));
    return;
  }
  if (curve->file != file) {
    const std::filesystem::path old = curveFilesPath() / curve->file;
    const std::string error = fnd::removeItem(old, &errorNumber);
    if (!error.empty()) {
      // Both files would be read back as two curves: the new one goes, and
      // the curve keeps its name.
      fnd::logf("Remove curve file error:%s", error.c_str());
      const std::string undone = fnd::removeItem(target);
      if (!undone.empty()) fnd::logf("Remove curve file error:%s", undone.c_str());
      showRenameAlertView(*name, showFailure(kRenameFailedMessage, curve->name(), errorNumber, old.parent_path()));
      return;
    }
  }
  auto data = std::make_shared<PXCurveData>();
  data->name = *name;
  data->curves = curve->data->curves;
  curve->data = std::move(data);
  curve->file = file;
  currentChoosedCustomCurveItem_->setInternalName(*name);
  currentChoosedCustomCurveItem_->setDisplayName(*name);
  currentChoosedCustomCurveItem_->setNeedsDisplay();
  if (storeCurveNameList(kSavedMessage, *name)) showMessage(kSavedMessage, *name);
}

void PXCurvePanelViewController::deleteAlertView_clickedButtonAtIndex(int buttonIndex) {
  if (buttonIndex != 1) return;
  const SavedCurve* curve = chosenCurve();
  if (!curve) return;
  // The file first: a curve whose file stays would come back with the
  // panel, so it stays listed, and the list is left as it was.
  const std::filesystem::path path = curveFilesPath() / curve->file;
  int errorNumber = 0;
  const std::string error = fnd::removeItem(path, &errorNumber);
  if (!error.empty()) {
    fnd::logf("Delete Curve file failed %s", error.c_str());
    showFailure("Curve \"%@\" could not be deleted.", curve->name(), errorNumber, path.parent_path());
    return;
  }
  curveTool()->reset();
  const auto item = currentChoosedCustomCurveItem_;
  const std::string name = curve->name();
  customCurveDataArray_.erase(customCurveDataArray_.begin() + (curve - customCurveDataArray_.data()));
  if (customCurveActionBar_) {
    customCurveActionBar_->unchooseCurrentItem();
    customCurveActionBar_->removeItem(item);
    if (customCurveDataArray_.empty()) {
      customCurveActionBar_->removeFromSuperview();
      customCurveActionBar_.reset();
      createInfoView();
    }
  }
  resetAction();
  storeCurveNameList("Curve \"%@\" deleted.", name);
}

void PXCurvePanelViewController::loadCustomCurveDatas() {
  customCurveDataArray_.clear();
  loadCurvesByCurveNameListFile();
  loadCurvesNotListInCurveNameListFile();
}

bool PXCurvePanelViewController::loadCurveFile(const std::string& file) {
  auto data = curvefiles::readCurveFileAtPath(curveFilesPath() / file, file);
  if (!data) return false;
  SavedCurve curve;
  curve.data = std::move(data);
  curve.file = file;
  customCurveDataArray_.push_back(std::move(curve));
  return true;
}

void PXCurvePanelViewController::loadCurvesByCurveNameListFile() {
  const std::filesystem::path path = curveFilesPath() / std::string(curvefiles::kCurveNameListFileName);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return;
  const std::optional<fnd::Data> data = fnd::readFile(path, curvefiles::kMaxFileBytes);
  if (!data) return;
  std::set<std::string> loaded;
  for (const std::string& name : curvefiles::readCurveNameList(*data)) {
    const std::string file = *curvefiles::curveFileNameForName(name);
    // A name listed twice names one file.
    if (!loaded.insert(file).second) continue;
    loadCurveFile(file);
  }
}

void PXCurvePanelViewController::loadCurvesNotListInCurveNameListFile() {
  std::set<std::string> loadedFiles;
  std::set<std::string> loadedNames;
  for (const SavedCurve& curve : customCurveDataArray_) {
    loadedFiles.insert(curve.file);
    loadedNames.insert(curve.name());
  }
  constexpr std::string_view extension = curvefiles::kExtension;
  for (const std::string& file : fnd::listFilesRecursively(curveFilesPath())) {
    if (file.size() <= extension.size() || !file.ends_with(extension)) continue;
    if (loadedFiles.contains(file)) continue;
    if (loadedNames.contains(file.substr(0, file.size() - extension.size()))) continue;
    if (loadCurveFile(file)) loadedNames.insert(customCurveDataArray_.back().name());
  }
}

bool PXCurvePanelViewController::saveCurveNameList(int* error) const {
  std::vector<std::string> names;
  names.reserve(customCurveDataArray_.size());
  for (const SavedCurve& curve : customCurveDataArray_) names.push_back(curve.name());
  if (!fnd::writeFileAtomically(curveFilesPath() / std::string(curvefiles::kCurveNameListFileName),
                                curvefiles::curveNameListData(names), fnd::AtomicWriteOptions{}, error)) {
    fnd::log("Save curvelist.lst failed.");
    return false;
  }
  return true;
}

bool PXCurvePanelViewController::storeCurveNameList(std::string_view done, const std::string& name) {
  int error = 0;
  if (saveCurveNameList(&error)) return true;
  // The change itself is on disk; only the order the curves come back in is
  // not. A later read lists a curve the list does not name after the listed
  // ones, so the panel shows them as that read will.
  PXMessageNotificationBox::sharedSingleton().showMessage(
      formatLocalized(done, name) + "\n" + fnd::localizedString("The curve list could not be saved.") + "\n" +
      writeFailureReason(error, "Documents", curveFilesPath()));
  showStoredCurves();
  return false;
}

void PXCurvePanelViewController::showStoredCurves() {
  const SavedCurve* chosen = chosenCurve();
  const std::string chosenFile = chosen ? chosen->file : std::string();
  currentChoosedCustomCurveItem_.reset();
  if (customCurveActionBar_) customCurveActionBar_->removeFromSuperview();
  customCurveActionBar_.reset();
  if (infoView_) infoView_->removeFromSuperview();
  infoView_.reset();
  loadCustomCurveDatas();
  createCustomCurveItemsActionBar();
  generateCurvePreviewImages();
  for (const SavedCurve& curve : customCurveDataArray_) {
    const auto item = curve.item.lock();
    if (chosenFile.empty() || curve.file != chosenFile || !item || !customCurveActionBar_) continue;
    customCurveActionBar_->setCurrentItemInternal(item);
    if (auto scroll = customCurveActionBar_->scrollView()) scroll->scrollRectToVisible(item->frame(), false);
    currentChoosedCustomCurveItem_ = item;
  }
  setRenameAndDeleteHidden(!currentChoosedCustomCurveItem_);
}

bool PXCurvePanelViewController::saveCurve_points(const std::string& file, const std::string& name,
                                                  const std::array<PXCurvePoints, PXCurveChannelCount>& curves,
                                                  std::string* told) const {
  const std::filesystem::path path = curveFilesPath() / file;
  int error = 0;
  if (!fnd::writeFileAtomically(path, curvefiles::curveFileData(name, curves), fnd::AtomicWriteOptions{}, &error)) {
    fnd::logf("Save curve \"%s\" failed.", fnd::printableForLog(name).c_str());
    std::string failure = showFailure("Curve \"%@\" could not be saved.", name, error, path.parent_path());
    if (told) *told = std::move(failure);
    return false;
  }
  fnd::logf("Save curve \"%s\" successed.", fnd::printableForLog(name).c_str());
  return true;
}
