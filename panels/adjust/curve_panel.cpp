/*
 * Runs the curve panel: an editor whose points become a colour map that the photo is rendered
 * with, and a bar of curves saved as files. An edit goes through takeSettingsFromEditor into the
 * parameter container and on to a render; tapping a saved curve puts its points into the tool and
 * takes the same path. Folder readings and thumbnail renders work on the filter queue and land on
 * the main queue, where a generation number and file identities tell stale results from current
 * ones. Overwrites, renames and deletes pass the identity last read, and a completed change is
 * followed by a new reading of the folder.
 */
#include "panels/adjust/curve_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "controls/action_bar.h"
#include "controls/cell_strip.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/image_wrapper.h"
#include "filters/adjust/curve.h"
#include "panels/adjust/curve_files.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "shell/message_box.h"
#include "shell/panel_gadget.h"

namespace {

const gfx::Color kAccent = gfx::Color::rgb(1.0, 0.84706, 0.0);
constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";

std::string trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  // Text of nothing but white space ends here; substr would throw if it were given npos as its
  // start.
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kWhiteSpace);
  // For "  Soft \n" first is 2 and last is 5, so the four characters from 2 on are kept.
  return std::string(text.substr(first, last - first + 1));
}

// "%@" of a localized format filled with `text`.
std::string formatLocalized(std::string_view key, std::string_view text) {
  std::string format = fnd::localizedString(key);
  const size_t at = format.find("%@");
  // The first "%@" alone is replaced and the inserted text is not searched again, so a curve that
  // is itself named "%@" shows correctly. A format without the placeholder comes back unchanged.
  if (at != std::string::npos) format.replace(at, 2, text);
  return format;
}

std::filesystem::path curveFilesPath() { return fnd::documentsRoot(); }

constexpr std::string_view kRenameFailedMessage = "Curve \"%@\" could not be renamed.";
// tellDone compares its format with this text to decide whether a success is announced, so saving
// and renaming must both pass this constant.
constexpr const char* kSavedMessage = "Curve \"%@\" saved.";
// For the questions that replace or delete a saved curve: Return is Cancel,
// so that no key alone (two quick presses, a held key) loses the file.
constexpr int kReturnKeepsTheCurve = 0;

// The two ends of a straight line from (0, 0) to (255, 255), which leaves a channel as it is.
PXCurvePoints identityPoints() { return {{0, 0}, {255, 255}}; }

// The bar of saved curves: cells of a 66-point thumbnail over a name.
constexpr PXCellStrip::Layout kSavedCurvesLayout{.cell = {66, 86}, .gap = 8, .inset = 5, .cellsBeyond = 3};

}  // namespace

// The curve tool is not made here: curveTool() needs shared_from_this, which throws until a
// shared_ptr owns the panel. The filter gets a clone of the container, so the two do not share one
// object.
PXCurvePanelViewController::PXCurvePanelViewController() {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
  setDefaultValue();
  filterParameterValueContainer_ = createDefaultFilterParameterValueContainer();
  filter_ = std::make_shared<PXCurveFilter>();
  filter_->setParameterValueContainer(filterParameterValueContainer_->clone());
}

PXCurvePanelViewController::~PXCurvePanelViewController() = default;

// Writes the map that changes nothing: entry i is four bytes that each hold i, so entry 200 fills
// bytes 800 to 803 with 200.
void PXCurvePanelViewController::setDefaultValue() {
  for (int i = 0; i < PXCurveChannelMapSize; ++i) {
    for (int c = 0; c < 4; ++c) colorMap_[static_cast<size_t>(i * 4 + c)] = static_cast<uint8_t>(i);
  }
}

// Builds settings whose map and points agree from the start: a straight map and, under each
// channel's name, the two end points of a straight curve.
std::shared_ptr<PXFilterParameterValueContainer> PXCurvePanelViewController::createDefaultFilterParameterValueContainer()
    const {
  auto container = std::make_shared<PXFilterParameterValueContainer>();
  uint8_t identity[PXCurveColorMapSize];
  // The same layout reached from the byte's side: bytes 800 to 803 all divide down to 200.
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
    // Centres a column 320 points wide and starts 20 points into it, cut to a whole point: a width
    // of 375 gives 27.5, cut to 27, and x0 is 47.
    const double x0 = std::trunc((W - 320) * 0.5) + 20;
    curveTool_ = PXCurveTool::initWithFrame(gfx::makeRect(x0, 10, kCurveToolWidth, kCurveToolHeight));
    // As delegate the panel hears of edits through curveToolChanged, which is where they reach the
    // settings and the render.
    curveTool_->setDelegate(std::static_pointer_cast<PXCurvePanelViewController>(shared_from_this()));
  }
  return curveTool_;
}

// Builds the view so that its bottom edge meets the top of the gadget's strip. The saved curves
// are not part of it yet: showScannedCurves adds either the bar or the hint view once a reading
// lands.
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

  // The chooser is placed from the tool's frame, so it moves along with the centred column.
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
  // Indexed by channel number: the tag each icon gets below is what group_changeChoosedItem hands
  // to the tool as the channel.
  const gfx::Color colours[PXCurveChannelCount] = {gfx::Color::rgb(1, 1, 1), gfx::Color::rgb(1, 0.3, 0.3),
                                                   gfx::Color::rgb(0.3, 1, 0.3), gfx::Color::rgb(0.3, 0.5, 1)};
  for (int tag = 0; tag < PXCurveChannelCount; ++tag) {
    channelChooser_->addChoosableItem_tag(createColorIcon(colours[tag]), tag);
  }
  channelChooser_->chooseItemByTag(0);
  view->addSubview(channelChooser_);

  // Neither the bar nor the hint view exists yet, so this counts as the first reading and may show
  // one screen of curves before the rest.
  loadCustomCurveDatasInBackground();
}

void PXCurvePanelViewController::group_changeChoosedItem(PXChoosableItemGroup&, int tag) {
  curveTool()->setCurrentCurveChannel(tag);
}

// Draws in pixels, not points, and returns null when no bitmap context can be made; loadView
// passes that null on to the chooser as it is.
std::shared_ptr<gfx::Image> PXCurvePanelViewController::createColorIcon(const gfx::Color& color) {
  const double scale = ui::mainScreen().scale;
  const int s = static_cast<int>(kChannelIconPoints * scale);
  auto context = gfx::BitmapContext::create(s, s, gfx::PixelLayout::RGBAPremultiplied);
  if (!context) return nullptr;
  // Copy mode replaces pixels instead of blending, so the half-transparent ring drawn last takes
  // the place of the white under it.
  context->setBlendMode(gfx::BlendMode::Copy);
  context->clearRect(gfx::makeRect(0, 0, s, s));
  // Inset by 2 so that the strokes fit: the 3-wide white ring spans 0.5 to 3.5 pixels from the
  // edge, and the 1-wide dark ring spans 0.5 to 1.5, over the outer part of the white.
  const gfx::Rect disc = gfx::makeRect(2, 2, s - 4, s - 4);
  context->setFillColor(color);
  context->fillEllipseInRect(disc);
  context->setStrokeColor(gfx::Color::white(1));
  context->setLineWidth(3);
  context->strokeEllipseInRect(disc);
  context->setStrokeColor(gfx::Color::rgb(0, 0, 0, 0.5));
  context->setLineWidth(1);
  context->strokeEllipseInRect(gfx::makeRect(1, 1, s - 2, s - 2));
  // The scale goes with the image so that its s pixels count as kChannelIconPoints points again.
  return context->takeImage(scale);
}

void PXCurvePanelViewController::loadPanelGadget() {
  const auto& gadget = panelGadget();
  gadget->addResetButton();
  gadget->addCompareButton();
  // saveAction is overloaded, and the cast picks the form that takes the bar item; without it the
  // member pointer would be ambiguous.
  gadget->addButtonInternalName_action<PXCurvePanelViewController>(
      "save", static_cast<void (PXCurvePanelViewController::*)(PXActionBarItem&)>(
                  &PXCurvePanelViewController::saveAction));
  gadget->addShowHidePanelButton();
  // This button and the next are kept because they are shown only while a saved curve is chosen;
  // the others need no later access.
  renameButton_ = gadget->addButtonInternalName_action("rename", &PXCurvePanelViewController::renameAction);
  deleteButton_ = gadget->addButtonInternalName_action("delete", &PXCurvePanelViewController::deleteAction);
  setRenameAndDeleteHidden(true);
}

// The buttons exist only after loadPanelGadget, which hides them itself, so a call before that may
// pass without effect.
void PXCurvePanelViewController::setRenameAndDeleteHidden(bool hidden) {
  if (renameButton_) renameButton_->setHidden(hidden);
  if (deleteButton_) deleteButton_->setHidden(hidden);
}

// Puts the panel back to straight curves and the photo as it stands. The tool is reset before the
// settings are read from it; the other way round the filter would get the old curves again.
void PXCurvePanelViewController::resetAction() {
  forgetChosenCurve();
  const auto& tool = curveTool();
  tool->reset();
  tool->setCurrentCurveChannel(PXCurveChannelAll);
  setRenameAndDeleteHidden(true);
  // Nothing renders, and a render still under way lands unseen.
  discardPendingRender();
  // A leftover picture would make confirmsWithoutRender answer no, although what is now shown was
  // not rendered by this panel.
  image_ = nullptr;
  takeSettingsFromEditor();
  filter_->setParameterValueContainer(filterParameterValueContainer_->clone());
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  panelGadget()->reset();
  updateConfirmButtonState();
}

void PXCurvePanelViewController::viewWillAppear(bool) {
  // Returns at once while the reading begun by loadView is still under way; on a later appearance
  // it picks up files that changed in between.
  loadCustomCurveDatasInBackground();
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  showPanelGadget();
  showNameLabel(fnd::localizedString("Curve"));
}

// Handles the tool's present state like an edit, so points handed over by a re-edit are rendered
// without a touch.
void PXCurvePanelViewController::viewDidAppear(bool) { curveToolChanged(*curveTool()); }

// Restores the editor from a recorded filter. Each channel falls back to a straight line on its
// own, so one missing or unusable list does not cost the others. Nothing renders here;
// viewDidAppear sees to that.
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
    // A channel for which the tool returns no list stays an empty list in the result.
    if (auto list = curveTool()->getInteractablePointsOfCurveChannel(c)) points[static_cast<size_t>(c)] = *list;
  }
  return points;
}

// Stores the curves in two forms: the map, which is what rendering needs, and the points, from
// which setReEditFilterData can rebuild the editor. Both are read from the tool in one go so that
// they describe the same curves.
void PXCurvePanelViewController::takeSettingsFromEditor() {
  curveTool()->getColorMap(colorMap_.data());
  // The container is cloned and then replaced, not changed in place, so whoever holds the earlier
  // one keeps consistent settings.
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

// True while there is neither a rendered picture nor a render on its way, as when the panel is
// confirmed untouched before a render was asked for.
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

namespace {

constexpr const char* kUsedMessage = "Curve name \"%@\" has been used.";
constexpr const char* kGoneMessage = "Curve \"%@\" is no longer there.";
constexpr const char* kChangedMessage = "Curve \"%@\" has been changed in another window.";
constexpr const char* kDamagedMessage = "%@ could not be read: it is damaged. It is kept as it is.";
constexpr const char* kEmptyNameMessage = "Please enter a name.";
// Damaged files told in one strip at the most; the rest wait for the next
// reading, so that a folder of them cannot fill the screen.
constexpr size_t kDamagedToldAtOnce = 3;
// Thumbnails kept for cells scrolled away, so that scrolling back does not
// render them again.
constexpr size_t kThumbnailsKept = 64;

// The files a run has told could not be read: each once. Main thread only.
std::set<std::string>& filesToldDamaged() {
  // Allocated once and not freed, so the set cannot be destroyed before late code at exit that
  // might still use it.
  static auto* told = new std::set<std::string>;
  return *told;
}

}  // namespace

// Gives the trimmed name, or nullopt with a reason fit to show. The reason is emptied first, so
// after a success it does not hold an earlier text; the callers put it into the alert that asks
// again.
std::optional<std::string> PXCurvePanelViewController::curveNameFromTypedText(const std::string& typed,
                                                                              std::string& reason) {
  reason.clear();
  std::string name = trimmed(typed);
  if (name.empty()) {
    reason = fnd::localizedString(kEmptyNameMessage);
    return std::nullopt;
  }
  // Whether a name is allowed is decided by whether a file name can be made from it, so the test
  // and the files written cannot disagree.
  if (!curvefiles::curveFileNameForName(name)) {
    reason = fnd::localizedString(
        "A curve name cannot hold \"/\", be \".\" or \"..\", or be longer than 251 bytes.");
    fnd::logf("curve panel: \"%s\" cannot name a curve file", fnd::printableForLog(typed).c_str());
    return std::nullopt;
  }
  return name;
}

// The hint shown in place of the bar while there are no saved curves. showScannedCurves keeps at
// most one of the two on the view.
void PXCurvePanelViewController::createInfoView() {
  const double W = ui::mainScreen().size.width;
  infoView_ = std::make_shared<ui::View>(gfx::makeRect(0, kSavedCurvesY, W, kSavedCurvesHeight));
  infoView_->setBackgroundColor(gfx::Color::rgb(0.098, 0.1176, 0.1373));
  if (auto arrow = ui::imageNamed("curve_arrow")) {
    auto arrowView = std::make_shared<ui::ImageView>(arrow);
    const gfx::Size size = arrowView->frame().size;
    // Centred on kArrowCentreX with its foot on the view's lower edge: a 30-point wide arrow
    // starts 15 points left of that centre.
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
  const double W = ui::mainScreen().size.width;
  customCurveActionBar_ = PXActionBar::initWithFrame(gfx::makeRect(0, kSavedCurvesY, W, kSavedCurvesHeight));
  customCurveActionBar_->setBackgroundColor(gfx::Color::rgb(0.15, 0.15, 0.15, 0.7));
  customCurveActionBar_->setChoosingMarkType(kPXChoosingMarkTypeRectangle);
  customCurveActionBar_->setChoosingMarkColor(kAccent);
  // The cell's width is used for both sides on purpose of a square picture: 66 by 66, which leaves
  // 20 of the cell's 86 points for the name.
  customCurveActionBar_->setButtonDimension({kSavedCurvesLayout.cell.width, kSavedCurvesLayout.cell.width});
  curveStrip_ = std::make_shared<PXCellStrip>(gfx::makeRect(0, 0, W, kSavedCurvesHeight), kSavedCurvesLayout);
  // The panel owns the strip and the strip holds these callbacks, so a strong reference in them
  // would keep both alive for good.
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  curveStrip_->setCellMaker([weak](size_t index) -> std::shared_ptr<PXActionBarChooseListItem> {
    auto self = std::static_pointer_cast<PXCurvePanelViewController>(weak.lock());
    return self ? self->makeCell(index) : nullptr;
  });
  // Pictures are asked for when the set of cells changes, so curves far outside the shown part
  // cost no render until their cells are made.
  curveStrip_->setCellsChanged([weak] {
    if (auto self = std::static_pointer_cast<PXCurvePanelViewController>(weak.lock())) {
      self->generateCurvePreviewImages();
    }
  });
  customCurveActionBar_->addSubview(curveStrip_);
  view()->addSubview(customCurveActionBar_);
}

std::shared_ptr<PXActionBarChooseListItem> PXCurvePanelViewController::makeCurveCell(const std::string& label,
                                                                                   PXItemAction action) {
  return PXCellStrip::makeCell(label, std::move(action), kPXChoosingMarkTypeRectangle, kAccent, kSavedCurvesLayout);
}

// Makes the cell for one saved curve when the strip asks. The index is checked against the present
// list, and null is returned for one beyond its end or when the bar is gone.
std::shared_ptr<PXActionBarChooseListItem> PXCurvePanelViewController::makeCell(size_t index) {
  if (index >= customCurveDataArray_.size() || !customCurveActionBar_) return nullptr;
  SavedCurve& curve = customCurveDataArray_[index];
  const auto self = std::static_pointer_cast<PXCurvePanelViewController>(shared_from_this());
  auto cell = makeCurveCell(curve.label, PXItemAction(&PXCurvePanelViewController::customCurveDataItemAction, self));
  cell->setActionBar(customCurveActionBar_);
  // A cell left without an image here is what generateCurvePreviewImages looks for when it picks
  // its work.
  if (auto image = cachedThumbnail(curve)) cell->setImage(std::move(image));
  // Held weakly: the strip decides how long a cell lives, and a later lock() tells whether it
  // still exists.
  curve.item = cell;
  return cell;
}

std::shared_ptr<PXActionBarChooseListItem> PXCurvePanelViewController::currentChoosedCustomCurveItem() const {
  return curveStrip_ ? curveStrip_->chosenCell() : nullptr;
}

// Gives the small square of the photo that the curves are tried on, made again when the photo is
// another object. Null when there is no photo or it is empty.
std::shared_ptr<PXImageWrapper> PXCurvePanelViewController::photoThumbnail() {
  const auto photo = PXCoreDataManager::sharedSingleton().previewResultImage();
  if (!photo || photo->isEmpty()) return nullptr;
  // If the earlier photo has been freed, lock() gives null and the test fails, so a new photo at
  // the same address is not taken for the old one.
  if (!photoThumbnail_ || photoThumbnailSource_.lock() != photo) {
    photoThumbnail_ = photo->generateSquareThumbnailImageWrapper(kCurveThumbnailDimension);
    photoThumbnailSource_ = photo;
    // The kept curve pictures were rendered from the earlier photo and would show the wrong one.
    thumbnails_.clear();
  }
  return photoThumbnail_;
}

// Looks up by file and identity together, so a file saved over does not get the picture of its
// former contents.
std::shared_ptr<gfx::Image> PXCurvePanelViewController::cachedThumbnail(const SavedCurve& curve) {
  for (Thumbnail& thumbnail : thumbnails_) {
    if (thumbnail.file == curve.file && thumbnail.identity == curve.identity) {
      // Each hit gets a higher number than any before it, which is the order renderThumbnails
      // trims by.
      thumbnail.used = ++thumbnailUse_;
      return thumbnail.image;
    }
  }
  return nullptr;
}

// Collects a job for each existing cell that has no picture and none on order, then hands them
// over in at most two batches. Calling it again is cheap, since cells already served or asked for
// are skipped.
void PXCurvePanelViewController::generateCurvePreviewImages() {
  if (!curveStrip_) return;
  using Job = ThumbnailJob;
  // Those on screen first, in a render of their own: the cells beyond wait
  // behind them.
  std::vector<Job> onScreen;
  std::vector<Job> beyond;
  const gfx::Rect shown = curveStrip_->bounds();
  std::shared_ptr<PXImageWrapper> thumbnail;
  for (const auto& [index, view] : curveStrip_->cells()) {
    if (index >= customCurveDataArray_.size()) continue;
    const SavedCurve& curve = customCurveDataArray_[index];
    const auto cell = curve.item.lock();
    if (!cell || cell->image()) continue;
    const auto key = std::pair{curve.file, curve.identity};
    if (std::find(thumbnailsAsked_.begin(), thumbnailsAsked_.end(), key) != thumbnailsAsked_.end()) continue;
    if (!thumbnail) thumbnail = photoThumbnail();
    // The photo is fetched at the first cell that needs it, so without one the loop ends here
    // before a job has been collected or marked as asked.
    if (!thumbnail) return;
    // Each job needs its own clone because the filter works on the image in place; with a shared
    // one the second curve would be laid over the first.
    Job job{curve.file, curve.identity, {}, thumbnail->clone()};
    // Points are copied so that the render does not read the list while the main thread replaces
    // it. The channels are dereferenced unchecked, so a listed curve must have every one of them
    // set.
    for (size_t c = 0; c < job.points.size(); ++c) job.points[c] = *curve.data->curves[c];
    const gfx::Rect frame = view->frame();
    // Touching edges do not count: with bounds from 0 to 375 a frame from 370 to 436 is on screen,
    // while one that starts at 375 goes to the second batch.
    const bool visible = frame.maxX() > shown.minX() && frame.minX() < shown.maxX();
    (visible ? onScreen : beyond).push_back(std::move(job));
    // Marks the curve as on order until its render lands, so that scrolling meanwhile does not
    // queue it twice.
    thumbnailsAsked_.push_back(key);
  }
  for (std::vector<Job>* jobs : {&onScreen, &beyond}) {
    if (!jobs->empty()) renderThumbnails(std::move(*jobs));
  }
}

void PXCurvePanelViewController::renderThumbnails(std::vector<ThumbnailJob> jobs) {
  // Sampling the curves' maps and drawing them are the render queue's work;
  // the main thread copies what the render reads and later shows the
  // pictures.
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  renderOnFilterQueue(
      [jobs = std::move(jobs), scale = ui::mainScreen().scale]() {
        std::vector<Thumbnail> made;
        for (const ThumbnailJob& job : jobs) {
          // Uses a plain model, not the panel's tool, since this runs off the main thread and must
          // not touch views or the editor's curves.
          PXCurveModel model;
          for (int c = 0; c < PXCurveChannelCount; ++c) {
            model.setInteractablePoints_ofCurveChannel(job.points[static_cast<size_t>(c)], c);
          }
          uint8_t map[PXCurveColorMapSize];
          model.getColorMap(map);
          auto filter = std::make_shared<PXCurveFilter>();
          auto settings = std::make_shared<PXFilterParameterValueContainer>();
          settings->setUnsignedCharCArrayValue_count_forParameter(map, PXCurveColorMapSize, PXCurveFilter::kColorMap);
          filter->setParameterValueContainer(settings);
          filter->processGuarded(*job.image);
          made.push_back({job.file, job.identity, job.image->createUIImage(scale), 0});
        }
        return made;
      },
      [weak](std::vector<Thumbnail> made) {
        auto self = std::static_pointer_cast<PXCurvePanelViewController>(weak.lock());
        if (!self) return;
        for (Thumbnail& thumbnail : made) {
          // Taken off the order list before the image is checked, so a curve whose picture failed
          // can be asked for again at the next pass.
          std::erase(self->thumbnailsAsked_, std::pair{thumbnail.file, thumbnail.identity});
          if (!thumbnail.image) continue;
          for (const SavedCurve& curve : self->customCurveDataArray_) {
            // Found again by file and identity, not by index: the list may have been read anew
            // while the render ran, and a curve changed since must not get this picture.
            if (curve.file != thumbnail.file || !(curve.identity == thumbnail.identity)) continue;
            // When the cell has been scrolled away there is nothing to update, but the picture is
            // still kept for its return.
            if (const auto cell = curve.item.lock()) {
              cell->setImage(thumbnail.image);
              cell->setNeedsDisplay();
            }
          }
          thumbnail.used = ++self->thumbnailUse_;
          self->thumbnails_.push_back(std::move(thumbnail));
        }
        // The least recently shown go first.
        auto& kept = self->thumbnails_;
        if (kept.size() > kThumbnailsKept) {
          // Sorted by latest use first, so the cut takes the tail: with 70 pictures the 6 used
          // longest ago go.
          std::sort(kept.begin(), kept.end(), [](const Thumbnail& a, const Thumbnail& b) { return a.used > b.used; });
          kept.resize(kThumbnailsKept);
        }
      });
}

// Needs a chosen curve to go on, but then asks for the pictures of all made cells that lack one,
// not of the chosen one alone.
void PXCurvePanelViewController::generatePreviewImageOfCurrentChoosedCurve() {
  const SavedCurve* curve = chosenCurve();
  if (!curve) {
    fnd::log("generatePreviewImageOfCurrentChoosedCurve failed.");
    return;
  }
  generateCurvePreviewImages();
}

// The choice is held as a file name and looked up each time, so it survives a new reading of the
// folder. The pointer returned points into customCurveDataArray_ and dies when that is replaced,
// so callers copy what they need before they reload.
PXCurvePanelViewController::SavedCurve* PXCurvePanelViewController::chosenCurve() {
  if (!chosenFile_) return nullptr;
  for (SavedCurve& curve : customCurveDataArray_) {
    if (curve.file == *chosenFile_) return &curve;
  }
  return nullptr;
}

const PXCurvePanelViewController::SavedCurve* PXCurvePanelViewController::curveOfFile(const std::string& file) const {
  for (const SavedCurve& curve : customCurveDataArray_) {
    if (curve.file == file) return &curve;
  }
  return nullptr;
}

// Clears the three signs of a choice together: the file, the mark in the strip and the two buttons
// that act on it.
void PXCurvePanelViewController::forgetChosenCurve() {
  chosenFile_.reset();
  if (curveStrip_) curveStrip_->setChosenIndex(std::nullopt);
  setRenameAndDeleteHidden(true);
}

// Makes the file the choice even if it is not in the list; chosenCurve then gives null until a
// reading brings it. Callers therefore reload before they choose, so that the cell can be marked
// and scrolled to.
void PXCurvePanelViewController::chooseFile(const std::string& file) {
  chosenFile_ = file;
  setRenameAndDeleteHidden(false);
  for (size_t index = 0; index < customCurveDataArray_.size(); ++index) {
    const SavedCurve& curve = customCurveDataArray_[index];
    if (curve.file != file) continue;
    if (curveStrip_) {
      curveStrip_->setChosenIndex(index);
      curveStrip_->scrollToCell(index, true);
    }
    return;
  }
}

void PXCurvePanelViewController::customCurveDataItemAction(PXActionBarItem& item) {
  // By its name, which no other cell shows: the cells may have been made
  // again since the touch.
  std::string file;
  for (const SavedCurve& curve : customCurveDataArray_) {
    if (curve.label == item.internalName()) file = curve.file;
  }
  // The tapped name is no longer listed, so there is nothing to choose.
  if (file.empty()) return;
  // Another window may have changed or removed the file since it was read.
  const SavedCurve* read = curveOfFile(file);
  // A file for which no identity can be had compares unequal too, so a removed file takes this
  // branch just like a changed one.
  if (curvefiles::identityOf(curveFilesPath() / file) != std::optional(read->identity)) {
    // Copied before the reload, which replaces the array that read points into. If the file is
    // still listed afterwards, the code goes on with its new contents.
    const std::string label = read->label;
    loadCustomCurveDatas();
    if (!curveOfFile(file)) {
      forgetChosenCurve();
      // scanned_ also holds the files that could not be read, as entries without a curve; that
      // tells a damaged file from one that is gone.
      const bool damaged = std::any_of(scanned_.begin(), scanned_.end(),
                                       [&](const curvefiles::ScannedCurve& c) { return c.file == file; });
      // A file that can no longer be read has been told as such.
      if (!damaged) showMessage(kGoneMessage, label);
      return;
    }
  }
  chooseFile(file);
  const SavedCurve* curve = chosenCurve();
  if (!curve) return;
  const auto& tool = curveTool();
  for (int c = 0; c < PXCurveChannelCount; ++c) {
    tool->setInteractablePoints_ofCurveChannel(*curve->data->curves[static_cast<size_t>(c)], c);
  }
  tool->setCurrentCurveChannel(PXCurveChannelAll);
  // Called after every channel has been set, so that the settings and the render take in the whole
  // curve.
  curveToolChanged(*tool);
}

// The order of the buttons is what the answer handlers go by: 0 is Cancel, 1 the action asked
// about, 2 the extra choice. At least one button must be given, as at(0) throws on an empty list.
void PXCurvePanelViewController::showAlert(const std::string& title, const std::string& message,
                                           const std::vector<std::string>& buttons, bool textInput,
                                           const std::string& text, std::optional<int> returnButton) {
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  // The alert may outlast the panel, so the answer goes through a weak reference and is dropped if
  // the panel is gone.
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
    // The style is set before the field is used: textField() is dereferenced without a check on
    // the next line.
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    alert->textField()->setText(text);
  }
  alert->show();
}

void PXCurvePanelViewController::showMessage(const std::string& format, const std::string& name) const {
  PXMessageNotificationBox::sharedSingleton().showMessage(formatLocalized(format, name));
}

// Shows why a write failed and also returns the text, so that a caller can repeat it in the alert
// that asks for the name again.
std::string PXCurvePanelViewController::showFailure(std::string_view format, const std::string& name, int error,
                                                    const std::filesystem::path& folder) const {
  std::string told = formatLocalized(format, name) + "\n" + writeFailureReason(error, "Documents", folder);
  PXMessageNotificationBox::sharedSingleton().showMessage(told);
  return told;
}

// Reads the folder again, then tells. The name is taken by reference and used after the reload, so
// it must not refer into customCurveDataArray_; callers pass copies.
void PXCurvePanelViewController::showAgain(const std::string& format, const std::string& name) {
  loadCustomCurveDatas();
  showMessage(format, name);
}

// Tells the outcome of a change that reached the disk. When the list was written too, only the
// saved message is shown, which a rename passes as well; a delete then stays silent.
void PXCurvePanelViewController::tellDone(std::string_view done, const std::string& name,
                                          const curvefiles::WriteResult& result) const {
  if (result.listWritten) {
    if (done == kSavedMessage) showMessage(kSavedMessage, name);
    return;
  }
  // The change itself is on disk; only the order the curves come back in is
  // not, and the bar shows them as a later read finds them.
  PXMessageNotificationBox::sharedSingleton().showMessage(
      formatLocalized(done, name) + "\n" + fnd::localizedString("The curve list could not be saved.") + "\n" +
      writeFailureReason(result.listError, "Documents", curveFilesPath()));
}

// With no curve chosen this goes straight to asking for a name; otherwise the user picks between
// replacing the chosen curve and saving a new one.
void PXCurvePanelViewController::saveAction() {
  const SavedCurve* chosen = chosenCurve();
  if (!chosen) {
    showSaveAlertView();
    return;
  }
  showAlert(fnd::localizedString("Overwrite"),
            formatLocalized("Do you want to overwrite curve \"%@\"?", chosen->label),
            {fnd::localizedString("Cancel"), fnd::localizedString("Overwrite"),
             fnd::localizedString("Save as new curve")},
            false, {}, kReturnKeepsTheCurve);
}

// Both arguments serve the second try: the text puts the name back into the field and the message
// says what was wrong. Left empty, they give the plain first question.
void PXCurvePanelViewController::showSaveAlertView(const std::string& text, const std::string& message) {
  showAlert(fnd::localizedString("Save"), message.empty() ? fnd::localizedString("Enter curve name please.") : message,
            {fnd::localizedString("Cancel"), fnd::localizedString("Save")}, true, text);
}

void PXCurvePanelViewController::renameAction(PXActionBarItem&) {
  if (!chosenCurve()) return;
  showRenameAlertView({}, fnd::localizedString("Enter new curve name please."));
}

void PXCurvePanelViewController::showRenameAlertView(const std::string& text, const std::string& message) {
  showAlert(fnd::localizedString("Rename"), message, {fnd::localizedString("Cancel"), fnd::localizedString("Rename")},
            true, text);
}

void PXCurvePanelViewController::deleteAction(PXActionBarItem&) {
  const SavedCurve* chosen = chosenCurve();
  if (!chosen) return;
  showAlert(fnd::localizedString("Delete"),
            formatLocalized("Are you sure you want to delete Curve \"%@\"?", chosen->label),
            {fnd::localizedString("Cancel"), fnd::localizedString("Delete")}, false, {}, kReturnKeepsTheCurve);
}

// The alert is recognised by its localized title, so the titles here must match those given to
// showAlert and must differ from one another in each translation; of two alike, the first branch
// would take both.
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

// Replaces the chosen curve's file with the editor's curves under its present name. The curve is
// looked up again because a reading may have landed while the alert was open.
void PXCurvePanelViewController::overwriteAlertView_clickedButtonAtIndex(int buttonIndex) {
  if (buttonIndex == 2) {
    showSaveAlertView();
    return;
  }
  if (buttonIndex != 1) return;
  const SavedCurve* curve = chosenCurve();
  if (!curve) return;
  // The name goes into the file, the label is what the bar shows; they can differ. Both are copied
  // because the branches below reload the list.
  const std::string name = curve->name();
  const std::string label = curve->label;
  // The identity passed is the one last read, so a file saved over since is reported as Changed.
  const auto result =
      curvefiles::overwriteCurve(curveFilesPath(), curve->file, curve->identity, name, editorPoints());
  switch (result.outcome) {
    case curvefiles::Outcome::Done:
      showAgain(kSavedMessage, name);
      // The overwritten file has a new identity, so the reload gave it a new cell without a
      // picture.
      generatePreviewImageOfCurrentChoosedCurve();
      return;
    case curvefiles::Outcome::Failed:
      showFailure("Curve \"%@\" could not be saved.", name, result.error, result.failedIn);
      return;
    case curvefiles::Outcome::Gone:
      showAgain(kGoneMessage, label);
      return;
    case curvefiles::Outcome::Changed:
    case curvefiles::Outcome::Used:
      // Saved over since by another window: what it saved is kept, and the
      // editor's curves can go under another name.
      loadCustomCurveDatas();
      showSaveAlertView(label, formatLocalized(kUsedMessage, label));
      return;
  }
}

void PXCurvePanelViewController::saveAlertView_clickedButtonAtIndex(int buttonIndex, const std::string& typed) {
  if (buttonIndex != 1) return;
  std::string reason;
  const std::optional<std::string> name = curveNameFromTypedText(typed, reason);
  if (!name) {
    // The text comes back exactly as typed, so it can be corrected instead of entered again.
    showSaveAlertView(typed, reason);
    return;
  }
  const auto result = curvefiles::saveNewCurve(curveFilesPath(), *name, editorPoints());
  switch (result.outcome) {
    case curvefiles::Outcome::Done:
      break;
    case curvefiles::Outcome::Failed:
      // Asked again with the name and why it failed, which outlast the strip.
      showSaveAlertView(*name, showFailure("Curve \"%@\" could not be saved.", *name, result.error, result.failedIn));
      return;
    case curvefiles::Outcome::Used:
    case curvefiles::Outcome::Gone:
    case curvefiles::Outcome::Changed:
      // The name's file exists, shown or not (saved since by another window,
      // or one that cannot be read): it stays as it is.
      loadCustomCurveDatas();
      showSaveAlertView(*name, formatLocalized(kUsedMessage, *name));
      return;
  }
  // The reading comes first so that the new file has a cell; chooseFile could not mark or scroll
  // to it otherwise.
  loadCustomCurveDatas();
  chooseFile(result.file);
  generatePreviewImageOfCurrentChoosedCurve();
  tellDone(kSavedMessage, *name, result);
}

void PXCurvePanelViewController::renameAlertView_clickedButtonAtIndex(int buttonIndex, const std::string& typed) {
  if (buttonIndex != 1) return;
  const SavedCurve* curve = chosenCurve();
  if (!curve) return;
  std::string reason;
  const std::optional<std::string> name = curveNameFromTypedText(typed, reason);
  if (!name) {
    showRenameAlertView(typed, reason);
    return;
  }
  // The curve as saved, not the editor's.
  std::array<PXCurvePoints, PXCurveChannelCount> points;
  // Copied because renameCurve takes the points by channel as plain lists, while the saved curve
  // holds each behind a dereference.
  for (size_t c = 0; c < points.size(); ++c) points[c] = *curve->data->curves[c];
  const std::string label = curve->label;
  const auto result = curvefiles::renameCurve(curveFilesPath(), curve->file, curve->identity, *name, points);
  switch (result.outcome) {
    case curvefiles::Outcome::Done:
      break;
    case curvefiles::Outcome::Used:
      loadCustomCurveDatas();
      showRenameAlertView(*name, formatLocalized(kUsedMessage, *name));
      return;
    case curvefiles::Outcome::Failed:
      fnd::logf("Rename curve \"%s\" failed.", fnd::printableForLog(label).c_str());
      // Asked again with the new name and why it failed, which outlast the
      // strip.
      showRenameAlertView(*name, showFailure(kRenameFailedMessage, label, result.error, result.failedIn));
      return;
    case curvefiles::Outcome::Gone:
      showAgain(kGoneMessage, label);
      return;
    case curvefiles::Outcome::Changed:
      showAgain(kChangedMessage, label);
      return;
  }
  // The choice moves to the new file before the reading. With the old name showScannedCurves would
  // not find the chosen file and would forget the choice.
  chosenFile_ = result.file;
  loadCustomCurveDatas();
  chooseFile(result.file);
  tellDone(kSavedMessage, *name, result);
}

void PXCurvePanelViewController::deleteAlertView_clickedButtonAtIndex(int buttonIndex) {
  if (buttonIndex != 1) return;
  const SavedCurve* curve = chosenCurve();
  if (!curve) return;
  const std::string label = curve->label;
  // A curve whose file stays would come back with the panel, so it stays
  // listed, and the list is left as it was.
  const auto result = curvefiles::deleteCurve(curveFilesPath(), curve->file, curve->identity);
  switch (result.outcome) {
    case curvefiles::Outcome::Failed:
      showFailure("Curve \"%@\" could not be deleted.", label, result.error, result.failedIn);
      return;
    case curvefiles::Outcome::Changed:
      showAgain(kChangedMessage, label);
      return;
    // Gone lands here together with Done: the file is no longer there either way, so the list and
    // the editor are brought in line just the same.
    default:
      break;
  }
  forgetChosenCurve();
  loadCustomCurveDatas();
  // The editor still holds the deleted curve's points, so it goes back to straight curves and the
  // plain photo.
  resetAction();
  tellDone("Curve \"%@\" deleted.", label, result);
}

// Reads the folder at once on the calling thread. The new generation makes a background reading
// still under way count as stale, and the flag is cleared here because that reading returns before
// it would clear it.
void PXCurvePanelViewController::loadCustomCurveDatas() {
  ++scanGeneration_;
  scanInFlight_ = false;
  showScannedCurves(curvefiles::scanCurveFolder(curveFilesPath(), scanned_), true);
}

namespace {

// A reading of the folder on the render queue, over one or two blocks.
struct FolderScan {
  std::filesystem::path folder;
  std::vector<curvefiles::ScannedCurve> previous;
  // The keys are views into the strings of previous, so that vector must stay unchanged once this
  // map is filled.
  std::map<std::string_view, const curvefiles::ScannedCurve*> known;
  std::vector<std::string> files;
  size_t next = 0;  // the first file not read yet
  std::vector<curvefiles::ScannedCurve> scanned;

  // Reads on until `curves` more can be shown (or to the end).
  void readOn(size_t curves) {
    // The listing and the lookup are made at the first call, which puts this work on the queue; a
    // later call goes on from next.
    if (next == 0) {
      files = curvefiles::curveFilesInOrder(folder);
      for (const curvefiles::ScannedCurve& curve : previous) known.emplace(curve.file, &curve);
    }
    // Only curves that can be shown count towards the limit. With a limit of 2 and files good,
    // damaged, good, good, three are read and next stops at 3.
    for (size_t shown = 0; next < files.size() && shown < curves; ++next) {
      const auto it = known.find(files[next]);
      auto curve = curvefiles::scanCurveFile(folder, files[next], it == known.end() ? nullptr : it->second);
      // A file without an entry is left out altogether, whereas a damaged one stays as an entry
      // without a curve so that it can be told.
      if (!curve) continue;
      if (curve->curve) ++shown;
      scanned.push_back(std::move(*curve));
    }
  }
  bool done() const { return next >= files.size(); }
};

}  // namespace

void PXCurvePanelViewController::loadCustomCurveDatasInBackground() {
  // One background reading at a time; the one under way will bring the list up to date.
  if (scanInFlight_) return;
  scanInFlight_ = true;
  const uint64_t generation = ++scanGeneration_;
  auto scan = std::make_shared<FolderScan>();
  scan->folder = curveFilesPath();
  // A copy for the queue to work from, since the main thread may replace scanned_ while the scan
  // runs.
  scan->previous = scanned_;
  // At the first reading the first screen of cells is read and shown first,
  // and the rest follows in a block of its own, behind the thumbnails the
  // first screen asks for; a reading again is shown whole, so that the bar
  // does not shrink meanwhile.
  const bool first = !customCurveActionBar_ && !infoView_;
  const size_t firstScreen =
      first ? PXCellStrip::cellsNearTheStart(kSavedCurvesLayout, ui::mainScreen().size.width)
            : std::numeric_limits<size_t>::max();
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  const auto land = [weak, generation, scan](bool done) {
    // A copy: the rest may still be read into the scan.
    dispatch::mainQueue()->async([weak, generation, scan, done, scanned = scan->scanned]() mutable {
      auto self = std::static_pointer_cast<PXCurvePanelViewController>(weak.lock());
      // A stale reading leaves without touching scanInFlight_, because the flag may by now belong
      // to a newer reading.
      if (!self || generation != self->scanGeneration_) return;
      self->showScannedCurves(std::move(scanned), done);
      if (done) {
        self->scanInFlight_ = false;
        return;
      }
      // Queued only after the first part has been shown, so thumbnail renders asked for by then
      // are ahead of it on the queue.
      filterQueue()->async([weak, generation, scan] {
        scan->readOn(std::numeric_limits<size_t>::max());
        // Nothing uses the scan after this, so its list can be moved. It holds the first part as
        // well, since readOn appends, and so replaces the shown list as a whole.
        dispatch::mainQueue()->async([weak, generation, scanned = std::move(scan->scanned)]() mutable {
          auto self = std::static_pointer_cast<PXCurvePanelViewController>(weak.lock());
          if (!self || generation != self->scanGeneration_) return;
          self->scanInFlight_ = false;
          self->showScannedCurves(std::move(scanned), true);
        });
      });
    });
  };
  filterQueue()->async([scan, firstScreen, land] {
    scan->readOn(firstScreen);
    land(scan->done());
  });
}

// Takes a reading's result on the main thread: tells of damaged files, gives each curve a unique
// label, and updates the bar with as few new cells as it can. With whole false the list is just
// the first part of the folder.
void PXCurvePanelViewController::showScannedCurves(std::vector<curvefiles::ScannedCurve> scanned, bool whole) {
  scanned_ = std::move(scanned);

  // Files that could not be read, told once a run each.
  std::string told;
  size_t toldCount = 0;
  for (const curvefiles::ScannedCurve& entry : scanned_) {
    // The limit is tested before the file is put into the told set, so files beyond the third stay
    // untold and come up at a later reading.
    if (entry.curve || toldCount == kDamagedToldAtOnce) continue;
    if (!filesToldDamaged().insert((curveFilesPath() / entry.file).string()).second) continue;
    if (!told.empty()) told += "\n";
    told += formatLocalized(kDamagedMessage, curvefiles::curveNameOfFile(entry.file));
    ++toldCount;
  }
  if (!told.empty()) PXMessageNotificationBox::sharedSingleton().showMessage(told);

  // Each shown under its own name, unless that would show the same name as
  // another curve or a file of that name: then under its file's name, which
  // no other has.
  std::set<std::string> fileNames;
  // Damaged files count here too, so no readable curve can be shown under the name of a file that
  // exists but cannot be read.
  for (const curvefiles::ScannedCurve& entry : scanned_) fileNames.insert(curvefiles::curveNameOfFile(entry.file));
  std::set<std::string> labels;
  std::vector<SavedCurve> shown;
  shown.reserve(scanned_.size());
  for (const curvefiles::ScannedCurve& entry : scanned_) {
    if (!entry.curve) continue;
    const std::string fileName = curvefiles::curveNameOfFile(entry.file);
    const std::string& name = *entry.curve->name;
    // If the file "Soft 2" holds the name "Soft" and a file "Soft" exists, it is shown as "Soft
    // 2". If files "A" and "B" both hold "Warm" and no file has that name, A is shown as "Warm"
    // and B as "B".
    std::string label = (name != fileName && fileNames.contains(name)) || labels.contains(name) ? fileName : name;
    labels.insert(label);
    shown.push_back({entry.curve, entry.file, entry.identity, std::move(label), {}});
  }

  // The cells made stay while what they show does: the curves shown before
  // all come first, as they were.
  const bool kept = shown.size() >= customCurveDataArray_.size() && curveStrip_ &&
                    std::equal(customCurveDataArray_.begin(), customCurveDataArray_.end(), shown.begin(),
                               [](const SavedCurve& before, const SavedCurve& now) {
                                 // The identity is part of the test because a curve saved over
                                 // keeps its file and label, yet its cell shows the old picture.
                                 return before.file == now.file && before.identity == now.identity &&
                                        before.label == now.label;
                               });
  if (kept) {
    // The new entries start without a cell, so the links to those already made are carried over;
    // finished thumbnails could not reach them otherwise.
    for (size_t i = 0; i < customCurveDataArray_.size(); ++i) shown[i].item = customCurveDataArray_[i].item;
    const bool more = shown.size() > customCurveDataArray_.size();
    // Replaced before the strip grows, since makeCell reads this array by index. If 8 curves were
    // shown and 30 are now read with the same first 8, those cells stay and the strip grows to 30.
    customCurveDataArray_ = std::move(shown);
    if (more) curveStrip_->grow(customCurveDataArray_.size());
    return;
  }
  // The hint is already up and there is still nothing to list.
  if (shown.empty() && infoView_) return;
  customCurveDataArray_ = std::move(shown);
  // Only a whole reading can show that the chosen file is gone; a first part may simply not have
  // reached it.
  if (whole && chosenFile_ && !curveOfFile(*chosenFile_)) forgetChosenCurve();

  if (customCurveDataArray_.empty()) {
    // The bar and its strip go together, as the strip lies inside the bar; a null strip is what
    // the other methods test for.
    if (customCurveActionBar_) customCurveActionBar_->removeFromSuperview();
    customCurveActionBar_.reset();
    curveStrip_.reset();
    if (!infoView_) createInfoView();
    return;
  }
  if (infoView_) infoView_->removeFromSuperview();
  infoView_.reset();
  if (!customCurveActionBar_) createCustomCurveItemsActionBar();
  // The cells are made anew from the array assigned above, and this drops the mark, so it is set
  // again below.
  curveStrip_->reload(customCurveDataArray_.size());
  // The chosen curve is marked again where it now stands.
  for (size_t index = 0; chosenFile_ && index < customCurveDataArray_.size(); ++index) {
    if (customCurveDataArray_[index].file == *chosenFile_) curveStrip_->setChosenIndex(index);
  }
}
