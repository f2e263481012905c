/*
 * Turns three slider values and one of six styles into pop-art filter settings, and shows each
 * style as a live thumbnail. The slider fields and the style tag are the panel's state:
 * settingsFromFields packs them for a full render, and generateStylePreviewImages packs the same
 * slider values once for each style. Moving a slider, resetting or appearing redraws the
 * thumbnails, while choosing a style only asks for a render. Renders and thumbnails use separate
 * filters, so neither side disturbs the settings of the other.
 */
#include "panels/art/pop_art_panel.h"

#include <algorithm>
#include <utility>

#include "controls/action_bar.h"
#include "engine/core_data_manager.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "filters/art/pop_art.h"
#include "platform/foundation/localized.h"
#include "platform/ui/screen.h"

// The position of an entry decides its tag, so moving or inserting one shifts the tags of those
// after it. Recorded steps are matched by lutFilename instead, so they do not depend on this
// order.
const std::array<PXPopArtStyle, 6>& popArtStyles() {
  static constexpr std::array<PXPopArtStyle, 6> styles = {{
      {"popart_hot", "Hot", "lut_hatching_brown.tex"},
      {"popart_cool", "Cool", "lut_hatching_purple.tex"},
      {"popart_green", "Green", "lut_hatching_green.tex"},
      {"popart_blue_black", "BB", "lut_hatching_blue_black.tex"},
      {"popart_green_black", "GB", "lut_hatching_green_black.tex"},
      {"popart_purple_brown", "PB", "lut_hatching_purple_brown.tex"},
  }};
  return styles;
}

int popArtStyleTag(int position) { return position * 3; }

int popArtStylePosition(int tag) {
  // With six styles, tag 15 gives position 5. Tag 18 gives -1 because 18 / 3 is past the end, and
  // tag 7 gives -1 because it is not a multiple of 3.
  const int count = static_cast<int>(popArtStyles().size());
  return tag >= 0 && tag % 3 == 0 && tag / 3 < count ? tag / 3 : -1;
}

// The filter is used only for its parameter rows, and its own settings are left alone. It must
// have a row for each of the three slider keys, since the row is dereferenced without a check.
std::shared_ptr<PXFilterParameterValueContainer> popArtSettings(const PXFilter& filter, double saturation,
                                                                double originalColor, double colorShift,
                                                                std::string_view style) {
  auto settings = std::make_shared<PXFilterParameterValueContainer>();
  for (auto [key, slider] : {std::pair{PXPopArtFilter::kSaturation, saturation},
                             std::pair{PXPopArtFilter::kOriginalColor, originalColor},
                             std::pair{PXPopArtFilter::kColorShift, colorShift}}) {
    settings->setFloatValue_forParameter(static_cast<float>(filter.parameterRow(key)->storedFromSlider(slider)), key);
  }
  settings->setStringValue_forParameter(style, PXPopArtFilter::kStyle);
  return settings;
}

// The filter is left holding the settings of the last style. That does no harm to the next pass,
// because each style sets its own container before processing.
std::vector<std::shared_ptr<gfx::Image>> popArtStyleThumbnails(PXPopArtFilter& filter, const PXImageWrapper& source,
                                                               double saturation, double originalColor,
                                                               double colorShift) {
  const double scale = ui::mainScreen().scale;
  std::vector<std::shared_ptr<gfx::Image>> thumbnails;
  thumbnails.reserve(popArtStyles().size());
  for (const PXPopArtStyle& style : popArtStyles()) {
    // Processing changes the wrapper it is given, so each style works on a new clone and starts
    // from the untouched source.
    auto thumbnail = source.clone();
    filter.setParameterValueContainer(
        popArtSettings(filter, saturation, originalColor, colorShift, style.lutFilename));
    filter.processGuarded(*thumbnail);
    thumbnails.push_back(thumbnail->createUIImage(scale));
  }
  return thumbnails;
}

PXPopArtPanelViewController::PXPopArtPanelViewController()
    : PXStylisationPanelViewController("Pop Art", std::make_shared<PXPopArtFilter>(), 236),
      renderFilter_(std::make_shared<PXPopArtFilter>()),
      previewFilter_(std::make_shared<PXPopArtFilter>()) {}

// Moving the pointer out leaves the member empty, so destroying the member releases nothing on
// this thread. The explicit reset drops the reference while the task runs, not whenever its
// closure happens to be destroyed.
PXPopArtPanelViewController::~PXPopArtPanelViewController() {
  // The render filter's base and tables are GL objects of the render
  // context: they go on its queue, after any render still holding it.
  renderOnFilterQueue([filter = std::move(renderFilter_)]() mutable { filter.reset(); }, [] {});
}

// The position in this list is the slider's tag, so the order must agree with fieldValue and
// storeSliderValue: 0 for original color, 1 for color shift, 2 for saturation.
std::vector<std::string_view> PXPopArtPanelViewController::sliderKeys() const {
  return {PXPopArtFilter::kOriginalColor, PXPopArtFilter::kColorShift, PXPopArtFilter::kSaturation};
}

double PXPopArtPanelViewController::fieldValue(int tag) const {
  switch (tag) {
    case 0: return originalColorValue_;
    case 1: return colorShiftValue_;
    case 2: return saturationValue_;
    default: return 0;
  }
}

void PXPopArtPanelViewController::storeSliderValue(int tag, double value) {
  switch (tag) {
    case 0:
      // Original Color and Color Shift exclude each other.
      originalColorValue_ = value;
      colorShiftValue_ = 0;
      // The other slider is moved along with its field. Otherwise it would go on showing a value
      // that the settings no longer contain.
      sliders()[1]->setValue_animated(0, true);
      break;
    case 1:
      colorShiftValue_ = value;
      originalColorValue_ = 0;
      sliders()[0]->setValue_animated(0, true);
      break;
    case 2: saturationValue_ = value; break;
    // An unknown tag changes no field, so it leaves before the thumbnails are redrawn.
    default: return;
  }
  // The thumbnails follow the sliders, drawn before the render is queued.
  generateStylePreviewImages();
}

std::shared_ptr<PXFilterParameterValueContainer> PXPopArtPanelViewController::settingsFromFields() const {
  return popArtSettings(*filter(), saturationValue_, originalColorValue_, colorShiftValue_,
                        currentStyle().lutFilename);
}

// Relies on currentStyleIndex_ holding a valid tag, as a position of -1 would be cast to a huge
// index. The field starts at 0, and its writers keep the rule: chooseStyleItem checks the tag,
// resetAction stores 0, and setReEditFilterData stores a tag made from a found position.
const PXPopArtStyle& PXPopArtPanelViewController::currentStyle() const {
  return popArtStyles()[static_cast<size_t>(popArtStylePosition(currentStyleIndex_))];
}

void PXPopArtPanelViewController::loadExtraControls() {
  const double W = ui::mainScreen().size.width;
  // The bar ends at 150 + 86 = 236, the same figure the constructor passes to the base class, so
  // change the two together.
  styleBar_ = PXActionBar::initWithFrame(gfx::makeRect(0, 150, W, 86));
  styleBar_->setChoosingMarkType(kPXChoosingMarkTypeRectangle);
  styleBar_->setChoosingMarkColor(gfx::Color::rgb(1.0, 0.84706, 0.0, 1.0));
  styleBar_->setButtonDimension({66, 66});
  styleBar_->setBackgroundColor(gfx::Color::rgb(0.15, 0.15, 0.15, 0.7));
  const auto self = std::static_pointer_cast<PXPopArtPanelViewController>(shared_from_this());
  // Items are kept in the order of popArtStyles(), because generateStylePreviewImages pairs
  // thumbnails with items by index. Clearing first keeps a repeated load from pairing them with
  // old items.
  styleItems_.clear();
  for (size_t i = 0; i < popArtStyles().size(); ++i) {
    const PXPopArtStyle& style = popArtStyles()[i];
    auto item = styleBar_->addDynamicChooseListItemInternalName_displayName_action_target(
        std::string(style.internalName), fnd::localizedString(style.displayName),
        &PXPopArtPanelViewController::chooseStyleItem, self);
    item->setTag(popArtStyleTag(static_cast<int>(i)));
    styleItems_.push_back(item);
  }
  // The style may already differ from the first one, as setReEditFilterData can run before the bar
  // exists.
  styleBar_->setCurrentItem(std::string(currentStyle().internalName));
  view()->addSubview(styleBar_);
}

void PXPopArtPanelViewController::viewWillAppear(bool animated) {
  PXStylisationPanelViewController::viewWillAppear(animated);
  generateStylePreviewImages();
}

void PXPopArtPanelViewController::chooseStyleItem(PXActionBarItem& item) {
  const int tag = item.tag();
  if (popArtStylePosition(tag) < 0 || tag == currentStyleIndex_) return;
  // The thumbnails need no new pass here, since each shows its own style and depends only on the
  // sliders.
  currentStyleIndex_ = tag;
  renderFields();
}

void PXPopArtPanelViewController::generateStylePreviewImages() {
  // The square source is made once and then kept, so later passes do not pick up a newer preview
  // result. If there is no usable result yet, the member stays null and the next call tries again.
  if (!previewSrcImage_) {
    const auto result = PXCoreDataManager::sharedSingleton().previewResultImage();
    if (!result || result->isEmpty()) return;
    previewSrcImage_ = result->generateSquareThumbnailImageWrapper(kThumbnailDimension);
    if (!previewSrcImage_) return;
  }
  const auto thumbnails =
      popArtStyleThumbnails(*previewFilter_, *previewSrcImage_, saturationValue_, originalColorValue_, colorShiftValue_);
  ++thumbnailPassCount_;
  // Before the bar is loaded there are no items, so the pass still runs and is counted but shows
  // nothing.
  for (size_t i = 0; i < thumbnails.size() && i < styleItems_.size(); ++i) styleItems_[i]->setImage(thumbnails[i]);
}

// The fields are set first, because the sliders, the thumbnails and the render all take their
// values from them.
void PXPopArtPanelViewController::resetAction() {
  saturationValue_ = defaultSliderValue(PXPopArtFilter::kSaturation);
  originalColorValue_ = defaultSliderValue(PXPopArtFilter::kOriginalColor);
  colorShiftValue_ = defaultSliderValue(PXPopArtFilter::kColorShift);
  currentStyleIndex_ = 0;
  moveSlidersToFields();
  if (styleBar_) styleBar_->setCurrentItem(std::string(popArtStyles()[0].internalName));
  generateStylePreviewImages();
  renderAfterReset();
}

void PXPopArtPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  if (!filter) return;
  const auto& recorded = *filter->parameterValueContainer();
  saturationValue_ = recordedSliderValue(*filter, PXPopArtFilter::kSaturation);
  originalColorValue_ = recordedSliderValue(*filter, PXPopArtFilter::kOriginalColor);
  colorShiftValue_ = recordedSliderValue(*filter, PXPopArtFilter::kColorShift);
  const std::string style = recorded.getStringValueForParameter(PXPopArtFilter::kStyle).value_or("");
  const auto& styles = popArtStyles();
  const auto found =
      std::find_if(styles.begin(), styles.end(), [&](const PXPopArtStyle& s) { return s.lutFilename == style; });
  // A table found at position 2 is stored as tag 6. With no match the current tag stays, which
  // keeps it valid for currentStyle.
  if (found != styles.end()) currentStyleIndex_ = popArtStyleTag(static_cast<int>(found - styles.begin()));
  for (size_t i = 0; i < sliders().size(); ++i) sliders()[i]->setValue(fieldValue(static_cast<int>(i)));
  if (styleBar_) styleBar_->setCurrentItem(std::string(currentStyle().internalName));
}

PXPanelViewController::RenderJob PXPopArtPanelViewController::renderJob(
    std::shared_ptr<PXImageWrapper> source, std::shared_ptr<PXFilterParameterValueContainer> settings) {
  // The kept filter renders, so its cartoon base is built once per panel;
  // the main thread never touches it.
  return [filter = renderFilter_, image = std::move(source),
          settings = std::move(settings)]() mutable -> std::shared_ptr<PXImageWrapper> {
    filter->setParameterValueContainer(std::move(settings));
    filter->processGuarded(*image);
    filter.reset();  // the last holder, if the panel has gone, releases it here
    // The image is a member of the closure, so it needs an explicit move to avoid a copy. After
    // this the closure holds neither image nor filter, so a job can run only once.
    return std::move(image);
  };
}

int PXPopArtPanelViewController::thumbnailBaseBuildCount() const { return previewFilter_->baseBuildCount(); }

int PXPopArtPanelViewController::renderBaseBuildCount() const {
  int count = 0;
  // The sync call waits for the task to finish, which is why writing to the local count by
  // reference works.
  filterQueue()->sync([&] { count = renderFilter_->baseBuildCount(); });
  return count;
}
