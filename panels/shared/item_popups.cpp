/*
 * Opens and closes the slider popups of an item bar and draws the tracks, icons and labels used
 * with them. A tap goes through toggle(), which first closes what is open and then either stops,
 * opens the new popup at once or leaves it to a timer. The timer and the tap share a counter: a
 * changed count tells a waiting open that it is out of date. The drawing helpers keep no state;
 * they work in pixels at the main screen's scale and return null when no bitmap can be made.
 */
#include "panels/shared/item_popups.h"

#include <algorithm>
#include <cmath>

#include "controls/action_bar.h"
#include "controls/control_style.h"
#include "controls/parameter_slider.h"
#include "engine/filter.h"
#include "engine/math_utils.h"
#include "filters/adjust/tone_split.h"
#include "platform/foundation/log.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/gradient.h"
#include "platform/ui/image_named.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "shell/popup_panel.h"

std::shared_ptr<PXActionBar> makePopupItemBar(const gfx::Rect& frame, gfx::Size itemSize) {
  auto bar = PXActionBar::initWithFrame(frame);
  bar->setChoosingMarkType(kPXChoosingMarkTypeFill);
  bar->setChoosingMarkColor(gfx::Color::rgb(0.3, 0.3, 0.3, 1));
  bar->setItemInterval(0);
  bar->setButtonDimension(itemSize);
  bar->setBackgroundColor(gfx::Color::rgb(0.15, 0.15, 0.15, 0.7));
  return bar;
}

std::shared_ptr<PXTwoThumbSlider> makeToneRangeSlider(const PXFilter& filter, double shadowsUpperBoundary,
                                                      double highlightsLowerBoundary,
                                                      std::weak_ptr<PXTwoThumbSliderDelegate> delegate) {
  const std::optional<PXParameterRow> lower = filter.parameterRow(PXShadowsUpperBoundaryKey);
  const std::optional<PXParameterRow> upper = filter.parameterRow(PXHighlightsLowerBoundaryKey);
  if (!lower || !upper) {
    fnd::logf("makeToneRangeSlider: %s declares no tone split", filter.className());
    return nullptr;
  }
  const double W = ui::mainScreen().size.width;
  auto slider = PXTwoThumbSlider::initWithFrame(gfx::makeRect(10, 20, W - 20, 50));
  slider->setThumbImage(ui::imageNamed("slider_thumb"));
  // The track spans the whole stored range; each thumb keeps to its row's.
  slider->setMinimumValue(lower->sliderFromStored(lower->minValue));
  // Track ends and shown values come from the shadows row alone, so the highlights row has to
  // share its stored range and slider units for the second thumb to read correctly.
  slider->setMaximumValue(lower->sliderFromStored(lower->maxValue));
  slider->setDisplayAsFloat(lower->shownForm == PXShownForm::Decimal);
  slider->setDisplayMinimumValue(lower->minDisplayValue);
  slider->setDisplayMaximumValue(lower->maxDisplayValue);
  slider->setThumb1MinimumValue(lower->sliderMinimum());
  slider->setThumb1MaximumValue(lower->sliderMaximum());
  slider->setThumb2MinimumValue(upper->sliderMinimum());
  slider->setThumb2MaximumValue(upper->sliderMaximum());
  slider->setThumbMinimumInterval(60);
  slider->setThumb1Value(shadowsUpperBoundary);
  slider->setThumb2Value(highlightsLowerBoundary);
  slider->setDelegate(std::move(delegate));
  return slider;
}

// ---- The popup toggle

void PXItemPopups::toggle(PXActionBarChooseListItem& tapped, double height, ContentMaker content) {
  if (closed_) return;
  ++tapCount_;  // a delayed open of an earlier tap is void from here on
  // Read before hidePopup(), which clears the popup this asks about; afterwards it would be false
  // every time and the delay would never be used.
  const bool wasOpen = currentPopupPanel() != nullptr;
  hidePopup();
  auto item = std::static_pointer_cast<PXActionBarChooseListItem>(tapped.shared_from_this());
  // hidePopup() leaves currentItem_ alone, so this still recognises the item whose popup has just
  // closed.
  if (item == currentItem()) {
    if (auto bar = item->actionBar()) bar->unchooseCurrentItem();
    currentItem_.reset();
    return;
  }
  if (!wasOpen) {
    open(item, height, content);
    return;
  }
  // Only weak holds go into the timer, so a waiting open keeps neither this object nor the item
  // alive.
  std::weak_ptr<PXItemPopups> weak = weak_from_this();
  std::weak_ptr<PXActionBarChooseListItem> weakItem = item;
  // Taken after hidePopup(), which counts too. On a new object a tap on A brings the count to 2,
  // and a tap on B to 4, which is kept here. A second tap on B within the delay makes it 6 and
  // opens B at once, as nothing is open by then; the timer finds 6 instead of 4 and does nothing.
  const uint64_t tap = tapCount_;
  dispatch::after(kReopenDelay, dispatch::mainQueue(), [weak, weakItem, tap, height, content = std::move(content)] {
    auto self = weak.lock();
    auto item = weakItem.lock();
    if (!self || !item || self->closed_ || self->tapCount_ != tap) return;
    self->open(item, height, content);
  });
}

PXActionBarChooseListItem* PXItemPopups::chooseListItem(PXActionBarItem& item) {
  return dynamic_cast<PXActionBarChooseListItem*>(&item);
}

void PXItemPopups::open(const std::shared_ptr<PXActionBarChooseListItem>& item, double height,
                        const ContentMaker& content) {
  const double width = ui::mainScreen().size.width;
  auto popup = PXPopupPanel::initFromControl_size_hasShadow(item, {width, height}, false);
  // Returning here leaves currentItem_ as it was, so an item becomes current only once its popup
  // has been shown.
  if (!popup) return;
  popup->setPanelBackgroundColor(gfx::Color::rgb(0, 0, 0, 0));
  popup->setOnlyHidingByClickSrcCtrl(true);
  popup->setAnimationDistance(kAnimationDistance);
  // A missing maker or a null view still shows the popup, just without content.
  if (auto view = content ? content() : nullptr) popup->addSubview(view);
  popup->show();
  currentPopupPanel_ = popup;
  currentItem_ = item;
}

void PXItemPopups::hidePopup() {
  // Counts even when no popup is open, because a delayed open may be waiting between two popups.
  ++tapCount_;
  if (auto popup = currentPopupPanel()) popup->hide();
  currentPopupPanel_.reset();
}

void PXItemPopups::close() {
  hidePopup();
  closed_ = true;
}

// ---- Sliders, tracks and icons

namespace {

gfx::Color hueColor(double hue) {
  double r = 0, g = 0, b = 0;
  hsvToRgb(hue, 1, 1, r, g, b);
  return gfx::Color::rgb(r, g, b, 1);
}

// Dark grey, and the three stops inside a half-point border.
std::shared_ptr<gfx::Image> trackImage(const gfx::Color& start, const gfx::Color& middle, const gfx::Color& end,
                                       double width, double height) {
  const double s = ui::mainScreen().scale;
  // Rounded to whole pixels and kept to at least 1, so a zero or negative size still gives a valid
  // bitmap.
  const int w = std::max(1, static_cast<int>(std::lround(std::max(0.0, width) * s)));
  const int h = std::max(1, static_cast<int>(std::lround(std::max(0.0, height) * s)));
  auto context = gfx::BitmapContext::create(w, h, gfx::PixelLayout::RGBX);
  if (!context) return nullptr;
  context->setFillColor(gfx::Color::white(1.0 / 3));
  context->fillRect(gfx::makeRect(0, 0, w, h));
  auto gradient = gfx::Gradient::create({start, middle, end}, {0, 0.5, 1});
  if (!gradient) return nullptr;
  context->saveGState();
  // The inset is s / 2 pixels a side, half a point at any scale. For 200 x 3 points at scale 2 the
  // bitmap is 400 x 6, the clip is 398 x 4 at (1, 1), and the gradient runs from x = 1 to x = 399.
  context->clipToRect(gfx::makeRect(s / 2, s / 2, w - s, h - s));
  context->drawLinearGradient(*gradient, {s / 2, h / 2.0}, {w - s / 2, h / 2.0},
                              gfx::kGradientDrawsBeforeStart | gfx::kGradientDrawsAfterEnd);
  context->restoreGState();
  return context->takeImage(s);
}

}  // namespace

std::shared_ptr<gfx::Image> generateSliderTrackImage_endHue_width_height(double startHue, double endHue, double width,
                                                                         double height) {
  return trackImage(hueColor(startHue), gfx::Color::white(1), hueColor(endHue), width, height);
}

std::shared_ptr<gfx::Image> generateSliderTrackImageColor_width_height(const gfx::Color& color, double width,
                                                                       double height) {
  return trackImage(gfx::Color::white(0), color, gfx::Color::white(1), width, height);
}

std::shared_ptr<gfx::Image> createColorIcon(uint8_t red, uint8_t green, uint8_t blue) {
  // Dividing by 255.0 keeps the fraction; an integer division would turn every byte below 255 into
  // 0.
  return createColorIcon(gfx::Color::rgb(red / 255.0, green / 255.0, blue / 255.0, 1));
}

std::shared_ptr<gfx::Image> createColorIcon(const gfx::Color& color) {
  const double s = ui::mainScreen().scale;
  const int side = std::max(1, static_cast<int>(std::lround(30 * s)));
  auto context = gfx::BitmapContext::create(side, side, gfx::PixelLayout::RGBAPremultiplied);
  if (!context) return nullptr;
  // Copy writes the colour's own alpha into the cleared bitmap instead of blending it; Normal is
  // set again before the rim, which is drawn over the disc's edge.
  context->setBlendMode(gfx::BlendMode::Copy);
  context->clearRect(gfx::makeRect(0, 0, side, side));
  // In pixels, not points. At scale 2 the side is 60 and the circle 56 across; the 2-pixel stroke
  // is centred on its edge, so it reaches to 1 pixel from the border and is not cut off.
  const gfx::Rect circle = gfx::makeRect(2, 2, side - 4, side - 4);
  context->setFillColor(color);
  context->fillEllipseInRect(circle);
  context->setBlendMode(gfx::BlendMode::Normal);
  context->setStrokeColor(gfx::Color::white(1));
  context->setLineWidth(2);
  context->strokeEllipseInRect(circle);
  return context->takeImage(s);
}

std::shared_ptr<ui::View> makePanelLabel(gfx::Point origin, const std::string& text) {
  // The row starts 10 above the label, so an origin.y of 30 gives a row at 20. The label width is
  // 65 - 5 = 60 whatever origin.x is.
  const PXSliderRowLayout layout{.y = origin.y - 10, .labelWidth = kPanelSliderX - 5, .labelX = origin.x};
  return controls::makePhotoLabel(layout.labelRoom(), text);
}
