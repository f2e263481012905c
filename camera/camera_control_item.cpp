/*
 * Keeps a bar item's subviews in step with its stored numbers, and paces the redrawing of the live
 * picture. The item's setters store a value first and pass it on only if the value bar exists, so
 * a bar made later by setType can be filled from the stored numbers. The preview holds a display
 * link while it runs: ticks count framesToRefresh_ down, refresh() draws and times the drawing,
 * and framesPerRefresh turns that time into the next count.
 */
#include "camera/camera_control_item.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "controls/expandable_group.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/display_link.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"

namespace {
constexpr double kBottomBand = 14;  // the text or value bar under the icon
}

void PXCameraControlItem::transformTo(const gfx::AffineTransform& transform) {
  // Does nothing before the first setIcon, and the transform is not kept for an icon made later.
  if (iconView_) iconView_->setTransform(transform);
}

void PXCameraControlItem::setIcon(std::shared_ptr<gfx::Image> image) {
  if (!iconView_) {
    iconView_ = std::make_shared<ui::ImageView>(image);
    addSubview(iconView_);
  } else {
    iconView_->setImage(image);
  }
  const gfx::Size size = image ? image->size() : gfx::Size{0, 0};
  // The frame of a turned icon is set through its untransformed box.
  const gfx::AffineTransform turned = iconView_->transform();
  iconView_->setTransform(gfx::AffineTransform::identity());
  iconView_->setFrame(gfx::makeRect((bounds().width() - size.width) / 2, 3, size.width, size.height));
  iconView_->setTransform(turned);
}

void PXCameraControlItem::setType(int type) {
  type_ = type;
  const gfx::Rect band = gfx::makeRect(0, bounds().height() - kBottomBand, bounds().width(), kBottomBand);
  if (type == kTypeValue) {
    if (!valueLayer_) {
      valueLayer_ = std::make_shared<PXValueLayer>(band);
      valueLayer_->setContentScaleFactor(ui::mainScreen().scale);
      valueLayer_->setMinValue(minValue_);
      valueLayer_->setMaxValue(maxValue_);
      valueLayer_->setValue(value_);
      valueLayer_->setUserInteractionEnabled(false);
      addSubview(valueLayer_);
    }
  } else if (type == kTypeText) {
    auto label = std::make_shared<ui::Label>(band);
    label->setFont(ui::Font::named("AvenirNextCondensed-Regular", 11));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(gfx::Color::white(1));
    label->setBackgroundColor(gfx::Color::clear());
    label->setUserInteractionEnabled(false);
    textLabel_ = label;
    addSubview(label);
  }
}

void PXCameraControlItem::setMinValue(double value) {
  minValue_ = value;
  if (valueLayer_) valueLayer_->setMinValue(value);
  valueUpdated();
}

void PXCameraControlItem::setMaxValue(double value) {
  maxValue_ = value;
  if (valueLayer_) valueLayer_->setMaxValue(value);
  valueUpdated();
}

void PXCameraControlItem::setValue(double value) {
  value_ = value;
  if (valueLayer_) valueLayer_->setValue(value);
  valueUpdated();
}

void PXCameraControlItem::valueUpdated() {
  if (valueLayer_) valueLayer_->setNeedsDisplay();
}

// ---- PXCameraPreviewView

PXCameraPreviewView::PXCameraPreviewView(const gfx::Rect& frame)
    : ui::View(frame), preview_(capture::Preview::create()) {
  setBackgroundColor(gfx::Color::white(0));
}

PXCameraPreviewView::~PXCameraPreviewView() {
  if (link_) link_->invalidate();
}

void PXCameraPreviewView::setRunning(bool running) {
  // Past this test a stop always finds a link to invalidate.
  if (running == isRunning()) return;
  if (!running) {
    link_->invalidate();
    link_.reset();
    return;
  }
  // The block holds the view weakly: a shared pointer would close a ring of view, link and block,
  // and the destructor would never run. The view itself must be owned by a shared_ptr for
  // shared_from_this().
  std::weak_ptr<PXCameraPreviewView> weak = std::static_pointer_cast<PXCameraPreviewView>(shared_from_this());
  link_ = ui::DisplayLink::create([weak](ui::DisplayLink&) {
    auto self = weak.lock();
    // While a blink lasts every tick draws, so the fade does not wait for the count.
    if (self && (--self->framesToRefresh_ <= 0 || self->blinkStart_ >= 0)) self->refresh();
  });
  refresh();
}

int PXCameraPreviewView::framesPerRefresh(double refreshSeconds) {
  constexpr double kShareOfMainThread = 1.0 / 3;
  const double frames = refreshSeconds / kShareOfMainThread * ui::DisplayLink::kFramesPerSecond;
  // At 60 display frames a second, a drawing of 0.02 s gives 0.02 * 3 * 60 = 3.6, so 4 frames. The
  // result stays between 2 and 60.
  return frames > 2 ? int(std::min(std::ceil(frames), 60.0)) : 2;
}

void PXCameraPreviewView::blink(double seconds) {
  blinkStart_ = dispatch::clock()->nowSeconds();
  blinkLength_ = seconds;
  preview_->setOpacity(0);
  // Shows the black picture at once. Later refreshes bring it back, so the fade needs the display
  // link running.
  refresh();
}

void PXCameraPreviewView::refresh() {
  const auto start = std::chrono::steady_clock::now();
  drawPicture();
  framesToRefresh_ = framesPerRefresh(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

void PXCameraPreviewView::drawPicture() {
  if (blinkStart_ >= 0) {
    // A length of 0 or less counts as already over, which also avoids dividing by zero. Halfway
    // through the blink the opacity is 0.5. This stands before the size test below, so a blink
    // ends even in an empty view.
    const double t = blinkLength_ > 0 ? (dispatch::clock()->nowSeconds() - blinkStart_) / blinkLength_ : 1;
    preview_->setOpacity(static_cast<float>(std::clamp(t, 0.0, 1.0)));
    if (t >= 1) blinkStart_ = -1;
  }
  const double scale = contentScaleFactor();
  const int width = static_cast<int>(bounds().width() * scale + 0.5);
  const int height = static_cast<int>(bounds().height() * scale + 0.5);
  if (width <= 0 || height <= 0) return;
  pixels_.resize(size_t(width) * height * 4);
  // A failed draw leaves the last picture on the view.
  if (!preview_->draw(pixels_.data(), size_t(width) * 4, width, height)) return;
  setContents(gfx::Image::createFromPixels(pixels_.data(), size_t(width) * 4, width, height,
                                           gfx::PixelLayout::RGBAPremultiplied, scale));
}

void PXCameraPreviewView::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
  // The delegate is held weakly; once it is gone, touches are dropped.
  if (auto d = delegate()) d->touchesBegan(touches, event);
}
void PXCameraPreviewView::touchesMoved(const ui::TouchSet& touches, const ui::Event& event) {
  if (auto d = delegate()) d->touchesMoved(touches, event);
}
void PXCameraPreviewView::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
  if (auto d = delegate()) d->touchesEnded(touches, event);
}
void PXCameraPreviewView::touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) {
  if (auto d = delegate()) d->touchesCancelled(touches, event);
}
