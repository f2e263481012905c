/*
 * Builds the tabs of sliders, grids and segments, and turns what the user does there into bokeh
 * settings. Slider and segment values are held twice, in fields_ as the controls show them and in
 * bokehFilter_ as the filter stores them, so an action writes both and then calls settingsChanged.
 * Shape, distribution and colours live in the filter alone. Changes that don't come from a control
 * (shuffle, reset, re-edit) go the other way: they set the fields and the filter first, and
 * updateUI then copies them into whichever controls exist.
 */
#include "panels/bokeh/bokeh_panel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "controls/action_bar.h"
#include "controls/control_style.h"
#include "controls/slider.h"
#include "engine/core_data_manager.h"
#include "platform/foundation/localized.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image.h"
#include "platform/ui/animation.h"
#include "platform/ui/image_named.h"
#include "platform/ui/screen.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/view.h"
#include "shell/panel_gadget.h"

namespace {

using F = PXBokeh2Filter;

const gfx::Color kChoosingBorder = gfx::Color::rgb(1, 0.84706, 0, 1);
const gfx::Color kTabTint = gfx::Color::rgb(0.17255, 0.79608, 1.0, 1);
constexpr double kFacula1Height = 310;
constexpr double kFacula2Height = 310;
constexpr double kGlowHeight = 190;
constexpr double kBackgroundHeight = 190;

// Containers of different heights share one bottom edge, kTabLine, and grow upwards from it: a
// height of 190 starts at 310 - 190 = 120, one of 310 at 0. A container taller than kTabLine would
// start above the panel's view.
std::shared_ptr<ui::View> makeContainer(double height) {
  const double W = ui::mainScreen().size.width;
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, PXBokehPanelViewController::kTabLine - height, W, height));
  view->setBackgroundColor(gfx::Color::rgb(0, 0, 0, 0.6));
  return view;
}

std::shared_ptr<ui::SegmentedControl> makeSegments(const gfx::Rect& frame, std::vector<ui::SegmentedControl::Segment> items,
                                                   int selected) {
  auto control = ui::SegmentedControl::initWithItems(std::move(items));
  control->setFrame(frame);
  control->setTitleFont(controls::labelFont());
  control->setTintColor(kTabTint);
  control->setSelectedSegmentIndex(selected);
  return control;
}

// A palette entry has two colours, and only the primary one is shown. Its fourth component is
// ignored, so the swatch is opaque.
gfx::Color swatchColor(int32_t id) {
  std::array<float, 4> primary{}, secondary{};
  PXBokeh2Filter::paletteColor(id, primary, secondary);
  return gfx::Color::rgb(primary[0], primary[1], primary[2], 1);
}

}  // namespace

// The fields and the filter are filled together here, so that the views built later from both
// start out in agreement.
PXBokehPanelViewController::PXBokehPanelViewController() { setBokehPanelStartValues(*bokehFilter_, fields_); }

PXBokehPanelViewController::~PXBokehPanelViewController() = default;

// Sizes are in points and are turned into pixels by the screen scale: 31.5 points at scale 2 give
// 63 pixels, with the colour filling the 61 inside the border. Returns null when no bitmap can be
// made.
std::shared_ptr<gfx::Image> PXBokehPanelViewController::generateColorIcon(const gfx::Color& color, double width,
                                                                          double height) {
  const double s = ui::mainScreen().scale;
  const int w = std::max(1, static_cast<int>(std::lround(width * s)));
  const int h = std::max(1, static_cast<int>(std::lround(height * s)));
  auto context = gfx::BitmapContext::create(w, h, gfx::PixelLayout::RGBAPremultiplied);
  if (!context) return nullptr;
  // Copy makes the second fill replace the half-transparent black; with ordinary blending a
  // translucent colour would be darkened by it.
  context->setBlendMode(gfx::BlendMode::Copy);
  context->setFillColor(gfx::Color::rgb(0, 0, 0, 0.5));
  context->fillRect(gfx::makeRect(0, 0, w, h));
  context->setFillColor(color);
  context->fillRect(gfx::makeRect(1, 1, w - 2, h - 2));
  return context->takeImage(s);
}

// Needs the controller to be owned by a shared_ptr already, because of shared_from_this, so it
// can't be called from the constructor. Returns null, with nothing added, when the row can't be
// made.
std::shared_ptr<PXSlider> PXBokehPanelViewController::addSlider(ui::View& container, double y, std::string_view key,
                                                                double value) {
  auto slider = addBokehSliderRow(container, y, *bokehFilter_, key, value);
  if (!slider) return nullptr;
  slider->addTarget(std::static_pointer_cast<PXBokehPanelViewController>(shared_from_this()),
                    &PXBokehPanelViewController::sliderUpAction, PXSliderActionEvents);
  // A key without a tag gives -1, which must not become an index. The highest tag in use is 22,
  // the last slot of the array; a larger one would need a larger array, or updateUI would never
  // refresh that slider.
  if (slider->tag() >= 0 && static_cast<size_t>(slider->tag()) < sliders_.size()) {
    sliders_[static_cast<size_t>(slider->tag())] = slider;
  }
  return slider;
}

// The grid's tag tells applyBokehGroupTag which colour list to rewrite: 2 for the lights, 11 for
// the glow. These numbers are separate from the slider tags, where 2 and 11 mean brightness and
// glow size.
std::shared_ptr<PXChoosableItemGroup> PXBokehPanelViewController::makeSwatchGrid(const gfx::Rect& frame, int tag) {
  auto grid = PXChoosableItemGroup::initWithFrame(frame);
  grid->setBackgroundColor(gfx::Color::clear());
  grid->setRowCount(2);
  grid->setColCount(8);
  grid->setTag(tag);
  grid->setMultiChoosable(true);
  grid->setChoosingStyle(kPXChoosingStyleRectangle);
  grid->setChoosingBorderColor(kChoosingBorder);
  // The swatch must fit a cell both ways, less 6 points. On a screen 320 wide the first tab's grid
  // is 300 by 100, so min(37.5, 50) - 6 = 31.5.
  const double side = std::min(frame.width() / 8, frame.height() / 2) - 6;
  // The item tag is the palette id itself, and that number goes unchanged to addColor or
  // addGlowColor.
  for (int i = 0; i < PXBokeh2Filter::kPaletteSize; ++i) {
    grid->addChoosableItem_tag(generateColorIcon(swatchColor(i), side, side), i);
  }
  grid->setDelegate(std::static_pointer_cast<PXBokehPanelViewController>(shared_from_this()));
  return grid;
}

// Builds the tab from the filter's present choices and from fields_, so both must be set
// beforehand. The grids and the segments are kept in members because updateUI refreshes them
// later.
std::shared_ptr<ui::View> PXBokehPanelViewController::createLightSpot1View() {
  const double W = ui::mainScreen().size.width;
  auto view = makeContainer(kFacula1Height);
  auto self = std::static_pointer_cast<PXBokehPanelViewController>(shared_from_this());
  const auto imageGrid = [&](double y, int tag, const std::string& prefix) {
    auto grid = PXChoosableItemGroup::initWithFrame(gfx::makeRect(10, y, W - 20, 50));
    grid->setBackgroundColor(gfx::Color::clear());
    grid->setRowCount(1);
    grid->setColCount(6);
    grid->setTag(tag);
    grid->setChoosingStyle(kPXChoosingStyleMarkImage);
    grid->setChoosingBorderColor(kChoosingBorder);
    // Item i shows the image named prefix plus i, such as bokeh_3, and carries i as its tag. That
    // tag is handed to the filter as the shape or distribution type, so the image numbers must
    // follow the filter's numbering.
    for (int i = 0; i < 6; ++i) grid->addChoosableItem_tag(ui::imageNamed(prefix + std::to_string(i)), i);
    grid->setDelegate(self);
    view->addSubview(grid);
    return grid;
  };
  shapeChoosableItemGroup_ = imageGrid(10, 0, "bokeh_");
  shapeChoosableItemGroup_->chooseItemByTag(bokehFilter_->shapeType());
  distributionChoosableItemGroup_ = imageGrid(65, 1, "bokeh_distribution_");
  distributionChoosableItemGroup_->chooseItemByTag(bokehFilter_->distributionType());
  addSlider(*view, 118, F::kRange, fields_.rangeValue);
  // The segment index is used as the filter's blend mode without translation: 0 is Add, 1 is
  // Screen. Reordering the segments would change what they set.
  blendModeSegmentedCtrl_ = makeSegments(gfx::makeRect(65, 162, W - 75, 30),
                                         {{fnd::localizedString("Add"), nullptr}, {fnd::localizedString("Screen"), nullptr}},
                                         static_cast<int>(fields_.blendModeCurrentSelectedIndex));
  blendModeSegmentedCtrl_->addTarget(self, &PXBokehPanelViewController::blendModeSegmentedControlAction,
                                     ui::ControlEvent::ValueChanged);
  view->addSubview(blendModeSegmentedCtrl_);
  colorChoosableItemGroup_ = makeSwatchGrid(gfx::makeRect(10, 200, W - 20, 100), 2);
  for (int32_t id : bokehFilter_->getColors()) colorChoosableItemGroup_->chooseItemByTag(id);
  view->addSubview(colorChoosableItemGroup_);
  return view;
}

// Rows are 50 points apart, the last starting at 260 in a container 310 high; another row needs a
// greater kFacula2Height, which kTabLine limits.
std::shared_ptr<ui::View> PXBokehPanelViewController::createLightSpot2View() {
  auto view = makeContainer(kFacula2Height);
  addSlider(*view, 10, F::kCount, fields_.countValue);
  addSlider(*view, 60, F::kSizeRatio, fields_.sizeValue);
  addSlider(*view, 110, F::kBrightness, fields_.brightnessValue);
  addSlider(*view, 160, F::kSaturation, fields_.saturationValue);
  addSlider(*view, 210, F::kRotation, fields_.rotationValue);
  addSlider(*view, 260, F::kDistortion, fields_.distortionValue);
  return view;
}

// The swatch grid ends at 105 + 80 = 185, just inside the container's 190 points.
std::shared_ptr<ui::View> PXBokehPanelViewController::createGlowView() {
  const double W = ui::mainScreen().size.width;
  auto view = makeContainer(kGlowHeight);
  addSlider(*view, 10, F::kGlowSizeRatio, fields_.glowSizeValue);
  addSlider(*view, 60, F::kGlowBrightness, fields_.glowBrightnessValue);
  glowColorChoosableItemGroup_ = makeSwatchGrid(gfx::makeRect(10, 105, W - 20, 80), 11);
  for (int32_t id : bokehFilter_->getGlowColors()) glowColorChoosableItemGroup_->chooseItemByTag(id);
  view->addSubview(glowColorChoosableItemGroup_);
  return view;
}

std::shared_ptr<ui::View> PXBokehPanelViewController::createBackgroundView() {
  const double W = ui::mainScreen().size.width;
  auto view = makeContainer(kBackgroundHeight);
  addSlider(*view, 10, F::kBackgroundDarken, fields_.backgroundDarkenValue);
  addSlider(*view, 60, F::kBackgroundBrightness, fields_.backgroundBrightnessValue);
  addSlider(*view, 110, F::kBackgroundBlur, fields_.backgroundBlurValue);
  blurModeSegmentedCtrl_ = makeSegments(gfx::makeRect(65, 155, W - 75, 30),
                                        {{"", ui::imageNamed("lens_blur")}, {"", ui::imageNamed("gaussian_blur")}},
                                        fields_.blurModeSegmentSelectIndex);
  blurModeSegmentedCtrl_->setTag(23);
  blurModeSegmentedCtrl_->addTarget(std::static_pointer_cast<PXBokehPanelViewController>(shared_from_this()),
                                    &PXBokehPanelViewController::blurModeSegmentedControlAction,
                                    ui::ControlEvent::ValueChanged);
  view->addSubview(blurModeSegmentedCtrl_);
  return view;
}

// The view starts 400 points above the bottom of the screen and is 340 high, which leaves 60
// points free below it.
void PXBokehPanelViewController::loadView() {
  const auto screen = ui::mainScreen().size;
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, screen.height - 400, screen.width, kViewHeight));
  view->setBackgroundColor(gfx::Color::clear());
  setView(view);
  containerView_[0] = createLightSpot1View();
  containerView_[1] = createLightSpot2View();
  containerView_[2] = createGlowView();
  // Hiding the tabs other than the first matches the selected segment 0 and
  // segmentedCtrlCurrentSelectedIndex_ = 0. The three must agree, since the first tab change
  // slides out the container at that index.
  for (size_t i = 0; i < 3; ++i) {
    containerView_[i]->setHidden(i != 0);
    view->addSubview(containerView_[i]);
  }
  // Segment order must follow the order in containerView_, because the selected index picks the
  // container directly. The control starts at 295, 15 points above the containers' lower edge at
  // 310, and is added after them so that it lies on top.
  segmentedCtrl_ = makeSegments(gfx::makeRect(5, 295, screen.width - 10, 40),
                                {{fnd::localizedString("Facula 1"), nullptr},
                                 {fnd::localizedString("Facula 2"), nullptr},
                                 {fnd::localizedString("Glow"), nullptr}},
                                0);
  segmentedCtrl_->setTag(1);
  segmentedCtrl_->addTarget(std::static_pointer_cast<PXBokehPanelViewController>(shared_from_this()),
                            &PXBokehPanelViewController::segmentedControlAction, ui::ControlEvent::ValueChanged);
  view->addSubview(segmentedCtrl_);
  segmentedCtrlCurrentSelectedIndex_ = 0;
}

void PXBokehPanelViewController::loadPanelGadget() {
  const auto& gadget = panelGadget();
  gadget->addResetButton();
  gadget->addCompareButton();
  gadget->addShowHidePanelButton();
  gadget->addButtonInternalName_action("dice", &PXBokehPanelViewController::shuffleAction);
}

void PXBokehPanelViewController::viewWillAppear(bool) {
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  showPanelGadget();
  showNameLabel(fnd::localizedString("Bokeh"));
}

// Slides the old tab out and the new one in, in the direction of the move: from 0 to 2 the new tab
// enters from the right and the old one leaves to the left, from 2 to 0 the reverse. Choosing the
// current tab again, or having none selected, does nothing.
void PXBokehPanelViewController::segmentedControlAction(ui::Control& sender) {
  auto* control = dynamic_cast<ui::SegmentedControl*>(&sender);
  if (!control) return;
  const long next = control->selectedSegmentIndex();
  const long previous = segmentedCtrlCurrentSelectedIndex_;
  if (next < 0 || next > 2 || next == previous) return;
  segmentedCtrlCurrentSelectedIndex_ = next;
  const double W = ui::mainScreen().size.width;
  const double direction = next > previous ? 1 : -1;
  auto out = containerView_[static_cast<size_t>(previous)];
  auto in = containerView_[static_cast<size_t>(next)];
  const gfx::Rect outFrame = out->frame();
  gfx::Rect inFrame = in->frame();
  // The resting place is read from the incoming view before it is moved aside, so a hidden tab has
  // to be parked at its proper position.
  const gfx::Rect inTarget = inFrame;
  in->setFrame(gfx::makeRect(direction * W, inFrame.minY(), inFrame.width(), inFrame.height()));
  in->setHidden(false);
  ui::animate(
      kTabSlideDuration,
      [&] {
        out->setFrame(gfx::makeRect(-direction * W, outFrame.minY(), outFrame.width(), outFrame.height()));
        in->setFrame(inTarget);
      },
      [out, outFrame, weak = std::weak_ptr<ui::View>(in)](bool) {
        out->setHidden(true);
        // Hidden first, then put back at x = 0, so that the frame read as its target is right when
        // this tab is next slid in.
        out->setFrame(gfx::makeRect(0, outFrame.minY(), outFrame.width(), outFrame.height()));
      });
}

// Gives values in slider units, not the stored ones. The tags must match those in sliderUpAction;
// a tag without a field, such as 7, gives 0.
double PXBokehPanelViewController::fieldForTag(int tag) const {
  switch (tag) {
    case 0: return fields_.countValue;
    case 1: return fields_.sizeValue;
    case 2: return fields_.brightnessValue;
    case 3: return fields_.rotationValue;
    case 4: return fields_.distortionValue;
    case 5: return fields_.rangeValue;
    case 6: return fields_.saturationValue;
    case 11: return fields_.glowSizeValue;
    case 12: return fields_.glowBrightnessValue;
    case 20: return fields_.backgroundDarkenValue;
    case 21: return fields_.backgroundBrightnessValue;
    case 22: return fields_.backgroundBlurValue;
    default: return 0;
  }
}

std::shared_ptr<PXSlider> PXBokehPanelViewController::sliderWithTag(int tag) const {
  if (tag < 0 || tag >= static_cast<int>(sliders_.size())) return nullptr;
  return sliders_[static_cast<size_t>(tag)];
}

// The field keeps the slider's own value, while applyBokehSliderTag converts it for the filter.
// The count is cut to a whole number in the field, so 12.7 becomes 12. An unknown tag returns
// before settingsChanged.
void PXBokehPanelViewController::sliderUpAction(ui::Control& sender) {
  auto* slider = dynamic_cast<PXSlider*>(&sender);
  if (!slider) return;
  const double value = slider->value();
  switch (slider->tag()) {
    case 0: fields_.countValue = static_cast<int>(value); break;
    case 1: fields_.sizeValue = value; break;
    case 2: fields_.brightnessValue = value; break;
    case 3: fields_.rotationValue = value; break;
    case 4: fields_.distortionValue = value; break;
    case 5: fields_.rangeValue = value; break;
    case 6: fields_.saturationValue = value; break;
    case 11: fields_.glowSizeValue = value; break;
    case 12: fields_.glowBrightnessValue = value; break;
    case 20: fields_.backgroundDarkenValue = value; break;
    case 21: fields_.backgroundBrightnessValue = value; break;
    case 22: fields_.backgroundBlurValue = value; break;
    default: return;
  }
  // This screen has no aberration slider.
  if (slider->tag() != 7) applyBokehSliderTag(*bokehFilter_, slider->tag(), value);
  settingsChanged();
}

// No field is written, as the filter is the only holder of these choices. A group with an unknown
// tag changes nothing and so reports no change.
void PXBokehPanelViewController::group_changeChoosedItem(PXChoosableItemGroup& group, int) {
  if (applyBokehGroupTag(*bokehFilter_, group)) settingsChanged();
}

void PXBokehPanelViewController::blendModeSegmentedControlAction(ui::Control& sender) {
  auto* control = dynamic_cast<ui::SegmentedControl*>(&sender);
  if (!control || control->selectedSegmentIndex() < 0) return;
  fields_.blendModeCurrentSelectedIndex = control->selectedSegmentIndex();
  bokehFilter_->setBlendMode(static_cast<int32_t>(fields_.blendModeCurrentSelectedIndex));
  settingsChanged();
}

// Changing the mode also replaces the blur amount, including one set by slider: 30 for the first
// segment, 5 for the second. The field keeps that number and the filter gets it divided by 320, so
// 30 is stored as 0.09375.
void PXBokehPanelViewController::blurModeSegmentedControlAction(ui::Control& sender) {
  auto* control = dynamic_cast<ui::SegmentedControl*>(&sender);
  if (!control || control->selectedSegmentIndex() < 0) return;
  fields_.blurModeSegmentSelectIndex = control->selectedSegmentIndex();
  fields_.backgroundBlurValue = fields_.blurModeSegmentSelectIndex == 0 ? 30 : 5;
  bokehFilter_->setBlurMode(fields_.blurModeSegmentSelectIndex);
  bokehFilter_->setBackgroundBlur(fields_.backgroundBlurValue / 320);
  settingsChanged();
}

// Works with any set of built controls, since the null checks pass over the others; it can
// therefore run before loadView or without the background tab.
void PXBokehPanelViewController::updateUI() {
  for (size_t tag = 0; tag < sliders_.size(); ++tag) {
    if (sliders_[tag]) sliders_[tag]->setValue(fieldForTag(static_cast<int>(tag)));
  }
  if (blendModeSegmentedCtrl_) {
    blendModeSegmentedCtrl_->setSelectedSegmentIndex(static_cast<int>(fields_.blendModeCurrentSelectedIndex));
  }
  if (blurModeSegmentedCtrl_) blurModeSegmentedCtrl_->setSelectedSegmentIndex(fields_.blurModeSegmentSelectIndex);
  if (shapeChoosableItemGroup_) {
    shapeChoosableItemGroup_->unchooseAllItems();
    shapeChoosableItemGroup_->chooseItemByTag(bokehFilter_->shapeType());
  }
  if (distributionChoosableItemGroup_) {
    distributionChoosableItemGroup_->unchooseAllItems();
    distributionChoosableItemGroup_->chooseItemByTag(bokehFilter_->distributionType());
  }
  if (colorChoosableItemGroup_) {
    // Cleared first because this grid allows several choices at once: going from colours 3 and 5
    // to 5 alone would otherwise leave 3 marked.
    colorChoosableItemGroup_->unchooseAllItems();
    for (int32_t id : bokehFilter_->getColors()) colorChoosableItemGroup_->chooseItemByTag(id);
  }
  if (glowColorChoosableItemGroup_) {
    glowColorChoosableItemGroup_->unchooseAllItems();
    for (int32_t id : bokehFilter_->getGlowColors()) glowColorChoosableItemGroup_->chooseItemByTag(id);
  }
}

// The base copies the recorded settings into bokehFilter_ and already calls updateUI, but at that
// point fields_ still holds the old values. Reading the fields from the filter and updating again
// brings the sliders and segments into line.
void PXBokehPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  PXBokehRenderingPanel::setReEditFilterData(filter);
  fields_.readFrom(*bokehFilter_);
  updateUI();
}

void PXBokehPanelViewController::shuffleAction(PXActionBarItem&) {
  // Dropping the last picture makes canConfirm false until a render of the new settings arrives,
  // so the old result can't be confirmed in its place.
  image_ = nullptr;
  fields_.shuffleParameters(*bokehFilter_);
  updateUI();
  settingsChanged();
}

// Starts from fresh fields, so nothing of an earlier shuffle or re-edit stays in them, and sets
// filter and fields together as the constructor does.
void PXBokehPanelViewController::resetAction() {
  image_ = nullptr;
  fields_ = PXBokehPanelFields{};
  setBokehPanelStartValues(*bokehFilter_, fields_);
  // Set apart from the fields, which have no entry for it: the user has no control on this screen
  // to take the value back to 0.
  bokehFilter_->setDispersion(0);
  updateUI();
  settingsChanged();
}
