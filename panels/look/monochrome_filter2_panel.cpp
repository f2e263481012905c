/*
 * Offers grey tables combined with a tint, all run by one filter class that differs only in its
 * settings. The list turns a choice into those settings: the grey table, the tint index and the
 * tint's own table. The panel adds the tint to the base's choice, so currentTintIndex_ is the
 * state that links the popup, the thumbnails, the render and a re-edit. validTint guards the
 * places where a tint arrives from elsewhere, since the value is used as an array index.
 */
#include "panels/look/monochrome_filter2_panel.h"

#include "controls/action_bar.h"
#include "controls/slider.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "filters/adjust/monochrome.h"
#include "filters/lut/lut_names.h"
#include "panels/shared/item_popups.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/ui/screen.h"
#include "shell/popup_panel.h"

namespace {

constexpr std::string_view kTintIndexKey = PXMonochromeFilter::kTintIndex;

// Out-of-range tints fall back to 0 and are not clamped to the nearest: 15 stays 15, while 16 and
// -1 both become 0.
int32_t validTint(int32_t tint) { return tint >= 0 && tint < PXMonochromeFilter2List::kTintCount ? tint : 0; }

}  // namespace

const std::array<gfx::Color, PXMonochromeFilter2List::kTintCount>& PXMonochromeFilter2List::tintColors() {
  // Filled on the first call from the filter's byte table, so the discs and the filter's tints
  // share one source of colours.
  static const auto colors = [] {
    const auto& bytes = PXMonochromeTintColors;
    std::array<gfx::Color, kTintCount> out;
    for (int i = 0; i < kTintCount; ++i) {
      out[static_cast<size_t>(i)] = gfx::Color::rgb(bytes[i][0] / 255.0, bytes[i][1] / 255.0, bytes[i][2] / 255.0);
    }
    return out;
  }();
  return colors;
}

PXMonochromeFilter2List::PXMonochromeFilter2List() {
  // writeLookSettings indexes this table by tint, so a table of another length has to stop the
  // build.
  static_assert(PXMonochromeTintLutFilenames.size() == kTintCount);
  entries_.push_back({std::string(PXMonochromeFilter::kNoLut), fnd::localizedString("B1")});
  // The entry without a table has taken "B1", so the first tone table is labelled "B2".
  int label = 2;
  for (std::string_view table : PXMonochromeToneLutFilenames) {
    entries_.push_back({std::string(table), fnd::localizedString("B" + std::to_string(label++))});
  }
}

std::shared_ptr<const PXMonochromeFilter2List> PXMonochromeFilter2List::shared() {
  static const auto list = std::make_shared<const PXMonochromeFilter2List>();
  return list;
}

std::shared_ptr<PXFilter> PXMonochromeFilter2List::makeFilter(const PXPresetChoice& choice) const {
  // Only the panel's own tables: a recorded name never reaches a file here.
  if (indexOfEntry(choice.entry) < 0) return nullptr;
  // Every entry gets the same class; writeLookSettings makes the difference between them.
  return std::make_shared<PXMonochromeFilter>();
}

void PXMonochromeFilter2List::writeLookSettings(const PXPresetChoice& choice,
                                                PXFilterParameterValueContainer& settings) const {
  // Checked before it is used as an index below, and the checked value is the one stored, so the
  // index and the tint table always agree.
  const int32_t tint = validTint(choice.tint);
  settings.setStringValue_forParameter(choice.entry, PXMonochromeFilter::kLutFilename);
  settings.setIntValue_forParameter(tint, kTintIndexKey);
  settings.setStringValue_forParameter(PXMonochromeTintLutFilenames[static_cast<size_t>(tint)],
                                       PXMonochromeFilter::kTintLutFilename);
}

PXPresetChoice PXMonochromeFilter2List::drawShuffleChoice() const {
  const int32_t n = static_cast<int32_t>(entries_.size());
  if (n == 0) return {};
  // Table, tint, then blend: one seed gives the same look as it always has.
  const PXPresetEntry& drawn = entries_[static_cast<size_t>(randomIntInRange(0, n - 1))];
  // The first draw has eleven outcomes, 0 to 10. A 4 leads to a second draw among tints 1 to 15; a
  // 6 gives tint 0 with no second draw, so the number of draws varies.
  const int32_t tint = randomIntInRange(0, 10) < 6 ? randomIntInRange(1, kTintCount - 1) : 0;
  const float blend = randomHalfToFullBlend();
  return {drawn.entry, drawn.displayName, blend, tint};
}

// ------------------------------------------------------------------- the panel

PXMonochromeFilter2PanelViewController::PXMonochromeFilter2PanelViewController()
    : PXPresetListPanelViewController(PXMonochromeFilter2List::shared()) {}

void PXMonochromeFilter2PanelViewController::loadView() {
  const gfx::Size screen = ui::mainScreen().size;
  const double W = screen.width;
  // The panel ends 60 above the screen's bottom edge: on a height of 568 it starts at 362 and ends
  // at 508.
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, screen.height - 60 - kPanelHeight, W, kPanelHeight));
  view->setBackgroundColor(gfx::Color::clear());
  setView(view);
  const auto self = std::static_pointer_cast<PXMonochromeFilter2PanelViewController>(shared_from_this());
  tintButton_ = PXActionBarButtonItem::initWithInternalName_displayName_action_target_buttonDimension(
      "frameSolidColor", "", PXItemAction(&PXMonochromeFilter2PanelViewController::tintAction, self), {50, 60});
  tintButton_->setFrame(gfx::makeRect(5, 0, 50, 60));
  // On a width of 320 the slider is 235 wide and runs from 75 to 310, clear of the tint button and
  // 10 short of the edge.
  blendFactorSlider_ = makeBlendSlider(gfx::makeRect(75, 0, W - 85, 60), kDefaultBlend);
  actionBar_ = makeItemRow(gfx::makeRect(0, 60, W, kRowHeight));
  view->addSubview(tintButton_);
  if (blendFactorSlider_) view->addSubview(blendFactorSlider_);
  view->addSubview(actionBar_);
  // The name passed here replaces the entry's own label "B1" for the opening state.
  chooseEntry(0, fnd::localizedString("Original"));
}

PXPresetChoice PXMonochromeFilter2PanelViewController::currentChoice() const {
  PXPresetChoice choice = PXPresetListPanelViewController::currentChoice();
  // The base's choice does not know this panel's tint; without this line a choice would lose the
  // colour picked in the popup.
  choice.tint = currentTintIndex_;
  return choice;
}

void PXMonochromeFilter2PanelViewController::tintAction(PXActionBarItem& sender) {
  const double W = ui::mainScreen().size.width;
  auto popup = PXPopupPanel::initFromControl_size_hasShadow(
      std::static_pointer_cast<ui::View>(sender.shared_from_this()), {W, 135}, false);
  if (!popup) return;
  popup->setPanelBackgroundColor(gfx::Color::rgb(0, 0, 0, 0.8));
  auto group = PXChoosableItemGroup::initWithFrame(gfx::makeRect(10, 10, W - 20, 100));
  group->setBackgroundColor(gfx::Color::clear());
  group->setTag(0);
  // Two rows of eight hold the sixteen tints, so a change to kTintCount needs a new grid.
  group->setRowCount(2);
  group->setColCount(8);
  group->setMultiChoosable(false);
  group->setChoosingStyle(kPXChoosingStyleEllipse);
  group->setChoosingBorderColor(gfx::Color::rgb(1.0, 0.84706, 0.0));
  group->setDelegate(std::static_pointer_cast<PXMonochromeFilter2PanelViewController>(shared_from_this()));
  const auto& colors = PXMonochromeFilter2List::tintColors();
  for (int i = 0; i < PXMonochromeFilter2List::kTintCount; ++i) {
    group->addChoosableItem_tag(createColorIcon(colors[static_cast<size_t>(i)]), i);
  }
  group->chooseItemByTag(currentTintIndex_);
  popup->addSubview(group);
  popup->show();
  // A weak pointer: the panel does not keep the popup alive.
  colorPopupPanel_ = popup;
}

void PXMonochromeFilter2PanelViewController::group_changeChoosedItem(PXChoosableItemGroup&, int tag) {
  // The tint is stored first because the thumbnails and the render that follow have to show the
  // new one.
  currentTintIndex_ = validTint(tag);
  generateFilterPreviewImages();
  processParameterValueChanged();
}

void PXMonochromeFilter2PanelViewController::resetAction() {
  chooseEntry(0, fnd::localizedString("Original"));
  if (blendFactorSlider_) blendFactorSlider_->setValue(kDefaultBlend);
  // Drops the image of the look being left, so it cannot stand for the reset one while the new
  // render is on its way.
  image_ = nullptr;
  // Rendered, so a confirm right after records what the preview shows.
  processParameterValueChanged();
}

void PXMonochromeFilter2PanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  PXPresetListPanelViewController::setReEditFilterData(filter);
  // Without a filter there is no tint to read, and the current one stays.
  if (!filter) return;
  int32_t tint = 0;
  const auto& stored = *filter->parameterValueContainer();
  // The type is tested before the value is read as an integer; a missing tint or one of another
  // type counts as 0 and is not logged.
  if (const PXFilterParameterValue* v = stored.valueForParameter(kTintIndexKey);
      v && v->type() == PXFilterParameterValueTypeInt) {
    tint = stored.getIntValueForParameter(kTintIndexKey);
  }
  // A recorded 20 comes back from validTint as 0, which differs, so it is logged and replaced; a
  // recorded 0 passes quietly.
  if (validTint(tint) != tint) {
    fnd::logf("monochromeFilter2: the recorded tint %d is not one of the %d; tint 0", tint,
              PXMonochromeFilter2List::kTintCount);
    tint = 0;
  }
  currentTintIndex_ = tint;
}
