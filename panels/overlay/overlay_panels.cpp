/*
 * Lays an image over the photo, from one of four families of rows, and lets the user set its
 * strength, turn it and mirror it. The chosen item's tag is the row index, which chosenRow turns
 * into a row or -1 for "none". A change goes through settingsChanged, which rebuilds the filter's
 * settings from the item, the slider and the accumulated moves and then asks for a render; "none"
 * shows the preview result instead. rotateTransform_ holds the user's moves alone,
 * overlayTransform_ those moves with any tile scale. The shuffle provider builds the same kind of
 * step from random draws, without a view.
 */
#include "panels/overlay/overlay_panels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "controls/action_bar.h"
#include "controls/parameter_slider.h"
#include "controls/slider.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "filters/effect/overlay.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/ui/screen.h"
#include "shell/panel_gadget.h"

namespace {

// This count and kRotateMatrix record the user's moves apart from the tile scale, so that a
// re-edit can go on from them.
constexpr std::string_view kRotateCount = "rotateCount";

// The overlay's strength row's default.
double defaultStrength() { return defaultSliderValue(PXOverlayFilter(), PXOverlayFilter::kBlendFactor); }
constexpr std::string_view kRotateMatrix = "rotateMatrix";

// A row's position becomes its item's tag, but a step records the internal name. Rows can
// therefore change places without touching saved steps, while a renamed row makes them fall back
// to "none" on a re-edit.
constexpr PXOverlayRow kPaperRows[] = {
    {"none", "None", true, 0, 1},           {"canvas1", "Canvas1", true, 0, 1},
    {"canvas2", "Canvas2", true, 0, 1},     {"sand", "Sand", true, 0, 1},
    {"recycle", "Recycle", true, 0, 1},     {"cardboard", "Cardboard", true, 0, 1},
    {"japanese", "Japanese", true, 0, 1},   {"wallpaper", "Wallpaper", true, 0, 1},
    {"structure1", "Structure1", true, 0, 1}, {"structure2", "Structure2", true, 0, 1},
    {"structure3", "Structure3", true, 0, 1},
};
constexpr PXOverlayRow kNoiseRows[] = {
    {"none", "None", true, 1, 1},        {"peeling", "Peeling", true, 1, 1},  {"grunge01", "Grunge1", true, 1, 4},
    {"grunge02", "Grunge2", true, 2, 4}, {"grunge03", "Grunge3", true, 2, 4}, {"grunge04", "Grunge4", true, 2, 4},
    {"grunge05", "Grunge5", true, 1, 4}, {"grunge06", "Grunge6", true, 1, 3}, {"grunge", "Grunge7", true, 1, 1},
    {"etching", "Etching", true, 1, 2},  {"ink", "Ink", true, 1, 1},
};
// Numbered rows are not looked up for translation; overlayStepName puts the family's name before
// the number.
constexpr PXOverlayRow kLightleakRows[] = {
    {"none", "None", true, 0, 1},       {"lightleak1", "1", false, 1, 3},   {"lightleak2", "2", false, 1, 3},
    {"lightleak3", "3", false, 1, 3},   {"lightleak4", "4", false, 3, 3},   {"lightleak5", "5", false, 4, 3},
    {"lightleak6", "6", false, 1, 2},   {"lightleak7", "7", false, 3, 2},   {"lightleak8", "8", false, 3, 3},
    {"lightleak9", "9", false, 1, 3},   {"lightleak10", "10", false, 1, 3}, {"lightleak11", "11", false, 1, 2},
};
constexpr PXOverlayRow kVignetteRows[] = {
    {"none", "None", true, 0, 1},     {"vignette1", "1", false, 1, 1}, {"vignette2", "2", false, 1, 1},
    {"vignette3", "3", false, 1, 2}, {"vignette4", "4", false, 1, 2},
};

std::string displayNameOf(const PXOverlayRow& row) {
  return row.lookedUp ? fnd::localizedString(row.displayName) : std::string(row.displayName);
}

bool isNone(std::string_view name) { return name == PXOverlayFilter::kNone; }

gfx::Size previewPixelSize() {
  const auto preview = PXCoreDataManager::sharedSingleton().previewResultImage();
  if (!preview || preview->isEmpty()) return {};
  return {double(preview->getWidth()), double(preview->getHeight())};
}

void storeMatrix(PXFilterParameterValueContainer& settings, const PXOverlayTransform& transform,
                 std::string_view name) {
  const std::array<float, 9> nine = transform.matrix();
  settings.setFloat32CArrayValue_count_forParameter(nine.data(), 9, name);
}

}  // namespace

const PXOverlayFamily& paperOverlayFamily() {
  // The family is static so that the reference returned stays valid after the call; the same holds
  // for the three below.
  static constexpr PXOverlayFamily family{"paper", kPaperRows, true, "Paper"};
  return family;
}
const PXOverlayFamily& noiseOverlayFamily() {
  static constexpr PXOverlayFamily family{"noise", kNoiseRows, true, "Grunge"};
  return family;
}
const PXOverlayFamily& lightleakOverlayFamily() {
  static constexpr PXOverlayFamily family{"lightleak", kLightleakRows, true, "Light Leak"};
  return family;
}
const PXOverlayFamily& vignetteOverlayFamily() {
  static constexpr PXOverlayFamily family{"vignette", kVignetteRows, false, "Vignette"};
  return family;
}

// Light leak row "3" is recorded as the translated "Light Leak" followed by " 3"; a paper row uses
// its own translated label.
std::string overlayStepName(const PXOverlayFamily& family, const PXOverlayRow& row) {
  if (row.lookedUp) return fnd::localizedString(row.displayName);
  // A number alone says nothing in the history.
  return fnd::localizedString(family.displayName) + " " + std::string(row.displayName);
}

// ---- Transforms

PXOverlayTransform PXOverlayTransform::turn(double radians) {
  // The six numbers are a, b, c, d, tx, ty, with x' = a x + c y + tx and y' = b x + d y + ty. For
  // a quarter turn cs is 0 and sn is 1, giving tx = 1 and ty = 0: the corner (0, 0) goes to (1,
  // 0), (1, 0) goes to (1, 1), and the centre stays put.
  const double cs = std::cos(radians);
  const double sn = std::sin(radians);
  // c + Rot(p - c) with c = (0.5, 0.5).
  return {cs, sn, -sn, cs, 0.5 - 0.5 * cs + 0.5 * sn, 0.5 - 0.5 * sn - 0.5 * cs};
}

// The shift of 1 brings the mirrored unit square back onto itself: x = 0.2 becomes -0.2 + 1 = 0.8.
PXOverlayTransform PXOverlayTransform::mirrorHorizontally() { return {-1, 0, 0, 1, 1, 0}; }
PXOverlayTransform PXOverlayTransform::mirrorVertically() { return {1, 0, 0, -1, 0, 1}; }
PXOverlayTransform PXOverlayTransform::scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

// Applies f, then s. With f a scale of 2 and s the horizontal mirror, x = 0.1 goes to 0.2 and then
// 0.8, and the product has a = -2 and tx = 1. Swapping the two would give 0.9 and then 1.8, so the
// order of the arguments matters.
PXOverlayTransform PXOverlayTransform::then(const PXOverlayTransform& f, const PXOverlayTransform& s) {
  return {s.a * f.a + s.c * f.b,         s.b * f.a + s.d * f.b,         s.a * f.c + s.c * f.d,
          s.b * f.c + s.d * f.d,         s.a * f.tx + s.c * f.ty + s.tx, s.b * f.tx + s.d * f.ty + s.ty};
}

// Three groups of three: (a, b, 0), (c, d, 0), (tx, ty, 1). fromMatrix picks indices 0, 1, 3, 4, 6
// and 7 back out, so the two must change together.
std::array<float, 9> PXOverlayTransform::matrix() const {
  return {float(a), float(b), 0, float(c), float(d), 0, float(tx), float(ty), 1};
}

PXOverlayTransform PXOverlayTransform::fromMatrix(std::span<const float> nine) {
  if (nine.size() < 9) return identity();
  return {nine[0], nine[1], nine[3], nine[4], nine[6], nine[7]};
}

PXOverlayTransform overlayTileScale(std::string_view overlayImage, double reference, gfx::Size photoSize) {
  const double w = isNone(overlayImage) ? 0 : PXOverlayFilter::overlayPixelWidthNamed(overlayImage);
  // Written as !(x > 0) so that NaN is turned away along with zero and negative sizes, which would
  // all spoil the scale below.
  if (!(w > 0) || !(photoSize.width > 0) || !(photoSize.height > 0)) {
    fnd::logf("overlay panel: no tile size for \"%s\" on a photo of %g x %g; a scale of 1 is used",
              fnd::printableForLog(overlayImage).c_str(), photoSize.width, photoSize.height);
    return PXOverlayTransform::identity();
  }
  const double s = reference / w;
  // The y scale carries the photo's aspect so that a tile is not stretched. With a reference of
  // 1000, a tile 500 wide and a photo of 1200 x 800, s is 2 and the scales are 2 and 1.333: one
  // unit of the result spans 1200 / 2 = 600 photo pixels across and 800 / 1.333 = 600 down.
  return PXOverlayTransform::scale(s, s * photoSize.height / photoSize.width);
}

// ---- The panel

PXDecorationPanelViewController::PXDecorationPanelViewController(const PXOverlayFamily& family) : family_(family) {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
  auto filter = std::make_shared<PXOverlayFilter>();
  filter->setInternalName(family_.internalName);
  filter_ = std::move(filter);
  // Comes before the settings are built, since those depend on the chosen item; with no item yet
  // they name "none" and nothing else.
  setDefaultValue();
  filterParameterValueContainer_ = createFilterParameterValueContainer();
}

PXDecorationPanelViewController::~PXDecorationPanelViewController() = default;

void PXDecorationPanelViewController::setDefaultValue() {
  rotateCount_ = 0;
  rotateTransform_ = PXOverlayTransform::identity();
  overlayTransform_ = PXOverlayTransform::identity();
  currentChooseItem_ = nullptr;
}

// Folds three cases into -1: no item, a tag outside the table, and the "none" row. A result of 0
// or more can therefore index family_.rows without another check.
int PXDecorationPanelViewController::chosenRow() const {
  if (!currentChooseItem_) return -1;
  const int row = currentChooseItem_->tag();
  if (row < 0 || row >= static_cast<int>(family_.rows.size())) return -1;
  return isNone(family_.rows[static_cast<size_t>(row)].internalName) ? -1 : row;
}

std::shared_ptr<PXFilterParameterValueContainer> PXDecorationPanelViewController::createFilterParameterValueContainer() {
  auto settings = std::make_shared<PXFilterParameterValueContainer>();
  const int r = chosenRow();
  if (r < 0) {
    settings->setStringValue_forParameter(PXOverlayFilter::kNone, PXOverlayFilter::kOverlayImage);
    return settings;
  }
  const PXOverlayRow& row = family_.rows[static_cast<size_t>(r)];
  settings->setStringValue_forParameter(row.internalName, PXOverlayFilter::kOverlayImage);
  settings->setIntValue_forParameter(row.decorateMode, PXOverlayFilter::kDecorateMode);
  settings->setIntValue_forParameter(row.blendMode, PXOverlayFilter::kBlendMode);
  const double strength = blendFactorSlider_ ? blendFactorSlider_->value() : defaultStrength();
  settings->setFloatValue_forParameter(static_cast<float>(strength), PXOverlayFilter::kBlendFactor);
  // Mode 0 puts the tile scale before the turn; other modes use the turn alone. The scale is
  // worked out again on each call from the present preview size and is kept out of
  // rotateTransform_, where it would build up.
  overlayTransform_ =
      row.decorateMode != 0
          ? rotateTransform_
          : PXOverlayTransform::then(overlayTileScale(row.internalName, kTileReference, previewPixelSize()),
                                     rotateTransform_);
  settings->setIntValue_forParameter(rotateCount_, kRotateCount);
  storeMatrix(*settings, rotateTransform_, kRotateMatrix);
  storeMatrix(*settings, overlayTransform_, PXOverlayFilter::kOverlayMatrix);
  return settings;
}

void PXDecorationPanelViewController::loadView() {
  const gfx::Size screen = ui::mainScreen().size;
  const double W = screen.width;
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, screen.height - kPanelHeight - 60, W, kPanelHeight));
  view->setBackgroundColor(gfx::Color::clear());

  const double sliderWidth = W - 55;
  blendFactorSlider_ = makeSlider(PXOverlayFilter(), PXOverlayFilter::kBlendFactor,
                                  gfx::makeRect(std::trunc((W - sliderWidth) * 0.5), 0, sliderWidth, kSliderHeight));
  const auto self = std::static_pointer_cast<PXDecorationPanelViewController>(shared_from_this());
  if (blendFactorSlider_) {
    blendFactorSlider_->setBackgroundColor(gfx::Color::clear());
    blendFactorSlider_->setAlpha(0);
    blendFactorSlider_->addTarget(self, &PXDecorationPanelViewController::blendFactorSliderAction,
                                  PXSliderActionEvents);
  }

  actionBar_ = PXActionBar::initWithFrame(gfx::makeRect(0, kSliderHeight, W, kBarHeight));
  actionBar_->setBackgroundColor(gfx::Color::rgb(0.15, 0.15, 0.15, 0.7));
  actionBar_->setChoosingMarkType(kPXChoosingMarkTypeRectangle);
  actionBar_->setChoosingMarkColor(gfx::Color::rgb(1.0, 0.84706, 0.0, 1.0));
  actionBar_->setButtonDimension(kItemDimension);
  std::shared_ptr<PXActionBarChooseListItem> noneItem;
  for (size_t i = 0; i < family_.rows.size(); ++i) {
    const PXOverlayRow& row = family_.rows[i];
    std::shared_ptr<PXActionBarChooseListItem> item;
    // The "none" item is marked by a tint instead of the rectangle the bar uses for the others;
    // the first one found becomes the starting choice.
    if (isNone(row.internalName)) {
      item = actionBar_->addChooseListItemInternalName_displayName_choosingMarkType_action_target(
          std::string(row.internalName), displayNameOf(row), kPXChoosingMarkTypeTint,
          &PXDecorationPanelViewController::chooseItem, self);
      if (!noneItem) noneItem = item;
    } else {
      item = actionBar_->addChooseListItemInternalName_displayName_action_target(
          std::string(row.internalName), displayNameOf(row), &PXDecorationPanelViewController::chooseItem, self);
    }
    // chosenRow, chooseItem and setReEditFilterData read the tag as an index into family_.rows, so
    // it must be the row's own position.
    item->setTag(static_cast<int>(i));
  }
  actionBar_->setCurrentItem(std::string(PXOverlayFilter::kNone));
  currentChooseItem_ = noneItem;
  if (blendFactorSlider_) view->addSubview(blendFactorSlider_);
  view->addSubview(actionBar_);
  setView(view);
}

void PXDecorationPanelViewController::loadPanelGadget() {
  const auto& gadget = panelGadget();
  gadget->addResetButton();
  gadget->addCompareButton();
  gadget->addShowHidePanelButton();
  if (!family_.needTransformGadget) return;
  using Self = PXDecorationPanelViewController;
  transformButtons_ = {gadget->addButtonInternalName_action<Self>("left90", &Self::rotateLeftAction),
                       gadget->addButtonInternalName_action<Self>("right90", &Self::rotateRightAction),
                       gadget->addButtonInternalName_action<Self>("fliph", &Self::flipHorizontalAction),
                       gadget->addButtonInternalName_action<Self>("flipv", &Self::flipVerticalAction)};
}

void PXDecorationPanelViewController::viewWillAppear(bool) {
  showPanelGadget();
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
}

void PXDecorationPanelViewController::viewDidAppear(bool) {
  // Holds after a re-edit that found its overlay; a fresh panel stands at "none" and has nothing
  // to render.
  if (chosenRow() >= 0) settingsChanged();
}

void PXDecorationPanelViewController::settingsChanged() {
  filterParameterValueContainer_ = createFilterParameterValueContainer();
  // "none" renders nothing: the preview already shows the preview result.
  if (chosenRow() < 0) return;
  processParameterValueChanged();
}

void PXDecorationPanelViewController::showNone() {
  if (blendFactorSlider_) blendFactorSlider_->setAlpha(0);
  image_ = nullptr;
  // A render still in flight lands unseen.
  discardPendingRender();
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  updateConfirmButtonState();
}

// Choosing another row, "none" included, keeps the turn and the strength; resetAction is what
// clears them.
void PXDecorationPanelViewController::chooseItem(PXActionBarItem& item) {
  const int row = item.tag();
  if (row < 0 || row >= static_cast<int>(family_.rows.size())) return;
  currentChooseItem_ = std::static_pointer_cast<PXActionBarChooseListItem>(item.shared_from_this());
  filter_->setName(overlayStepName(family_, family_.rows[static_cast<size_t>(row)]));
  if (chosenRow() < 0) {
    filterParameterValueContainer_ = createFilterParameterValueContainer();
    showNone();
    return;
  }
  if (blendFactorSlider_) blendFactorSlider_->setAlpha(1);
  settingsChanged();
}

void PXDecorationPanelViewController::blendFactorSliderAction(ui::Control&) { settingsChanged(); }

void PXDecorationPanelViewController::transformChanged(const PXOverlayTransform& first, int turns) {
  // The new move goes before the earlier ones. After a horizontal mirror, a right turn takes the
  // corner (0, 0) to (0, 1) by the turn and then to (1, 1) by the mirror; the other order would
  // end at (0, 0). The count is not wrapped: five left turns make 5, though the matrix is back at
  // one quarter turn.
  rotateTransform_ = PXOverlayTransform::then(first, rotateTransform_);
  rotateCount_ += turns;
  settingsChanged();
}

void PXDecorationPanelViewController::rotateLeftAction(PXActionBarItem&) {
  transformChanged(PXOverlayTransform::turn(std::numbers::pi / 2), +1);
}
void PXDecorationPanelViewController::rotateRightAction(PXActionBarItem&) {
  transformChanged(PXOverlayTransform::turn(-std::numbers::pi / 2), -1);
}
void PXDecorationPanelViewController::flipHorizontalAction(PXActionBarItem&) {
  transformChanged(PXOverlayTransform::mirrorHorizontally(), 0);
}
void PXDecorationPanelViewController::flipVerticalAction(PXActionBarItem&) {
  transformChanged(PXOverlayTransform::mirrorVertically(), 0);
}

bool PXDecorationPanelViewController::confirmAction() {
  if (isClosed_) return false;
  if (chosenRow() < 0) {
    // Nothing to lay: the edit stack is left as it was (a re-edited step too).
    image_ = nullptr;
    discardPendingRender();
    showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
    hide();
    return true;
  }
  return commonConfirmAction();
}

void PXDecorationPanelViewController::cancelAction() { commonCancelAction(); }

void PXDecorationPanelViewController::resetAction() {
  // This drops the chosen item, so the bar's "none" item is fetched again below; both come before
  // the settings are rebuilt, which read the item.
  setDefaultValue();
  if (actionBar_) {
    actionBar_->setCurrentItem(std::string(PXOverlayFilter::kNone));
    currentChooseItem_ = actionBar_->getChooseListItem(std::string(PXOverlayFilter::kNone));
  }
  if (blendFactorSlider_) blendFactorSlider_->setValue(defaultStrength());
  filterParameterValueContainer_ = createFilterParameterValueContainer();
  showNone();
}

void PXDecorationPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  // Needs loadView to have run, since the recorded overlay is looked up among the bar's items.
  if (!filter || !actionBar_) return;
  const PXFilterParameterValueContainer& recorded = *filter->parameterValueContainer();
  const std::string name = recorded.getStringValueForParameter(PXOverlayFilter::kOverlayImage).value_or("");
  auto item = isNone(name) ? nullptr : actionBar_->getChooseListItem(name);
  if (item) {
    actionBar_->setCurrentItem(name);
    currentChooseItem_ = item;
    // The name is made afresh from the table instead of being copied from the recorded step.
    filter_->setName(overlayStepName(family_, family_.rows[static_cast<size_t>(item->tag())]));
  } else {
    if (!isNone(name)) {
      fnd::logf("overlay panel: the %s panel offers no overlay \"%s\"; \"none\" stays chosen",
                std::string(family_.internalName).c_str(), fnd::printableForLog(name).c_str());
    }
    actionBar_->setCurrentItem(std::string(PXOverlayFilter::kNone));
    currentChooseItem_ = actionBar_->getChooseListItem(std::string(PXOverlayFilter::kNone));
  }
  if (blendFactorSlider_) blendFactorSlider_->setAlpha(chosenRow() < 0 ? 0 : 1);
  if (blendFactorSlider_ && recorded.doesParameterExist(PXOverlayFilter::kBlendFactor)) {
    blendFactorSlider_->setValue(recorded.getFloatValueForParameter(PXOverlayFilter::kBlendFactor));
  }
  // The overlay matrix marks a step that carries a transform. Each array is taken when it has nine
  // numbers or more; a shorter or missing one leaves the present transform in place.
  if (recorded.doesParameterExist(PXOverlayFilter::kOverlayMatrix)) {
    rotateCount_ = recorded.getIntValueForParameter(kRotateCount);
    if (const auto nine = recorded.getFloat32CArrayValueForParameter(kRotateMatrix); nine && nine->size() >= 9) {
      rotateTransform_ = PXOverlayTransform::fromMatrix(*nine);
    }
    if (const auto nine = recorded.getFloat32CArrayValueForParameter(PXOverlayFilter::kOverlayMatrix);
        nine && nine->size() >= 9) {
      overlayTransform_ = PXOverlayTransform::fromMatrix(*nine);
    }
  }
  // Built last, because it reads the item, the slider and the turn set above. In mode 0 the tile
  // scale is worked out for the present preview, not copied from the step.
  filterParameterValueContainer_ = createFilterParameterValueContainer();
}

// ---- The shuffle

std::shared_ptr<PXFilter> PXDecorationShuffleProvider::makeShuffleStep(gfx::Size photoSize) const {
  // Gives no step in 5 of 11 draws, about 45 percent, if both ends can be drawn, as the test for
  // mirror == 2 below needs.
  if (randomIntInRange(0, 10) < 5) return nullptr;
  const int rows = static_cast<int>(family_.rows.size());
  const PXOverlayRow& row = family_.rows[static_cast<size_t>(randomIntInRange(0, rows - 1))];
  auto step = std::make_shared<PXOverlayFilter>();
  step->setInternalName(family_.internalName);
  step->setName(overlayStepName(family_, row));
  auto& settings = *step->parameterValueContainer();
  settings.setStringValue_forParameter(row.internalName, PXOverlayFilter::kOverlayImage);
  settings.setIntValue_forParameter(row.decorateMode, PXOverlayFilter::kDecorateMode);

  // Quarter turns of -1, 0 or 1. Of the mirror draws, 0 is horizontal, 1 none and 2 vertical; the
  // mirror goes before the turn.
  const int turns = randomIntInRange(0, 2) - 1;
  const int mirror = randomIntInRange(0, 2);
  PXOverlayTransform turn = PXOverlayTransform::turn(turns * std::numbers::pi / 2);
  if (mirror == 0) turn = PXOverlayTransform::then(PXOverlayTransform::mirrorHorizontally(), turn);
  if (mirror == 2) turn = PXOverlayTransform::then(PXOverlayTransform::mirrorVertically(), turn);
  PXOverlayTransform overlay = turn;
  if (isNone(row.internalName)) {
    // No image, so no tiles: the step keeps plain matrices.
    turn = overlay = PXOverlayTransform::identity();
  } else if (row.decorateMode == 0) {
    // The scale follows the size of the image being shuffled and a reference of its own, where the
    // panel uses the preview size and kTileReference.
    overlay = PXOverlayTransform::then(overlayTileScale(row.internalName, PXDecorationPanelViewController::kShuffleTileReference,
                                                        photoSize),
                                       turn);
  }
  settings.setIntValue_forParameter(row.blendMode, PXOverlayFilter::kBlendMode);
  // Between 0.3 and 1: a draw of 1073741823 gives about 0.3 + 0.35 = 0.65. Since 0.7 is a double,
  // the product is too, and a large draw cannot overflow an int.
  settings.setFloatValue_forParameter(static_cast<float>(0.3 + 0.7 * std::rand() / 2147483647.0),
                                      PXOverlayFilter::kBlendFactor);
  settings.setIntValue_forParameter(turns, kRotateCount);
  storeMatrix(settings, turn, kRotateMatrix);
  storeMatrix(settings, overlay, PXOverlayFilter::kOverlayMatrix);
  return step;
}

void PXDecorationShuffleProvider::shuffle(PXImageWrapper& image) {
  auto step = makeShuffleStep({double(image.getWidth()), double(image.getHeight())});
  // A drawn "none" leaves the picture as it is: as a step it would only be
  // an undo that shows no change.
  if (!step) return;
  const auto overlay = step->parameterValueContainer()->getStringValueForParameter(PXOverlayFilter::kOverlayImage);
  if (!overlay || isNone(*overlay)) return;
  step->processGuarded(image);
  PXFilterManager::sharedSingleton().addShuffleFilter(std::move(step));
}
