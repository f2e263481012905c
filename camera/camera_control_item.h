#pragma once
// The two small views of the camera screen: an item of its control bar (an
// icon above a short text or above a value bar) and the live picture, which
// hands every touch to its delegate.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/capture/capture.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/graphics/transform.h"
#include "platform/ui/control.h"
#include "platform/ui/view.h"

class PXValueLayer;
namespace ui {
class DisplayLink;
class ImageView;
class Label;
}  // namespace ui

class PXCameraControlItem : public ui::Control {
 public:
  static constexpr int kTypeText = 1;
  static constexpr int kTypeValue = 2;

  explicit PXCameraControlItem(const gfx::Rect& frame) : ui::Control(frame) {}

  // Turns the icon only; the text and the value bar stay level.
  void transformTo(const gfx::AffineTransform& transform);
  // Centred across the item, 3 points below its top, at the image's size.
  void setIcon(std::shared_ptr<gfx::Image> image);
  void setType(int type);
  void setMinValue(double value);
  void setMaxValue(double value);
  // Not clamped: the value bar shows what it is given.
  void setValue(double value);
  void valueUpdated();

  int type() const { return type_; }
  std::shared_ptr<ui::Label> textLabel() const { return textLabel_; }
  void setTextLabel(std::shared_ptr<ui::Label> label) { textLabel_ = std::move(label); }
  double minValue() const { return minValue_; }
  double maxValue() const { return maxValue_; }
  double value() const { return value_; }
  std::shared_ptr<ui::ImageView> iconView() const { return iconView_; }
  std::shared_ptr<PXValueLayer> valueLayer() const { return valueLayer_; }

 private:
  std::shared_ptr<ui::ImageView> iconView_;
  std::shared_ptr<PXValueLayer> valueLayer_;
  int type_ = 0;
  std::shared_ptr<ui::Label> textLabel_;
  double minValue_ = 0, maxValue_ = 0, value_ = 0;
};

class PXCameraPreviewViewDelegate {
 public:
  virtual ~PXCameraPreviewViewDelegate() = default;
  virtual void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) = 0;
  virtual void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) = 0;
  virtual void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) = 0;
  virtual void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) = 0;
};

// Shows the session's live picture, drawn afresh on the display link while
// running() is on, filling the view (aspect fill).
class PXCameraPreviewView : public ui::View {
 public:
  explicit PXCameraPreviewView(const gfx::Rect& frame);
  ~PXCameraPreviewView() override;

  std::shared_ptr<capture::Session> session() const { return preview_->session(); }
  void setSession(std::shared_ptr<capture::Session> session) { preview_->setSession(std::move(session)); }
  const std::shared_ptr<capture::Preview>& previewLayer() const { return preview_; }

  std::shared_ptr<PXCameraPreviewViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PXCameraPreviewViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // Starts or stops following the picture on the display link.
  void setRunning(bool running);
  bool isRunning() const { return link_ != nullptr; }
  // The shutter blink: the picture goes black and comes back over `seconds`.
  void blink(double seconds);

  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

  // Draws the picture now (the display link does this while running).
  void refresh();

  // Display frames from one refresh of the picture to the next, given what the
  // last one took: every other frame (the simulated picture moves slowly), and
  // fewer on a machine where drawing it takes long, so that the live picture
  // keeps at most a third of the main thread and touches are still served.
  static int framesPerRefresh(double refreshSeconds);

 private:
  void drawPicture();

  std::shared_ptr<capture::Preview> preview_;
  std::weak_ptr<PXCameraPreviewViewDelegate> delegate_;
  std::shared_ptr<ui::DisplayLink> link_;
  std::vector<uint8_t> pixels_;  // reused for every frame
  int framesToRefresh_ = 0;  // display frames until the next refresh
  double blinkStart_ = -1, blinkLength_ = 0;
};
