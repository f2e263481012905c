/*
 * Edits a bokeh filter directly through an action bar whose items open callouts with grids and
 * sliders. The filter itself holds the values: a callout is built from its current state each time
 * it opens, and a control writes its change straight back. Grid, slider, reset and shuffle changes
 * all end in settingsChanged, and those that can alter the shape or distribution call updateUI
 * first to refresh the two icons.
 */
#include "panels/bokeh/bokeh2_panel.h"

#include <cmath>
#include <string>

#include "controls/action_bar.h"
#include "controls/slider.h"
#include "engine/core_data_manager.h"
#include "panels/shared/item_popups.h"
#include "panels/bokeh/bokeh_shuffle.h"
#include "platform/foundation/localized.h"
#include "platform/graphics/image.h"
#include "platform/ui/image_named.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"
#include "shell/panel_gadget.h"
#include "shell/popup_panel.h"

namespace {

const gfx::Color kGridChoosingBorder = gfx::Color::rgb(1, 0.84706, 0, 1);

// Shape 3 gives "bokeh_3". The grids build names from the same prefixes, so a bar icon and its
// grid cell show the same picture.
std::string shapeImageName(int32_t shape) { return "bokeh_" + std::to_string(shape); }
std::string distributionImageName(int32_t type) { return "bokeh_distribution_" + std::to_string(type); }

// A 1 x 6 grid of the images "<prefix>0" to "<prefix>5", `chosen` chosen.
std::shared_ptr<PXChoosableItemGroup> makeImageGrid(double width, int tag, const std::string& prefix, int chosen) {
  auto grid = PXChoosableItemGroup::initWithFrame(gfx::makeRect(10, 10, width - 20, 50));
  grid->setBackgroundColor(gfx::Color::clear());
  grid->setRowCount(1);
  grid->setColCount(6);
  grid->setTag(tag);
  grid->setMultiChoosable(false);
  grid->setChoosingStyle(static_cast<PXChoosingStyle>(0));
  grid->setChoosingBorderColor(kGridChoosingBorder);
  for (int i = 0; i < 6; ++i) grid->addChoosableItem_tag(ui::imageNamed(prefix + std::to_string(i)), i);
  // The initial choice is made before the caller sets a delegate, so it cannot reach
  // group_changeChoosedItem as if the user had made it.
  grid->chooseItemByTag(chosen);
  return grid;
}

}  // namespace

// The start values must be in the filter before loadView, which picks the shape and distribution
// icons from them.
PXBokeh2PanelViewController::PXBokeh2PanelViewController() { setBokehStartValues(*bokehFilter_); }

PXBokeh2PanelViewController::~PXBokeh2PanelViewController() = default;

void PXBokeh2PanelViewController::loadView() {
  const double W = ui::mainScreen().size.width;
  actionBar_ = PXActionBar::initWithFrame(gfx::makeRect(0, 0, W, kBarHeight));
  actionBar_->setButtonDimension({50, 60});
  actionBar_->setBackgroundColor(gfx::Color::rgb(0.15, 0.15, 0.15, 0.7));
  // shared_from_this needs an object already owned by a shared_ptr, so this work cannot move into
  // the constructor.
  auto self = std::static_pointer_cast<PXBokeh2PanelViewController>(shared_from_this());
  using T = PXBokeh2PanelViewController;
  // These two icons show the filter's shape and placement, not icons of their names.
  shapeItem_ = actionBar_->addButtonItemInternalName_displayName_image_action_target(
      "shape", "", ui::imageNamed(shapeImageName(bokehFilter_->shapeType())), &T::shapeAction, self);
  distributionItem_ = actionBar_->addButtonItemInternalName_displayName_image_action_target(
      "distribution", "", ui::imageNamed(distributionImageName(bokehFilter_->distributionType())),
      &T::distributionAction, self);
  actionBar_->addButtonItemInternalName_displayName_action_target("parameters", "", &T::parametersAction, self);
  actionBar_->addButtonItemInternalName_displayName_action_target("lenseffect", "", &T::advanceAction, self);
  setView(actionBar_);
  updateUI();
}

void PXBokeh2PanelViewController::loadPanelGadget() {
  const auto& gadget = panelGadget();
  gadget->addResetButton();
  gadget->addCompareButton();
  gadget->addShowHidePanelButton();
  gadget->addButtonInternalName_action("dice", &PXBokeh2PanelViewController::shuffleAction);
}

void PXBokeh2PanelViewController::viewWillAppear(bool) {
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  showPanelGadget();
  showNameLabel(fnd::localizedString("Bokeh"));
}

// The items exist only after loadView, and the checks let a reset or shuffle work before then.
void PXBokeh2PanelViewController::updateUI() {
  if (shapeItem_) shapeItem_->setImage(ui::imageNamed(shapeImageName(bokehFilter_->shapeType())));
  if (distributionItem_) {
    distributionItem_->setImage(ui::imageNamed(distributionImageName(bokehFilter_->distributionType())));
  }
}

// Only the primary colour appears in the icon; the secondary is fetched because paletteColor
// returns both. A swatch the palette does not have gives a null image.
std::shared_ptr<gfx::Image> PXBokeh2PanelViewController::createColorIcon(int32_t swatch) {
  std::array<float, 4> primary{}, secondary{};
  if (!PXBokeh2Filter::paletteColor(swatch, primary, secondary)) return nullptr;
  // Rounds to the nearest byte, so 0.5 becomes 127.5 and then 128. The cast expects channels
  // between 0 and 1, as a larger value would not fit in a byte.
  const auto byte = [](float v) { return static_cast<uint8_t>(std::lround(v * 255)); };
  // The leading :: is required. Without it the name finds this class's own one-argument
  // createColorIcon, and the call does not compile.
  return ::createColorIcon(byte(primary[0]), byte(primary[1]), byte(primary[2]));
}

// The new callout is created before the old one is closed, so if creation fails the open callout
// stays as it was. The old one is closed before the new one is shown, and the new one is then kept
// for the next closeCallout.
void PXBokeh2PanelViewController::openCallout(PXActionBarItem& item, double height,
                                              const std::shared_ptr<ui::View>& content) {
  const double W = ui::mainScreen().size.width;
  auto callout = PXPopupPanel::initFromControl_size_hasShadow(
      std::static_pointer_cast<ui::View>(item.shared_from_this()), {W, height}, false);
  if (!callout) return;
  callout->setPanelBackgroundColor(gfx::Color::rgb(0, 0, 0, 0.8));
  callout->addSubview(content);
  closeCallout();
  callout->show();
  keepCallout(callout);
}

void PXBokeh2PanelViewController::shapeAction(PXActionBarItem& item) {
  const double W = ui::mainScreen().size.width;
  auto content = std::make_shared<ui::View>(gfx::makeRect(0, 0, W, kShapeCalloutHeight));
  content->setBackgroundColor(gfx::Color::clear());
  auto self = std::static_pointer_cast<PXBokeh2PanelViewController>(shared_from_this());
  auto shapes = makeImageGrid(W, 0, "bokeh_", bokehFilter_->shapeType());
  shapes->setDelegate(self);
  content->addSubview(shapes);
  auto colors = PXChoosableItemGroup::initWithFrame(gfx::makeRect(10, 75, W - 20, 100));
  colors->setBackgroundColor(gfx::Color::clear());
  colors->setRowCount(2);
  colors->setColCount(8);
  colors->setTag(2);
  // Several colours can be chosen at once here, unlike in the shape and distribution grids, which
  // allow one.
  colors->setMultiChoosable(true);
  colors->setChoosingStyle(static_cast<PXChoosingStyle>(1));
  colors->setChoosingBorderColor(kGridChoosingBorder);
  // Each item's tag is its palette index, the same number getColors returns, so the next loop can
  // mark the current colours by tag.
  for (int i = 0; i < PXBokeh2Filter::kPaletteSize; ++i) colors->addChoosableItem_tag(createColorIcon(i), i);
  for (int32_t id : bokehFilter_->getColors()) colors->chooseItemByTag(id);
  // Set after the current colours are marked, so that marking them is not reported as a change and
  // does not start a render.
  colors->setDelegate(self);
  content->addSubview(colors);
  openCallout(item, kShapeCalloutHeight, content);
}

void PXBokeh2PanelViewController::distributionAction(PXActionBarItem& item) {
  const double W = ui::mainScreen().size.width;
  auto content = std::make_shared<ui::View>(gfx::makeRect(0, 0, W, kDistributionCalloutHeight));
  content->setBackgroundColor(gfx::Color::clear());
  auto self = std::static_pointer_cast<PXBokeh2PanelViewController>(shared_from_this());
  auto grid = makeImageGrid(W, 1, "bokeh_distribution_", bokehFilter_->distributionType());
  grid->setDelegate(self);
  content->addSubview(grid);
  // The grid ends at 10 + 50 = 60, so a row at 75 leaves a gap of 15 below it.
  addSlider(*content, 75, PXBokeh2Filter::kRange, bokehFilter_->range());
  openCallout(item, kDistributionCalloutHeight, content);
}

void PXBokeh2PanelViewController::parametersAction(PXActionBarItem& item) {
  const double W = ui::mainScreen().size.width;
  auto content = std::make_shared<ui::View>(gfx::makeRect(0, 0, W, kParametersCalloutHeight));
  content->setBackgroundColor(gfx::Color::clear());
  // One copy of the settings feeds all three sliders, whose rows are 50 apart.
  const PXBokeh2Filter::Settings s = bokehFilter_->settings();
  addSlider(*content, 20, PXBokeh2Filter::kCount, s.count);
  addSlider(*content, 70, PXBokeh2Filter::kSizeRatio, s.sizeRatio);
  addSlider(*content, 120, PXBokeh2Filter::kRotation, s.rotation);
  openCallout(item, kParametersCalloutHeight, content);
}

void PXBokeh2PanelViewController::advanceAction(PXActionBarItem& item) {
  const double W = ui::mainScreen().size.width;
  auto content = std::make_shared<ui::View>(gfx::makeRect(0, 0, W, kLensEffectCalloutHeight));
  content->setBackgroundColor(gfx::Color::clear());
  addSlider(*content, 20, PXBokeh2Filter::kDistortion, bokehFilter_->distortion());
  addSlider(*content, 70, PXBokeh2Filter::kDispersion, bokehFilter_->dispersion());
  openCallout(item, kLensEffectCalloutHeight, content);
}

void PXBokeh2PanelViewController::addSlider(ui::View& content, double y, std::string_view key, double stored) {
  // The filter works in stored units and the slider in its own, so the value is converted before
  // it is shown. The key must have a parameter row, because the result is dereferenced without a
  // check.
  const double shown = bokehFilter_->parameterRow(key)->sliderFromStored(stored);
  auto slider = addBokehSliderRow(content, y, *bokehFilter_, key, shown);
  if (!slider) return;
  slider->addTarget(std::static_pointer_cast<PXBokeh2PanelViewController>(shared_from_this()),
                    &PXBokeh2PanelViewController::sliderUpAction, PXSliderActionEvents);
}

void PXBokeh2PanelViewController::sliderUpAction(ui::Control& sender) {
  // The action receives a general control, so anything other than a PXSlider is ignored and
  // triggers no render.
  auto* slider = dynamic_cast<PXSlider*>(&sender);
  if (!slider) return;
  applyBokehSliderTag(*bokehFilter_, slider->tag(), slider->value());
  settingsChanged();
}

void PXBokeh2PanelViewController::group_changeChoosedItem(PXChoosableItemGroup& group, int) {
  // The group is passed whole, so its tag tells which setting to change: 0 for shape, 1 for
  // distribution, 2 for colours. A false result ends here, without refreshing icons or rendering.
  if (!applyBokehGroupTag(*bokehFilter_, group)) return;
  if (group.tag() == 2) {
    // The glows always take the light colours here.
    bokehFilter_->removeAllGlowColors();
    // The list was emptied just before, so a colour the user has dropped does not stay as a glow.
    // Going from lights 2 and 5 to 2 alone leaves only glow 2.
    for (const int32_t color : bokehFilter_->getColors()) bokehFilter_->addGlowColor(color);
  }
  updateUI();
  settingsChanged();
}

void PXBokeh2PanelViewController::resetAction() {
  image_ = nullptr;
  // Uses the same function as the constructor, so a reset returns to the values a new panel starts
  // with.
  setBokehStartValues(*bokehFilter_);
  updateUI();
  settingsChanged();
}

void PXBokeh2PanelViewController::shuffleAction(PXActionBarItem&) {
  image_ = nullptr;
  // The new values go straight into the filter, so the icons must be refreshed afterwards to show
  // what was drawn.
  shuffleBokeh2Parameters(*bokehFilter_);
  updateUI();
  settingsChanged();
}
