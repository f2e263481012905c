#pragma once
// PXSlider: the value slider of the tool panels and the camera's manual
// controls.
//
// Continuous mode: the value runs linearly from the minimum to the maximum
// along the track (t / 2 to w - t / 2 for a thumb t wide in a slider w wide).
// A default, once set, is marked on the track and holds the thumb for 15
// points when a drag crosses it. Values-array mode (once a values array is
// given): the entries stand evenly along the track, and a drag runs linearly
// between neighbours or snaps to the nearer of two discrete entries.
//
// A label above the thumb shows the value on the display range, or a text the
// owner supplies. The slider sends touch down when a drag begins on the thumb,
// value changed on each move of it and touch up inside when it ends (wherever
// the finger is); owners listen for PXSliderActionEvents.
//
// A range of zero width, a values array of fewer than two entries or a track
// no wider than the thumb leave the thumb where it stands instead of dividing
// by zero. Main thread only; made with initWithFrame.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/image.h"
#include "platform/ui/control.h"

namespace ui {
class Label;
}

enum PXSliderValueMarker : int {
  kPXSliderNormalValue = 0,
  kPXSliderDiscreteValue = 1,
};

struct PXSliderValueEntry {
  float number = 0;
  PXSliderValueMarker marker = kPXSliderNormalValue;
};

inline constexpr ui::ControlEvents PXSliderActionEvents =
    ui::ControlEvent::ValueChanged | ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside;

class PXSlider : public ui::Control {
  struct Key {
    explicit Key() = default;
  };

 public:
  static std::shared_ptr<PXSlider> initWithFrame(const gfx::Rect& frame);
  PXSlider(Key, const gfx::Rect& frame);
  ~PXSlider() override;

  // ---- Geometry
  double getThumbXPos() const;
  double getTrackDistanceFromDeltaValue(double deltaValue) const;
  double getTrackPositionFromValue(double value) const;
  double getDeltaValueFromTrackDistance(double distance) const;
  double getValueFromTrackPosition(double position) const;
  gfx::Rect getThumbInteractionRect() const;

  // ---- Range, default, value
  double minimumValue() const { return minimumValue_; }
  void setMinimumValue(double value);
  double maximumValue() const { return maximumValue_; }
  void setMaximumValue(double value);
  double defaultValue() const { return defaultValue_; }
  void setDefaultValue(double value);
  // Values-array mode from now on. The smallest and largest numbers become
  // the minimum and maximum where those were not set yet.
  void setValuesArray(std::vector<PXSliderValueEntry> values);
  bool hasValuesArray() const { return hasValuesArray_; }

  double value() const { return value_; }
  // Stored as it is (no clamping, no event); the label follows.
  void setValue(double value);
  void setValue_animated(float value, bool animated);

  // ---- The label
  bool displayText() const { return displayText_; }
  void setDisplayText(bool display);
  bool manualSetDisplayText() const { return manualSetDisplayText_; }
  void setManualSetDisplayText(bool manual);
  void setDisplayTextString(const std::string& text);
  bool displayAsFloat() const { return displayAsFloat_; }
  void setDisplayAsFloat(bool asFloat) { displayAsFloat_ = asFloat; }
  double displayMinimumValue() const { return displayMinimumValue_; }
  void setDisplayMinimumValue(double value) { displayMinimumValue_ = value; }
  double displayMaximumValue() const { return displayMaximumValue_; }
  void setDisplayMaximumValue(double value) { displayMaximumValue_ = value; }
  // The supplier of the label text: used while both the target lives and an
  // action is set.
  void setDisplayTextTarget(std::weak_ptr<const void> target) { displayTextTarget_ = std::move(target); }
  void setDisplayTextAction(std::function<std::string(PXSlider&)> action) { displayTextAction_ = std::move(action); }
  // Fits and places the label, and sets its text unless the owner does.
  void updateLabelAction(ui::Control& sender);
  std::shared_ptr<ui::Label> label() const { return label_; }

  // ---- Look
  const std::shared_ptr<gfx::Image>& thumbImage() const { return thumbImage_; }
  // The touch target becomes a square of the slider's height.
  void setThumbImage(std::shared_ptr<gfx::Image> image);
  const std::shared_ptr<gfx::Image>& trackImage() const { return trackImage_; }
  void setTrackImage(std::shared_ptr<gfx::Image> image) { trackImage_ = std::move(image); }
  gfx::Color trackColor() const { return trackColor_; }
  void setTrackColor(const gfx::Color& color) { trackColor_ = color; }
  gfx::Color highlightTrackColor() const { return highlightTrackColor_; }
  void setHighlightTrackColor(const gfx::Color& color) { highlightTrackColor_ = color; }
  gfx::Color discretePointColor() const { return discretePointColor_; }
  void setDiscretePointColor(const gfx::Color& color) { discretePointColor_ = color; }
  gfx::Color normalPointColor() const { return normalPointColor_; }
  void setNormalPointColor(const gfx::Color& color) { normalPointColor_ = color; }

  // Half transparent while disabled.
  void setEnabled(bool enabled) override;

  // ---- Dragging
  void updateValuesArrayThumbPos(gfx::Point point);
  void updateNormalThumbPos(gfx::Point point);
  void updateThumbPos(gfx::Point point);

  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

  void drawValuesArraySlider(gfx::BitmapContext& context);
  void drawNormalSlider(gfx::BitmapContext& context);
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override;

 private:
  void setUp();
  double thumbWidth() const;
  // w - t, never below 0.
  double trackSpan() const;
  size_t entryCount() const { return valuesArray_.size(); }

  bool minimumValueSetted_ = false;
  bool maximumValueSetted_ = false;
  bool defaultValueSetted_ = false;
  bool hasValuesArray_ = false;
  std::vector<PXSliderValueEntry> valuesArray_;
  gfx::Size thumbInteractionSize_;
  bool touchInThumb_ = false;
  bool thumbBeAttracted_ = false;
  bool referencePositionIsAttractPoint_ = false;
  double referencePosition_ = 0;
  double referenceValue_ = 0;
  double lastValue_ = 0;
  std::shared_ptr<ui::Label> label_;
  bool displayText_ = false;
  bool manualSetDisplayText_ = false;
  bool displayAsFloat_ = true;
  double minimumValue_ = 0;
  double maximumValue_ = 0;
  double defaultValue_ = 0;
  double value_ = 0;
  double displayMinimumValue_ = 0;
  double displayMaximumValue_ = 1;
  std::weak_ptr<const void> displayTextTarget_;
  std::function<std::string(PXSlider&)> displayTextAction_;
  std::shared_ptr<gfx::Image> thumbImage_;
  std::shared_ptr<gfx::Image> trackImage_;
  gfx::Color trackColor_ = gfx::Color::white(2.0 / 3);
  gfx::Color highlightTrackColor_ = gfx::Color::white(1);
  gfx::Color discretePointColor_ = gfx::Color::rgb(0.17255, 0.79608, 1.0);
  gfx::Color normalPointColor_ = gfx::Color::white(2.0 / 3);
};
