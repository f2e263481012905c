/*
 * Runs a panel that chooses a frame, its decoration and its factor, and a shuffle that picks them
 * at random. Choosing an item builds a fresh filter in frameFilter_, lays out the decoration bar
 * and the slider, sets the preview's scroll area and asks for a render. renderJob writes the
 * scroll position and the factor into that filter and clones it twice, one clone to render and one
 * to record; renderDidFinish then makes the recorded clone and its image the panel's result.
 * Confirming uses that result, or a PXFrameNone when no frame is chosen. Re-editing runs the other
 * way, from a recorded filter back to the controls, the scroll position and the marked item.
 */
#include "panels/frame/frame2_panel.h"

#include <algorithm>
#include <optional>
#include <cmath>
#include <cstdlib>

#include "controls/action_bar.h"
#include "controls/parameter_slider.h"
#include "controls/slider.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "filters/frame/frame2.h"
#include "filters/frame/frame2_masks.h"
#include "panels/shared/item_popups.h"
#include "panels/shared/stylisation_panel.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/image_named.h"
#include "platform/ui/screen.h"
#include "shell/panel_gadget.h"
#include "shell/popup_panel.h"
#include "shell/shell_controllers.h"
#include "shell/top_panel_view_controller.h"

namespace {

const gfx::Color kStyleBarBackground = gfx::Color::rgb(0.15, 0.15, 0.15, 0.7);
const gfx::Color kStyleAccent = gfx::Color::rgb(1.0, 0.84706, 0.0);

// These strings are compared with the names the filters return for their decorations, which also
// name the buttons of the decoration bar. Both sides must stay equal: writeDecoration writes
// nothing for a name it does not know.
constexpr const char* kSolidColor = "frameSolidColor";
constexpr const char* kPattern = "framePattern";
constexpr const char* kBlur = "frameBlur";

// 28 colours of three bytes, in the order of the popup's 4 rows of 7. The position is the tag of
// the popup item and the index stored in a step, so moving an entry would make recorded steps mark
// another colour when they are edited again.
constexpr unsigned char kSolidColorBytes[28 * 3] = {
    255, 255, 255, 255, 179, 167, 238, 222, 176, 255, 241, 67,  189, 221, 34,  192, 235, 215, 237, 209, 216,
    128, 128, 128, 237, 87,  54,  255, 199, 115, 242, 190, 69,  46,  223, 163, 68,  206, 246, 204, 164, 227,
    50,  50,  50,  242, 12,  0,   255, 117, 0,   168, 132, 9,   0,   188, 18,  75,  92,  196, 141, 75,  187,
    0,   0,   0,   190, 0,   47,  96,  40,  30,  93,  81,  60,  5,   119, 72,  46,  78,  126, 87,  66,  102,
};
// Paired by index with kPatternBackgroundBytes below: entry i of both makes one choice in the
// popup. The two tables must keep the same length and order, because one index reads both.
constexpr unsigned char kPatternColorBytes[14 * 3] = {
    222, 193, 121, 255, 125, 109, 255, 155, 51, 255, 212, 74, 140, 191, 4, 144, 216, 181, 220, 171, 182,
    5,   5,   5,   220, 29,  11,  141, 0,   8,  229, 141, 18, 0,   55,  20, 18,  166, 237, 163, 105, 202,
};
constexpr unsigned char kPatternBackgroundBytes[14 * 3] = {
    238, 222, 176, 255, 179, 167, 255, 199, 115, 255, 233, 138, 189, 221, 34, 192, 235, 215, 237, 209, 216,
    29,  26,  21,  237, 87,  54,  190, 0,   47,  242, 190, 69,  5,   119, 72, 68,  206, 246, 204, 164, 227,
};

// Writes the colour as floats, three of them or four with `alpha`. The fourth is a fixed 1, so the
// alpha of `color` itself is not recorded.
void writeColor(PXFilterParameterValueContainer& c, std::string_view key, const gfx::Color& color, bool alpha) {
  const float values[4] = {static_cast<float>(color.r), static_cast<float>(color.g), static_cast<float>(color.b),
                           1.0f};
  c.setFloat32CArrayValue_count_forParameter(values, alpha ? 4 : 3, key);
}

// The range is 0 to count - 1, so `count` must be at least 1: with 28 colours, 30 becomes 27 and
// -1 becomes 0.
int clampedIndex(int32_t v, int count) { return std::clamp(static_cast<int>(v), 0, count - 1); }

// A recorded number held to the filter's row for it (a missing or
// non-finite one is the row's default).
double recordedValue(const PXFilter& filter, std::string_view key) {
  const PXFilterParameterValueContainer& c = *filter.parameterValueContainer();
  std::optional<double> recorded;
  // A value of another type counts as missing, so `recorded` stays empty and the row's default is
  // used instead of a number read from, say, a string.
  if (const PXFilterParameterValue* v = c.valueForParameter(key);
      v && (v->type() == PXFilterParameterValueTypeFloat || v->type() == PXFilterParameterValueTypeInt)) {
    recorded = c.getFloatValueForParameter(key);
  }
  const std::optional<PXParameterRow> row = filter.parameterRow(key);
  // A key for which the filter has no row gives 0, whatever was recorded, since there is no range
  // to hold the number to.
  return row ? sliderValueFromRecord(*row, recorded) : 0;
}

int recordedIndex(const PXFilter& filter, std::string_view key) {
  // The cast drops the fraction, so 3.9 becomes 3. The upper limit comes from the filter's row
  // alone; the length of the palettes is not looked at here.
  return static_cast<int>(recordedValue(filter, key));
}

// The decoration names of a filter, as strings.
std::vector<std::string> decorationNames(const PXFrame2Filter& filter) {
  std::vector<std::string> names;
  for (std::string_view name : filter.getFrameDecorationNameArray()) names.emplace_back(name);
  return names;
}

// What writing a decoration does to a frame filter, with the palette indices
// given.
void writeDecoration(PXFrame2Filter& filter, const std::string& name, int solid, int patternName, int patternColor) {
  // The indices are used on the palettes as they come, with no range check, so callers must pass 0
  // to 27 for `solid`, 0 to 6 for `patternName` and 0 to 13 for `patternColor`. Only the indices
  // of the named decoration are read; the others may be any number.
  auto& c = *filter.parameterValueContainer();
  if (name == kSolidColor) {
    c.setIntValue_forParameter(frameSolidColor, PXFrame2Filter::kFrameType);
    c.setIntValue_forParameter(solid, PXFrame2Filter::kSolidColorIndex);
    // Both the index and the colour are stored: the index lets the panel mark the choice again on
    // re-edit, the colour is the value taken from the palette at this moment.
    writeColor(c, PXFrame2Filter::kColor, PXFrame2PanelViewController::solidColorArray()[solid], false);
  } else if (name == kPattern) {
    c.setIntValue_forParameter(framePattern, PXFrame2Filter::kFrameType);
    c.setIntValue_forParameter(patternName, PXFrame2Filter::kPatternNameIndex);
    c.setIntValue_forParameter(patternColor, PXFrame2Filter::kPatternColorIndex);
    writeColor(c, PXFrameSquareFilter::kBackgroundColor,
               PXFrame2PanelViewController::patternBackgroundColorArray()[patternColor], true);
    c.setIntValue_forParameter(1, PXFrameSquareFilter::kPatternColorCount);
    writeColor(c, PXFrameSquareFilter::kPatternColor, PXFrame2PanelViewController::patternColorArray()[patternColor],
               true);
    c.setStringValue_forParameter(PXFrame2PanelViewController::patternNameArray()[patternName],
                                  PXFrameSquareFilter::kPatternName);
  } else if (name == kBlur) {
    c.setIntValue_forParameter(frameBlur, PXFrame2Filter::kFrameType);
  }
}

// The item name a recorded frame step was made from: its shape, else its
// class name between "PX" and "Filter", first letter lower-cased.
std::string itemNameOfStep(const PXFrame2Filter& filter) {
  if (auto shape = filter.parameterValueContainer()->getStringValueForParameter(PXFrameSquareFilter::kShapeName)) {
    return *shape;
  }
  std::string name = filter.className();
  // The 8 is the length of "PX" plus "Filter", and the size must be above it so that something is
  // left between them. "PXFrameWhiteFilter" has 18 characters, so 10 are taken from position 2,
  // "FrameWhite", which becomes "frameWhite", the name of an item in the bar.
  if (name.size() > 8 && name.starts_with("PX") && name.ends_with("Filter")) {
    name = name.substr(2, name.size() - 8);
    if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
    return name;
  }
  // An empty name matches no item, so markItem falls back to showing the "no frame" button.
  return {};
}

// Every frame step, chosen, confirmed as "none" or shuffled, is recorded
// as the tool the user knows: its items carry no names of their own.
void markAsFrameStep(PXFilter& step) {
  step.setInternalName("frame2");
  step.setName(fnd::localizedString("Frame"));
}

}  // namespace

// ---------------------------------------------------------------- tables

const std::vector<std::string>& PXFrame2PanelViewController::frameItemNames() {
  // The first entry has to stay the "no frame" item, because the shuffle takes index 0 to mean
  // that nothing is applied. Names containing "shape" are all made by one filter class, the others
  // by a class found from the name.
  static const std::vector<std::string> names = {
      "none_mini",          "shapeCircle",         "frameSquareAdaptor", "shapeHeart",
      "shapeYinYang",       "shapeTriangle",       "shapeHandStandTriangle", "shapeSquare",
      "shapeRoundCornerSquare", "shapeRhombus",    "shapeRoundCornerRhombus", "shapePentagram",
      "shapeFlower",        "shapeHexagon",        "shapeRoundCornerHexagon", "shapeOctagon",
      "shapeRoundCornerOctagon", "frameWhite",     "frameBlack",         "frameFilm",
      "frameSprockets",
  };
  return names;
}

std::vector<gfx::Color> PXFrame2PanelViewController::createColorArrayFromCArray(const unsigned char* bytes,
                                                                                int colorCount) {
  // `bytes` must hold 3 * colorCount values, three in a row for one colour. Dividing by 255.0 maps
  // 0 to 0 and 255 to 1; 128 gives about 0.502.
  std::vector<gfx::Color> colors;
  colors.reserve(static_cast<size_t>(colorCount));
  for (int i = 0; i < colorCount; ++i) {
    colors.push_back(gfx::Color::rgb(bytes[3 * i] / 255.0, bytes[3 * i + 1] / 255.0, bytes[3 * i + 2] / 255.0));
  }
  return colors;
}

const std::vector<gfx::Color>& PXFrame2PanelViewController::solidColorArray() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. The count must match the byte table's, and it is repeated as a number in
  // group_changeChoosedItem and in the shuffle.
  static const auto colors = createColorArrayFromCArray(kSolidColorBytes, 28);
  return colors;
}
const std::vector<gfx::Color>& PXFrame2PanelViewController::patternColorArray() {
  static const auto colors = createColorArrayFromCArray(kPatternColorBytes, 14);
  return colors;
}
const std::vector<gfx::Color>& PXFrame2PanelViewController::patternBackgroundColorArray() {
  static const auto colors = createColorArrayFromCArray(kPatternBackgroundBytes, 14);
  return colors;
}
const std::vector<std::string>& PXFrame2PanelViewController::patternNameArray() {
  // Seven names, in the order of the popup's tags. The position is recorded as the pattern index,
  // and the string itself as the pattern name, so both the order and the spelling matter to
  // recorded steps.
  static const std::vector<std::string> names = {
      "pattern_shapeHelix_20_distributionGrid_20",      "patternPlaid",
      "pattern_shapeCircle_40_distributionCross_20",    "pattern_shapeHeart_40_distributionCross_20",
      "pattern_shapeFlower_40_distributionCross_20",    "pattern_shapePentagram_40_distributionCross_20",
      "pattern_shapeTriangle_40_distributionCross_20",
  };
  return names;
}

std::string PXFrame2PanelViewController::patternIconName(const std::string& patternName) {
  // Keeps "pattern_" and the part up to the next underscore:
  // "pattern_shapeHeart_40_distributionCross_20" gives "pattern_shapeHeart". "patternPlaid" has no
  // underscore after "pattern" and is returned whole. With no second underscore, the rest of the
  // name is kept.
  if (patternName.find("pattern_") == std::string::npos) return patternName;
  const size_t first = patternName.find('_');
  const size_t second = patternName.find('_', first + 1);
  return "pattern_" + patternName.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                                 : second - first - 1);
}

std::shared_ptr<PXFrame2Filter> PXFrame2PanelViewController::createFilterFromInternalName(const std::string& name) {
  // The shape names share PXFrameSquareFilter and differ in the recorded shape. Their frame type
  // is not set here; it comes later from the chosen decoration. "frameSquareAdaptor" does not
  // contain "shape" and so takes the path through the class registry.
  if (name.find("shape") != std::string::npos) {
    auto filter = std::make_shared<PXFrameSquareFilter>();
    filter->parameterValueContainer()->setStringValue_forParameter(name, PXFrameSquareFilter::kShapeName);
    return filter;
  }
  const std::string className = classNameFromInternalName(name, "Filter");
  auto filter = std::dynamic_pointer_cast<PXFrame2Filter>(
      className.empty() ? nullptr : fnd::ClassRegistry<PXFilter>::shared().make(className));
  // An unknown class, one that is not a frame filter and PXFrameNone all end here. "No frame" is
  // handled by the callers before they ask for a filter, so a null return means that the name
  // cannot be used.
  if (!filter || std::dynamic_pointer_cast<PXFrameNone>(filter)) {
    fnd::logf("frame2: no frame is made by the name [%s]", fnd::printableForLog(name).c_str());
    return nullptr;
  }
  filter->parameterValueContainer()->setIntValue_forParameter(filter->frameType(), PXFrame2Filter::kFrameType);
  return filter;
}

// ---------------------------------------------------------------- the panel

PXFrame2PanelViewController::PXFrame2PanelViewController()
    : PXFrame2PanelViewController(frameItemNames(), std::string()) {}

PXFrame2PanelViewController::PXFrame2PanelViewController(std::vector<std::string> items,
                                                         std::string filterInternalName)
    : filterDataArray_(std::move(items)), filterInternalName_(std::move(filterInternalName)) {
  // The name has to be that of PXFramePreviewViewController, because framePreviewView() casts the
  // controller to that class and returns null for another one.
  setPreviewViewControllerClassName("PXFramePreviewViewController");
}

PXFrame2PanelViewController::~PXFrame2PanelViewController() = default;

// May be null, when there is no preview controller or it is of another class, so callers check it
// before use.
std::shared_ptr<PXFramePreviewView> PXFrame2PanelViewController::framePreviewView() {
  auto controller = std::dynamic_pointer_cast<PXFramePreviewViewController>(previewViewController());
  return controller ? controller->framePreviewView() : nullptr;
}

void PXFrame2PanelViewController::loadView() {
  factorSliderValue_ = factorSliderDefaultValue();
  const gfx::Size screen = ui::mainScreen().size;
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, screen.height - kPanelHeight - 60, screen.width, kPanelHeight));
  view->setBackgroundColor(gfx::Color::clear());
  setView(view);
  // The item bar takes the second strip of the panel. The first one, at y 0, is left for the
  // decoration bar and the factor slider, which are added and removed as the chosen frame needs
  // them.
  actionBar_ = PXActionBar::initWithFrame(gfx::makeRect(0, kStripHeight, screen.width, kStripHeight));
  actionBar_->setBackgroundColor(kStyleBarBackground);
  actionBar_->setChoosingMarkType(kPXChoosingMarkTypeTint);
  actionBar_->setChoosingMarkColor(kStyleAccent);
  actionBar_->setItemInterval(0);
  actionBar_->setButtonDimension({kItemWidth, kStripHeight});
  // shared_from_this needs a controller already held by a shared_ptr, so the actions are connected
  // here and not in the constructor.
  const auto self = std::static_pointer_cast<PXFrame2PanelViewController>(shared_from_this());
  for (size_t i = 0; i < filterDataArray_.size(); ++i) {
    // The plain frames get a rectangle as their mark, the shapes a tint. "frameSquareAdaptor"
    // begins with "frame" too, but is marked like the shapes and so has to be excluded by name.
    const bool classic = filterDataArray_[i].starts_with("frame") && filterDataArray_[i] != "frameSquareAdaptor";
    auto item = actionBar_->addChooseListItemInternalName_displayName_choosingMarkType_action_target(
        filterDataArray_[i], "", classic ? kPXChoosingMarkTypeRectangle : kPXChoosingMarkTypeTint,
        &PXFrame2PanelViewController::chooseItem, self);
    item->setTag(static_cast<int>(i));
  }
  view->addSubview(actionBar_);
  markItem(kNoFrameItem);
}

// Changes only the mark and currentChooseItem_; it builds no filter and starts no render.
void PXFrame2PanelViewController::markItem(const std::string& name) {
  if (!actionBar_) return;
  if (auto item = actionBar_->getChooseListItem(name)) {
    actionBar_->setCurrentItem(name);
    currentChooseItem_ = item;
  } else {
    // An unknown name shows the "no frame" button but leaves currentChooseItem_ empty.
    // confirmsWithoutRender tells the two apart, so a re-edited step whose item is not in this
    // panel's bar still renders and is not taken for "no frame".
    actionBar_->setCurrentItem(kNoFrameItem);
    currentChooseItem_.reset();
  }
}

void PXFrame2PanelViewController::loadPanelGadget() {
  const auto& gadget = panelGadget();
  gadget->addResetButton();
  gadget->addCompareButton();
  gadget->addShowHidePanelButton();
}

void PXFrame2PanelViewController::viewWillAppear(bool) {
  const auto result = PXCoreDataManager::sharedSingleton().previewResultImage();
  if (auto preview = framePreviewView()) {
    // This form of shared_ptr shares ownership with the controller while pointing at its delegate
    // part, so no second owner is made for the same object. The delegate is set before the sizes,
    // and before the first render reads the scroll position.
    preview->setDelegate(std::shared_ptr<PXFramePreviewViewDelegate>(
        std::static_pointer_cast<PXFrame2PanelViewController>(shared_from_this()), this));
    if (result) preview->setSizeofOriginalPreviewImage(result->size());
  }
  // When a recorded step is edited again the plain image is not shown first; viewDidAppear renders
  // the step from the filter that setReEditFilterData put in place.
  if (!PXFilterManager::sharedSingleton().isReEditingFilter()) showInPreview(result);
  showPanelGadget();
}

void PXFrame2PanelViewController::viewDidAppear(bool) {
  if (!confirmsWithoutRender()) processParameterValueChanged();
}

bool PXFrame2PanelViewController::confirmsWithoutRender() const {
  // Both tests are needed: choosing "no frame" leaves the former frameFilter_ in place, so the
  // filter alone would still look like a frame to render. An empty currentChooseItem_ with a
  // filter counts as a frame.
  return !frameFilter_ || (currentChooseItem_ && currentChooseItem_->internalName() == kNoFrameItem);
}

void PXFrame2PanelViewController::showPreviewResult() {
  image_ = nullptr;
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
}

// ---------------------------------------------------------------- controls

void PXFrame2PanelViewController::removeFactorSlider() {
  if (factorSlider_) factorSlider_->removeFromSuperview();
  factorSlider_.reset();
}

void PXFrame2PanelViewController::createFactorSliderWhenNeeded() {
  if (!view()) return;
  const double W = ui::mainScreen().size.width;
  // The slider fills what the decoration bar leaves free, so the bar must be created or removed
  // before this is called. Without a bar on a screen 320 wide, x is 10, the margin 10 and the
  // width 300; with a bar the slider starts 10 after it and runs to the screen's edge.
  const double x = frameDecorationActionBar_ ? frameDecorationActionBar_->frame().size.width + 10 : 10;
  const double margin = frameDecorationActionBar_ ? 0 : 10;
  const double width = W - x - margin;
  const gfx::Rect frame = gfx::makeRect(x, 0, width, kStripHeight);
  if (!factorSlider_) {
    factorSlider_ = makeSlider(PXFrameSquareFilter(), PXFrame2Filter::kFactor, frame);
    if (!factorSlider_) return;
    factorSlider_->setBackgroundColor(gfx::Color::clear());
    factorSlider_->addTarget(std::static_pointer_cast<PXFrame2PanelViewController>(shared_from_this()),
                             &PXFrame2PanelViewController::factorSliderAction, PXSliderActionEvents);
    factorSliderValue_ = factorSliderDefaultValue();
    // A changed width means that the bar came, went or changed its number of items, and the factor
    // then goes back to its default. With the same width nothing is touched, so the factor
    // survives a change between frames with equally wide bars.
    view()->addSubview(factorSlider_);
  } else if (std::fabs(factorSlider_->frame().size.width - width) > 0.0001) {
    factorSlider_->setFrame(frame);
    factorSlider_->setValue(factorSliderDefaultValue());
    factorSliderValue_ = factorSliderDefaultValue();
  }
}

void PXFrame2PanelViewController::factorSliderAction(ui::Control&) {
  if (!factorSlider_) return;
  factorSliderValue_ = factorSlider_->value();
  processParameterValueChanged();
}

void PXFrame2PanelViewController::removeFrameDecorationActionBar() {
  if (frameDecorationActionBar_) frameDecorationActionBar_->removeFromSuperview();
  frameDecorationActionBar_.reset();
  // The names are cleared with the bar, so that the next frame with decorations differs from the
  // empty list and chooseItem builds the bar again.
  currentChooseDecorationItem_.reset();
  currentFrameDecorationNameArray_.clear();
}

void PXFrame2PanelViewController::createFrameDecorationActionBar(const std::vector<std::string>& names) {
  // Copied before the bar is replaced, so that the user's decoration can be found again among the
  // new names.
  const std::string previous = currentChooseDecorationItem_ ? currentChooseDecorationItem_->internalName() : "";
  if (frameDecorationActionBar_) frameDecorationActionBar_->removeFromSuperview();
  frameDecorationActionBar_ = PXActionBar::initWithFrame(
      gfx::makeRect(0, 0, static_cast<double>(names.size()) * kItemWidth + 10, kStripHeight));
  frameDecorationActionBar_->setBackgroundColor(gfx::Color::clear());
  frameDecorationActionBar_->setChoosingMarkType(kPXChoosingMarkTypeTint);
  frameDecorationActionBar_->setChoosingMarkColor(kStyleAccent);
  frameDecorationActionBar_->setItemInterval(0);
  frameDecorationActionBar_->setButtonDimension({kItemWidth, kStripHeight});
  const auto self = std::static_pointer_cast<PXFrame2PanelViewController>(shared_from_this());
  for (size_t i = 0; i < names.size(); ++i) {
    auto item = frameDecorationActionBar_->addChooseListItemInternalName_displayName_action_target(
        names[i], "", &PXFrame2PanelViewController::chooseDecorationItem, self);
    item->setTag(static_cast<int>(i));
  }
  // The former decoration stays chosen if the new frame offers it, else the first name is taken.
  // An empty list gives an empty name. This sets the mark only; the caller writes the decoration
  // into the filter.
  const bool keep = std::find(names.begin(), names.end(), previous) != names.end();
  const std::string chosen = keep ? previous : (names.empty() ? std::string() : names[0]);
  frameDecorationActionBar_->setCurrentItem(chosen);
  currentChooseDecorationItem_ = frameDecorationActionBar_->getChooseListItem(chosen);
  currentFrameDecorationNameArray_ = names;
  if (view()) view()->addSubview(frameDecorationActionBar_);
}

void PXFrame2PanelViewController::setFrameFilterParameterFromDecorationName(const std::string& name) {
  if (!frameFilter_) return;
  writeDecoration(*frameFilter_, name, currentSolidColorIndex_, currentPatternNameIndex_, currentPatternColorIndex_);
}

void PXFrame2PanelViewController::chooseItem(PXActionBarItem& item) {
  // Setting up the preview below can report a change back through valueChanged(), which would
  // render with half-set values. The flag silences it until the single render at the end, so each
  // return from this method has to clear it.
  isChoosingItem_ = true;
  currentChooseItem_ = std::static_pointer_cast<PXActionBarChooseListItem>(item.shared_from_this());
  const auto preview = framePreviewView();
  if (item.internalName() == kNoFrameItem) {
    removeFactorSlider();
    removeFrameDecorationActionBar();
    // A pending render is dropped before the plain image is shown, so that the frame just removed
    // does not come back over it.
    discardPendingRender();
    showPreviewResult();
    if (preview) preview->setInitScrollAreaRect({});
    updateConfirmButtonState();
    isChoosingItem_ = false;
    return;
  }
  std::shared_ptr<PXFrame2Filter> filter = createFilterFromInternalName(item.internalName());
  if (!filter) {
    isChoosingItem_ = false;
    return;
  }
  frameFilter_ = std::move(filter);
  frameFilter_->setIsPreview(true);
  const std::vector<std::string> names = decorationNames(*frameFilter_);
  if (!names.empty()) {
    // The bar is rebuilt only for a different list of names, which keeps the chosen decoration and
    // its button when moving between shapes that offer the same ones.
    if (names != currentFrameDecorationNameArray_) createFrameDecorationActionBar(names);
  } else {
    removeFrameDecorationActionBar();
  }
  if (frameFilter_->needSlider()) {
    createFactorSliderWhenNeeded();
  } else {
    removeFactorSlider();
  }
  // The filter is new and knows nothing of the earlier choices, so the decoration and palette
  // indices kept by the panel are written into it again.
  if (currentChooseDecorationItem_) setFrameFilterParameterFromDecorationName(currentChooseDecorationItem_->internalName());
  const auto result = PXCoreDataManager::sharedSingleton().previewResultImage();
  if (preview && result) {
    // The order matters: the image size first, then the scroll area the frame wants for it, and
    // only then the zoom, which is recorded as the starting zoom from which the user may move
    // away. Later renders write the current zoom under its own key.
    preview->setSizeofOriginalPreviewImage(result->size());
    preview->setInitScrollAreaRect(frameFilter_->getInitRectOfScrollArea(result->size()));
    frameFilter_->parameterValueContainer()->setFloatValue_forParameter(static_cast<float>(preview->getZoomScale()),
                                                                        PXFrame2Filter::kInitZoomScale);
  }
  processParameterValueChanged();
  updateConfirmButtonState();
  isChoosingItem_ = false;
}

void PXFrame2PanelViewController::chooseDecorationItem(PXActionBarItem& item) {
  currentChooseDecorationItem_ = std::static_pointer_cast<PXActionBarChooseListItem>(item.shared_from_this());
  const auto control = std::static_pointer_cast<ui::View>(item.shared_from_this());
  if (item.internalName() == kSolidColor) {
    // The popup is held weakly, so a second tap while it is alive opens no other one, and once it
    // is gone the next tap makes a new one.
    if (!colorPopupPanel_.lock()) {
      if (auto popup = createSolidColorPopupPanelFromSrcCtrl(control)) {
        popup->show();
        colorPopupPanel_ = popup;
      }
    }
  } else if (item.internalName() == kPattern) {
    if (!patternPopupPanel_.lock()) {
      if (auto popup = createPatternPopupPanelFromSrcCtrl(control)) {
        popup->show();
        patternPopupPanel_ = popup;
      }
    }
  }
  setFrameFilterParameterFromDecorationName(item.internalName());
  processParameterValueChanged();
}

std::shared_ptr<PXChoosableItemGroup> PXFrame2PanelViewController::makeGroup(const gfx::Rect& frame, int tag,
                                                                             int rows, int cols) {
  auto group = PXChoosableItemGroup::initWithFrame(frame);
  group->setTag(tag);
  group->setRowCount(rows);
  group->setColCount(cols);
  group->setMultiChoosable(false);
  group->setChoosingStyle(kPXChoosingStyleEllipse);
  group->setChoosingBorderColor(kStyleAccent);
  group->setBackgroundColor(gfx::Color::clear());
  // The same sharing of ownership as for the preview's delegate: the group gets the controller's
  // delegate part, not an owner of its own. The controller must already be held by a shared_ptr.
  group->setDelegate(std::shared_ptr<PXChoosableItemGroupDelegate>(
      std::static_pointer_cast<PXFrame2PanelViewController>(shared_from_this()), this));
  return group;
}

std::shared_ptr<PXPopupPanel> PXFrame2PanelViewController::createSolidColorPopupPanelFromSrcCtrl(
    const std::shared_ptr<ui::View>& control) {
  const double W = ui::mainScreen().size.width;
  auto popup = PXPopupPanel::initFromControl_size_hasShadow(control, {W, 250}, true);
  if (!popup) return nullptr;
  auto group = makeGroup(gfx::makeRect(10, 10, W - 20, 215), kSolidColorGroupTag, 4, 7);
  const auto& colors = solidColorArray();
  for (size_t i = 0; i < colors.size(); ++i) {
    group->addChoosableItem_tag(createColorIcon(colors[i]), static_cast<int>(i));
  }
  group->chooseItemByTag(currentSolidColorIndex_);
  popup->addSubview(group);
  return popup;
}

std::shared_ptr<PXPopupPanel> PXFrame2PanelViewController::createPatternPopupPanelFromSrcCtrl(
    const std::shared_ptr<ui::View>& control) {
  const double W = ui::mainScreen().size.width;
  auto popup = PXPopupPanel::initFromControl_size_hasShadow(control, {W, 200}, true);
  if (!popup) return nullptr;
  auto names = makeGroup(gfx::makeRect(10, 10, W - 20, 50), kPatternNameGroupTag, 1, 7);
  const auto& patterns = patternNameArray();
  for (size_t i = 0; i < patterns.size(); ++i) {
    names->addChoosableItem_tag(ui::imageNamed(patternIconName(patterns[i])), static_cast<int>(i));
  }
  names->chooseItemByTag(currentPatternNameIndex_);
  auto pairs = makeGroup(gfx::makeRect(10, 75, W - 20, 100), kPatternColorGroupTag, 2, 7);
  // One item stands for a background and a pattern colour together, so a single tag sets both. The
  // loop runs over the pattern colours and relies on the backgrounds being as many.
  for (size_t i = 0; i < patternColorArray().size(); ++i) {
    pairs->addChoosableItem_tag(
        createColorIconBackgroundColor_patternColor(patternBackgroundColorArray()[i], patternColorArray()[i]),
        static_cast<int>(i));
  }
  pairs->chooseItemByTag(currentPatternColorIndex_);
  popup->addSubview(names);
  popup->addSubview(pairs);
  return popup;
}

std::shared_ptr<gfx::Image> PXFrame2PanelViewController::createColorIconBackgroundColor_patternColor(
    const gfx::Color& background, const gfx::Color& pattern) {
  const double scale = ui::mainScreen().scale;
  // The icon is 30 points wide, drawn in pixels: at a scale of 2 the side is 60 and the disc 56
  // wide, with 2 pixels left around it for the white ring.
  const int side = static_cast<int>(30 * scale);
  auto context = gfx::BitmapContext::create(side, side, gfx::PixelLayout::RGBAPremultiplied);
  if (!context) return nullptr;
  context->clearRect(gfx::makeRect(0, 0, side, side));
  const gfx::Rect disc = gfx::makeRect(2, 2, side - 4, side - 4);
  context->setFillColor(background);
  context->fillEllipseInRect(disc);
  // The disc is filled with the background, then filled again with the pattern colour through a
  // clip to the half with the larger y. The clip has to be undone before the ring is drawn, or
  // only half of the ring would appear.
  context->saveGState();
  context->clipToRect(gfx::makeRect(0, side / 2.0, side, side / 2.0));
  context->setFillColor(pattern);
  context->fillEllipseInRect(disc);
  context->restoreGState();
  context->setStrokeColor(gfx::Color::white(1));
  context->setLineWidth(2);
  context->strokeEllipseInRect(disc);
  return context->takeImage(scale);
}

// The tag of the group tells which index changes. Both pattern groups rewrite the whole pattern
// decoration, since name and colours are written together. The indices are kept in the panel, so
// they outlive the filter and apply to the next frame chosen.
void PXFrame2PanelViewController::group_changeChoosedItem(PXChoosableItemGroup& group, int tag) {
  if (group.tag() == kSolidColorGroupTag) {
    currentSolidColorIndex_ = clampedIndex(tag, 28);
    setFrameFilterParameterFromDecorationName(kSolidColor);
  } else if (group.tag() == kPatternNameGroupTag) {
    currentPatternNameIndex_ = clampedIndex(tag, 7);
    setFrameFilterParameterFromDecorationName(kPattern);
  } else if (group.tag() == kPatternColorGroupTag) {
    currentPatternColorIndex_ = clampedIndex(tag, 14);
    setFrameFilterParameterFromDecorationName(kPattern);
  }
  processParameterValueChanged();
}

void PXFrame2PanelViewController::valueChanged() {
  if (!isChoosingItem_) processParameterValueChanged();
}

double PXFrame2PanelViewController::factorSliderDefaultValue() {
  // Every frame step shares the factor row of the frame base.
  return defaultSliderValue(PXFrameSquareFilter(), PXFrame2Filter::kFactor);
}

// ---------------------------------------------------------------- rendering

PXPanelViewController::RenderJob PXFrame2PanelViewController::renderJob(
    std::shared_ptr<PXImageWrapper> source, std::shared_ptr<PXFilterParameterValueContainer>) {
  // An empty job means there is nothing to render: no filter, "no frame" chosen or no source
  // image.
  if (!frameFilter_ || confirmsWithoutRender() || !source) return {};
  // The values of this render go into the panel's filter here, on the main
  // thread; the render and the step each get a copy of it.
  auto& c = *frameFilter_->parameterValueContainer();
  const auto preview = framePreviewView();
  const double e = screenScale();
  const double zoom = preview ? preview->getZoomScale() : 0;
  const gfx::Point offset = preview ? preview->getContentOffset() : gfx::Point{};
  // A zoom of 0 means that the preview has no scroll position to offer, so the values already in
  // the filter, such as those of a re-edited step, are kept.
  if (preview && zoom > 0) {
    c.setFloatValue_forParameter(static_cast<float>(zoom), PXFrame2Filter::kZoomScale);
    // The offset is taken in points and recorded in pixels: at a screen scale of 2, 40 becomes 80.
    // setReEditFilterData divides by the same scale, so the two must change together.
    c.setFloatValue_forParameter(static_cast<float>(offset.x * e), PXFrame2Filter::kContentOffsetX);
    c.setFloatValue_forParameter(static_cast<float>(offset.y * e), PXFrame2Filter::kContentOffsetY);
  }
  c.setFloatValue_forParameter(static_cast<float>(factorSliderValue_), PXFrame2Filter::kFactor);
  c.setFloatValue_forParameter(static_cast<float>(source->size().width), PXFrame2Filter::kPreviewImageWidth);
  // Two separate copies, so that later changes in the panel reach neither the render under way nor
  // the step waiting to be recorded. Only the recorded one gets the step's names.
  auto step = std::dynamic_pointer_cast<PXFrame2Filter>(frameFilter_->clone());
  auto render = std::dynamic_pointer_cast<PXFrame2Filter>(frameFilter_->clone());
  if (!step || !render) return {};
  markAsFrameStep(*step);
  queuedStep_ = std::move(step);
  render->setIsPreview(true);
  ++renderCount_;
  return processJob(std::move(render), std::move(source), true);
}

void PXFrame2PanelViewController::renderDidFinish(std::shared_ptr<PXImageWrapper> image,
                                                  std::shared_ptr<PXFilterParameterValueContainer>) {
  // Without a usable image the former filter_ and image_ stay as they are, so the pair that can be
  // confirmed is replaced as a whole or not at all.
  if (!image || image->isEmpty() || !queuedStep_) return;
  filter_ = queuedStep_;
  image_ = std::move(image);
  showInPreview(image_);
}

// ---------------------------------------------------------------- ending

void PXFrame2PanelViewController::resetAction() {
  // Marking "no frame" and clearing the filters come before the confirm button is updated, because
  // its state depends on them. The palette indices go back to 0 as well, unlike when the user taps
  // the "no frame" item, which keeps them.
  markItem(kNoFrameItem);
  removeFactorSlider();
  removeFrameDecorationActionBar();
  frameFilter_.reset();
  filter_.reset();
  queuedStep_.reset();
  colorPopupPanel_.reset();
  patternPopupPanel_.reset();
  currentSolidColorIndex_ = currentPatternNameIndex_ = currentPatternColorIndex_ = 0;
  discardPendingRender();
  showPreviewResult();
  if (auto preview = framePreviewView()) preview->setInitScrollAreaRect({});
  updateConfirmButtonState();
}

bool PXFrame2PanelViewController::confirmAction() {
  // With no frame there is no rendered result to record, and filter_ may still hold an earlier
  // frame. It is replaced by a PXFrameNone, so that the choice of "none" is what gets confirmed.
  if (confirmsWithoutRender()) {
    auto none = std::make_shared<PXFrameNone>();
    markAsFrameStep(*none);
    filter_ = std::move(none);
  }
  const bool recorded = commonConfirmAction();
  // The panel closes only when the step was recorded; after a failure it stays open with its
  // state.
  if (recorded) commonActionWhenBackToParentLevel();
  return recorded;
}

void PXFrame2PanelViewController::cancelAction() {
  commonCancelAction();
  commonActionWhenBackToParentLevel();
}

void PXFrame2PanelViewController::commonActionWhenBackToParentLevel() {
  if (auto top = PXShellControllers::shared().topPanelViewController()) top->unchooseCurrentItem();
  image_ = nullptr;
  // Closing may already have been done by the time this runs, so hide() is called only for a panel
  // that is still open.
  if (!isClosed_) hide();
}

void PXFrame2PanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& recorded) {
  auto frame = std::dynamic_pointer_cast<PXFrame2Filter>(recorded);
  // Anything that is not a frame, and a recorded "none", leaves the panel as a fresh one, with no
  // frame chosen.
  if (!frame || std::dynamic_pointer_cast<PXFrameNone>(frame)) return;
  // The panel works on a clone, so moving the slider or the photo does not alter the recorded
  // step, for instance when the user cancels.
  frameFilter_ = std::dynamic_pointer_cast<PXFrame2Filter>(frame->clone());
  if (!frameFilter_) return;
  frameFilter_->setIsPreview(true);
  const auto& c = *frameFilter_->parameterValueContainer();
  const std::string name = itemNameOfStep(*frameFilter_);
  // Only this class has its decoration restored. A frame type that is neither blur nor pattern is
  // read as a solid colour. The indices are set before the bar is made, ready for the popups; the
  // colours already in the filter are not rewritten.
  if (std::dynamic_pointer_cast<PXFrameSquareFilter>(frameFilter_)) {
    std::string decoration = kSolidColor;
    const int32_t type = c.getIntValueForParameter(PXFrame2Filter::kFrameType);
    if (type == frameBlur) {
      decoration = kBlur;
    } else if (type == framePattern) {
      decoration = kPattern;
      currentPatternNameIndex_ = recordedIndex(*frameFilter_, PXFrame2Filter::kPatternNameIndex);
      currentPatternColorIndex_ = recordedIndex(*frameFilter_, PXFrame2Filter::kPatternColorIndex);
    } else {
      currentSolidColorIndex_ = recordedIndex(*frameFilter_, PXFrame2Filter::kSolidColorIndex);
    }
    const std::vector<std::string> names = decorationNames(*frameFilter_);
    createFrameDecorationActionBar(names);
    if (std::find(names.begin(), names.end(), decoration) != names.end()) {
      frameDecorationActionBar_->setCurrentItem(decoration);
      currentChooseDecorationItem_ = frameDecorationActionBar_->getChooseListItem(decoration);
    } else {
      // Offered nowhere in the bar (blur on the adaptive card): the step
      // still renders with its own type.
      currentChooseDecorationItem_.reset();
    }
  } else {
    removeFrameDecorationActionBar();
  }
  if (frameFilter_->needSlider()) {
    createFactorSliderWhenNeeded();
    // Making the slider sets the factor to its default, so the recorded value has to be put back
    // afterwards, both in the field that renders read and on the slider.
    factorSliderValue_ = recordedValue(*frameFilter_, PXFrame2Filter::kFactor);
    if (factorSlider_) factorSlider_->setValue(factorSliderValue_);
  }
  const auto result = PXCoreDataManager::sharedSingleton().previewResultImage();
  if (auto preview = framePreviewView(); preview && result) {
    // Zoom and offset are set one after the other, and each may report a change. The flag holds
    // back those renders; viewDidAppear starts one when everything is in place.
    isChoosingItem_ = true;
    preview->setSizeofOriginalPreviewImage(result->size());
    preview->setInitScrollAreaRect(frameFilter_->getInitRectOfScrollArea(result->size()));
    const double e = screenScale();
    // The scroll area is laid out first, since that gives the preview its starting position, and
    // the recorded zoom and offset then replace it. The offset comes last because it belongs to
    // the recorded zoom.
    if (c.doesParameterExist(PXFrame2Filter::kZoomScale)) {
      preview->setZoomScale(c.getFloatValueForParameter(PXFrame2Filter::kZoomScale));
    }
    preview->setContentOffset({c.getFloatValueForParameter(PXFrame2Filter::kContentOffsetX) / e,
                               c.getFloatValueForParameter(PXFrame2Filter::kContentOffsetY) / e});
    isChoosingItem_ = false;
  }
  // Comes last and touches only the mark: going through chooseItem would build a new filter and
  // lose the recorded values.
  markItem(name);
}

// ---------------------------------------------------------------- variants

PXFrameClassicPanelViewController::PXFrameClassicPanelViewController()
    : PXFrame2PanelViewController({"none_mini", "frameWhite", "frameBlack", "frameFilm", "frameSprockets"},
                                  "frameClassic") {}

// Offers the same items as the default panel; only the internal name differs.
PXFrameSquarePanelViewController::PXFrameSquarePanelViewController()
    : PXFrame2PanelViewController(frameItemNames(), "frameSquare") {}

// ---------------------------------------------------------------- shuffle

void PXFrame2ShuffleProvider::shuffle(PXImageWrapper& image) {
  // Leaves the photo without a frame in part of the shuffles. Drawing item 0 below, "no frame", is
  // a second way to the same end, and in both cases no step is added.
  if (randomIntInRange(0, 10) < 5) return;
  const auto& items = PXFrame2PanelViewController::frameItemNames();
  const int32_t a = randomIntInRange(0, static_cast<int32_t>(items.size()) - 1);
  if (a == 0) return;
  std::shared_ptr<PXFrame2Filter> filter = PXFrame2PanelViewController::createFilterFromInternalName(items[a]);
  if (!filter) return;
  markAsFrameStep(*filter);
  auto& c = *filter->parameterValueContainer();
  const gfx::Size size = image.size();
  c.setFloatValue_forParameter(static_cast<float>(size.width), PXFrame2Filter::kPreviewImageWidth);
  const int32_t n = static_cast<int32_t>(filter->getFrameDecorationNameArray().size());
  if (n > 0) {
    const int32_t d = randomIntInRange(0, n - 1);
    if (d == 0) {
      writeDecoration(*filter, kBlur, 0, 0, 0);
    } else if (d == 1) {
      writeDecoration(*filter, kSolidColor, randomIntInRange(0, 27), 0, 0);
    } else {
      const int32_t name = randomIntInRange(0, 6);
      writeDecoration(*filter, kPattern, 0, name, randomIntInRange(0, 13));
    }
  }
  const gfx::Rect window = filter->getInitRectOfScrollArea(size);
  // With no preview to scroll, the start position is worked out from the image and the frame's
  // window. The same zoom is written as the starting and the current one, as if the user had not
  // moved the photo.
  const PXFrameScrollStart start = frameScrollStart(size, window.size);
  c.setFloatValue_forParameter(static_cast<float>(start.zoom), PXFrame2Filter::kInitZoomScale);
  c.setFloatValue_forParameter(static_cast<float>(start.zoom), PXFrame2Filter::kZoomScale);
  c.setFloatValue_forParameter(static_cast<float>(start.offset.x), PXFrame2Filter::kContentOffsetX);
  c.setFloatValue_forParameter(static_cast<float>(start.offset.y), PXFrame2Filter::kContentOffsetY);
  // A whole number from 50 to 100 divided by 100 gives a factor between 0.5 and 1 in steps of
  // 0.01.
  c.setFloatValue_forParameter(static_cast<float>(randomIntInRange(50, 100)) / 100.0f, PXFrame2Filter::kFactor);
  // The filter is run on the image before it is handed over, because the move leaves `filter`
  // empty.
  filter->processGuarded(image);
  PXFilterManager::sharedSingleton().addShuffleFilter(std::move(filter));
}
