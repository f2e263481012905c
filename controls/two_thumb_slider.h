#pragma once
// PXTwoThumbSlider: splits a tone range into shadows, midtones and
// highlights with two thumbs. Each thumb has limits of its own, the two keep
// a minimum distance, a label above each thumb shows its value on the display
// range, and three zone labels under the track stay centred in their zones.
// Every move of a thumb is reported to the delegate.
//
// The thumbs move by the finger's movement since the previous touch event,
// so a thumb stopped by a limit follows again as soon as the finger turns.
// Limits and the interval apply when a thumb is set, and only once both
// thumbs have been given a first value.
//
// Main thread only; made with initWithFrame.

#include <memory>

#include "platform/graphics/image.h"
#include "platform/ui/control.h"

namespace ui {
class Label;
}

class PXTwoThumbSliderDelegate {
 public:
  virtual ~PXTwoThumbSliderDelegate() = default;
  virtual void thumb1ValueChanged(double value) = 0;
  virtual void thumb2ValueChanged(double value) = 0;
};

class PXTwoThumbSlider : public ui::Control {
  struct Key {
    explicit Key() = default;
  };

 public:
  static std::shared_ptr<PXTwoThumbSlider> initWithFrame(const gfx::Rect& frame);
  PXTwoThumbSlider(Key, const gfx::Rect& frame);
  ~PXTwoThumbSlider() override;

  // A ramp from black to white inside a half-point dark grey border, at the
  // main screen's scale; the hues are not used. Sides of 0 count as 1.
  static std::shared_ptr<gfx::Image> generateSliderTrackImage_endHue_width_height(double startHue, double endHue,
                                                                                  unsigned width, unsigned height);

  double thumb1Value() const { return thumb1Value_; }
  void setThumb1Value(double value);
  double thumb2Value() const { return thumb2Value_; }
  void setThumb2Value(double value);

  double getThumb1XPos() const;
  gfx::Rect getThumb1InteractionRect() const;
  double getThumb2XPos() const;
  gfx::Rect getThumb2InteractionRect() const;

  void updateThumbPos(gfx::Point point);
  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override;

  double minimumValue() const { return minimumValue_; }
  void setMinimumValue(double v) { minimumValue_ = v; }
  double maximumValue() const { return maximumValue_; }
  void setMaximumValue(double v) { maximumValue_ = v; }
  bool displayAsFloat() const { return displayAsFloat_; }
  void setDisplayAsFloat(bool asFloat) { displayAsFloat_ = asFloat; }
  double displayMinimumValue() const { return displayMinimumValue_; }
  void setDisplayMinimumValue(double v) { displayMinimumValue_ = v; }
  double displayMaximumValue() const { return displayMaximumValue_; }
  void setDisplayMaximumValue(double v) { displayMaximumValue_ = v; }
  double thumb1MinimumValue() const { return thumb1MinimumValue_; }
  void setThumb1MinimumValue(double v) { thumb1MinimumValue_ = v; }
  double thumb1MaximumValue() const { return thumb1MaximumValue_; }
  void setThumb1MaximumValue(double v) { thumb1MaximumValue_ = v; }
  double thumb2MinimumValue() const { return thumb2MinimumValue_; }
  void setThumb2MinimumValue(double v) { thumb2MinimumValue_ = v; }
  double thumb2MaximumValue() const { return thumb2MaximumValue_; }
  void setThumb2MaximumValue(double v) { thumb2MaximumValue_ = v; }
  double thumbMinimumInterval() const { return thumbMinimumInterval_; }
  void setThumbMinimumInterval(double v) { thumbMinimumInterval_ = v; }
  const std::shared_ptr<gfx::Image>& trackImage() const { return trackImage_; }
  void setTrackImage(std::shared_ptr<gfx::Image> image) { trackImage_ = std::move(image); }
  const std::shared_ptr<gfx::Image>& thumbImage() const { return thumbImage_; }
  void setThumbImage(std::shared_ptr<gfx::Image> image) { thumbImage_ = std::move(image); }
  std::shared_ptr<PXTwoThumbSliderDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PXTwoThumbSliderDelegate> delegate) { delegate_ = std::move(delegate); }

  std::shared_ptr<ui::Label> thumb1Label() const { return thumb1Label_; }
  std::shared_ptr<ui::Label> thumb2Label() const { return thumb2Label_; }
  std::shared_ptr<ui::Label> shadowsLabel() const { return shadowsLabel_; }
  std::shared_ptr<ui::Label> midtonesLabel() const { return midtonesLabel_; }
  std::shared_ptr<ui::Label> highlightsLabel() const { return highlightsLabel_; }

 private:
  void setUp();
  double thumbWidth() const;
  double xForValue(double value) const;
  std::string displayText(double value) const;
  void centre(ui::Label& label, double x) const;
  void tellDelegate();

  gfx::Size thumbInteractionSize_;
  bool touchInThumb1_ = false;
  bool touchInThumb2_ = false;
  gfx::Point lastTouchPoint_;
  std::shared_ptr<ui::Label> thumb1Label_, thumb2Label_;
  std::shared_ptr<ui::Label> shadowsLabel_, midtonesLabel_, highlightsLabel_;
  bool thumb1ValueUpdated_ = false;
  bool thumb2ValueUpdated_ = false;
  bool displayAsFloat_ = true;
  double minimumValue_ = 0, maximumValue_ = 1;
  double displayMinimumValue_ = 0, displayMaximumValue_ = 1;
  double thumb1MinimumValue_ = 0, thumb1MaximumValue_ = 1;
  double thumb2MinimumValue_ = 0, thumb2MaximumValue_ = 1;
  double thumbMinimumInterval_ = 0.1;
  double thumb1Value_ = 0.33333, thumb2Value_ = 0.33333;
  std::shared_ptr<gfx::Image> trackImage_;
  std::shared_ptr<gfx::Image> thumbImage_;
  std::weak_ptr<PXTwoThumbSliderDelegate> delegate_;
};
