/*
 * Runs a one-slider panel with a colour popup over the current preview result. A slider move, a
 * colour choice, a reset or the panel's appearance asks the base for a render; renderJob packs the
 * filter and image into a job, and renderDidFinish keeps and shows the result. Confirm hands that
 * result to the data manager. If a render is still pending, confirm waits and is completed from
 * renderDidFinish, so the two share confirmWaiting_ and have to be changed together.
 */
#include "panels/look/color_map_panel.h"

#include "controls/action_bar.h"
#include "controls/parameter_slider.h"
#include "controls/slider.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "filters/effect/color_map.h"
#include "filters/effect/red_blue.h"
#include "panels/look/monochrome_filter2_panel.h"
#include "panels/shared/item_popups.h"
#include "platform/foundation/localized.h"
#include "platform/ui/screen.h"
#include "shell/panel_gadget.h"
#include "shell/popup_panel.h"

// The factor takes the filter's default here, before a view exists, so a render has a usable value
// even if no slider is ever made.
PXColorMapPanelViewController::PXColorMapPanelViewController()
    : factorValue_(defaultSliderValue(PXColorMapFilter(), PXColorMapFilter::kFactor)) {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
}

const std::array<gfx::Color, PXColorMapPanelViewController::kColorCount>&
PXColorMapPanelViewController::solidColorArray() {
  // Converted once, on the first call, and then shared; callers may keep the reference for the
  // life of the program.
  static const auto colors = [] {
    static constexpr uint8_t kBytes[kColorCount][3] = {
        {255, 255, 255}, {255, 179, 167}, {238, 222, 176}, {255, 241, 67}, {189, 221, 34}, {192, 235, 215},
        {237, 209, 216}, {128, 128, 128}, {237, 87, 54},   {255, 199, 115}, {242, 190, 69}, {46, 223, 163},
        {68, 206, 246},  {204, 164, 227}, {50, 50, 50},    {242, 12, 0},    {255, 117, 0},  {168, 132, 9},
        {0, 188, 18},    {75, 92, 196},   {141, 75, 187},  {0, 0, 0},       {190, 0, 47},   {96, 40, 30},
        {93, 81, 60},    {5, 119, 72},    {46, 78, 126},   {87, 66, 102},
    };
    std::array<gfx::Color, kColorCount> out;
    for (int i = 0; i < kColorCount; ++i) {
      // Bytes become fractions of 1: 128 gives about 0.502 and 255 gives exactly 1.
      out[static_cast<size_t>(i)] = gfx::Color::rgb(kBytes[i][0] / 255.0, kBytes[i][1] / 255.0, kBytes[i][2] / 255.0);
    }
    return out;
  }();
  return colors;
}

void PXColorMapPanelViewController::loadView() {
  const gfx::Size screen = ui::mainScreen().size;
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, screen.height - 110, screen.width, 50));
  view->setBackgroundColor(gfx::Color::clear());
  setView(view);
  factorSlider_ =
      makeSlider(PXColorMapFilter(), PXColorMapFilter::kFactor, gfx::makeRect(10, 0, screen.width - 20, 50));
  // Without a slider the panel still has its view, and factorValue_ stays at the default.
  if (!factorSlider_) return;
  factorSlider_->setTag(0);
  factorSlider_->addTarget(std::static_pointer_cast<PXColorMapPanelViewController>(shared_from_this()),
                           &PXColorMapPanelViewController::sliderUpAction, PXSliderActionEvents);
  view->addSubview(factorSlider_);
}

void PXColorMapPanelViewController::loadPanelGadget() {
  const auto& gadget = panelGadget();
  gadget->addResetButton();
  gadget->addCompareButton();
  gadget->addShowHidePanelButton();
  gadget->addButtonInternalName_action("color", &PXColorMapPanelViewController::colorAction);
}

void PXColorMapPanelViewController::viewWillAppear(bool) {
  // Puts the unprocessed preview result on screen first; the split itself follows from the render
  // that viewDidAppear requests.
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  showPanelGadget();
  showNameLabel(fnd::localizedString("colorMap"));
}

void PXColorMapPanelViewController::viewDidAppear(bool) { processParameterValueChanged(); }

void PXColorMapPanelViewController::sliderUpAction(ui::Control& sender) {
  factorValue_ = static_cast<PXSlider&>(sender).value();
  processParameterValueChanged();
}

void PXColorMapPanelViewController::colorAction(PXActionBarItem& sender) {
  const double W = ui::mainScreen().size.width;
  auto popup = PXPopupPanel::initFromControl_size_hasShadow(
      std::static_pointer_cast<ui::View>(sender.shared_from_this()), {W, 250}, true);
  if (!popup) return;
  auto group = PXChoosableItemGroup::initWithFrame(gfx::makeRect(10, 10, W - 20, 215));
  group->setBackgroundColor(gfx::Color::clear());
  group->setTag(0);
  // Four rows of seven make 28 cells, one for each colour. A change to kColorCount needs a new
  // grid here.
  group->setRowCount(4);
  group->setColCount(7);
  group->setChoosingStyle(kPXChoosingStyleEllipse);
  group->setChoosingBorderColor(gfx::Color::rgb(1.0, 0.84706, 0.0));
  group->setDelegate(std::static_pointer_cast<PXColorMapPanelViewController>(shared_from_this()));
  const auto& colors = solidColorArray();
  for (int i = 0; i < kColorCount; ++i) {
    group->addChoosableItem_tag(createColorIcon(colors[static_cast<size_t>(i)]),
                                i);
  }
  // Marks the current colour before the popup is shown; item tags are the colour indices, so the
  // index serves as the tag.
  group->chooseItemByTag(currentColorIndex_);
  popup->addSubview(group);
  popup->show();
  // Kept as a weak pointer, so the panel does not hold the popup alive and colorPopupPanel() gives
  // null once it is gone.
  colorPopupPanel_ = popup;
}

void PXColorMapPanelViewController::group_changeChoosedItem(PXChoosableItemGroup& group, int tag) {
  // A tag outside 0 to 27 leaves the index as it was, which keeps it usable as an index into
  // solidColorArray(). The render is requested either way.
  if (group.tag() == 0 && tag >= 0 && tag < kColorCount) currentColorIndex_ = tag;
  processParameterValueChanged();
}

void PXColorMapPanelViewController::resetAction() { processParameterValueChanged(); }

void PXColorMapPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>&) {}

PXPanelViewController::RenderJob PXColorMapPanelViewController::renderJob(
    std::shared_ptr<PXImageWrapper> source, std::shared_ptr<PXFilterParameterValueContainer>) {
  auto filter = std::make_shared<PXRedBlueFilter>();
  // The factor is copied into the filter while the job is being built, so a slider move during the
  // render cannot change a job already made; it needs a new one.
  filter->parameterValueContainer()->setFloatValue_forParameter(static_cast<float>(factorValue_),
                                                                PXRedBlueFilter::kFactor);
  // The job owns its filter and image and gives both up as it runs, hence mutable. It can run
  // once: a second call would find a null filter.
  return [filter = std::move(filter), image = std::move(source)]() mutable -> std::shared_ptr<PXImageWrapper> {
    filter->processGuarded(*image);
    // Drops the filter inside the job, before the image is returned, rather than whenever the job
    // object is destroyed.
    filter.reset();
    return std::move(image);
  };
}

void PXColorMapPanelViewController::renderDidFinish(std::shared_ptr<PXImageWrapper> image,
                                                    std::shared_ptr<PXFilterParameterValueContainer>) {
  // A null or empty result leaves the last good image in place, both on screen and for a later
  // confirm.
  if (image && !image->isEmpty()) {
    image_ = std::move(image);
    showInPreview(image_);
  }
  // A further change keeps the confirm waiting for the next render. The flag has to be cleared
  // before the gadget is called, because confirmAction refuses while it is set.
  if (confirmWaiting_ && !parameterValueChanged_) {
    // The last render is in: the waiting confirm completes through the
    // gadget, which also ends the re-edit.
    confirmWaiting_ = false;
    panelGadget()->confirmAction();
  }
}

bool PXColorMapPanelViewController::canConfirm() const {
  return !isClosed() && !confirmWaiting_ && !isRenderPending();
}

bool PXColorMapPanelViewController::confirmAction() {
  // False means the panel stays open. A second confirm during the wait ends here, so it cannot
  // start another wait.
  if (isClosed() || confirmWaiting_) return false;
  if (isRenderPending()) {
    // Takes the preview of the latest settings: waits for the last render.
    confirmWaiting_ = true;
    updateConfirmButtonState();
    return false;
  }
  // With no rendered image the stored preview result is left alone and the panel just closes.
  if (image_) {
    PXCoreDataManager::sharedSingleton().setPreviewResultImage(image_);
    image_ = nullptr;
  }
  hide();
  return true;
}

void PXColorMapPanelViewController::cancelAction() { commonCancelAction(); }
