#pragma once
// What the straighten and perspective panels share: one angle slider whose
// value turns the preview view as it moves, a reset back to 0, and the angle
// stored in the tool's slot taken up when the panel shows.
//
// Main thread only, with the UI GL context current.

#include <memory>
#include <optional>
#include <string_view>

#include "controls/parameter_slider.h"
#include "controls/slider.h"
#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "panels/geometry/geometry_panel.h"
#include "platform/ui/view.h"

namespace ui {
class Control;
}

// PreviewView has setRotationRadians.
template <class PreviewView>
class PXAngleSliderPanelViewController : public PXGeometryPanelViewController {
 public:
  explicit PXAngleSliderPanelViewController(PXGeometrySlot slot) : PXGeometryPanelViewController(slot) {}

  void loadView() override;
  void resetAction() override;
  void sliderValueChangedAction(ui::Control& sender);

  double rotationRadians() const { return rotationRadians_; }
  const std::shared_ptr<PXSlider>& slider() const { return slider_; }

 protected:
  std::shared_ptr<PreviewView> anglePreviewView() { return geometryPreviewView<PreviewView>(); }
  // The slot's stored angle, when it holds a step, into the slider and
  // `preview`.
  void takeStoredAngle(const std::shared_ptr<PreviewView>& preview);

  double rotationRadians_ = 0;
  std::shared_ptr<PXSlider> slider_;
};

// A stored angle read back through the stored filter's row: a missing or
// non-finite angle is the row's default, and any other is held to its range.
inline double storedTurnAngle(const PXFilter& filter) {
  constexpr std::string_view kAngle = "rotationRadians";
  const std::optional<PXParameterRow> row = filter.parameterRow(kAngle);
  if (!row) return 0;
  const PXFilterParameterValueContainer& settings = *filter.parameterValueContainer();
  std::optional<double> recorded;
  if (settings.valueForParameter(kAngle)) recorded = settings.getFloatValueForParameter(kAngle);
  return sliderValueFromRecord(*row, recorded);
}

template <class PreviewView>
inline void PXAngleSliderPanelViewController<PreviewView>::loadView() {
  slider_ = makeGeometryAngleSlider();
  if (!slider_) {
    setView(std::make_shared<ui::View>(gfx::Rect{}));
    return;
  }
  slider_->addTarget(std::static_pointer_cast<PXAngleSliderPanelViewController>(shared_from_this()),
                     &PXAngleSliderPanelViewController::sliderValueChangedAction, PXSliderActionEvents);
  setView(slider_);
}

template <class PreviewView>
inline void PXAngleSliderPanelViewController<PreviewView>::sliderValueChangedAction(ui::Control&) {
  rotationRadians_ = slider_->value();
  if (const auto preview = anglePreviewView()) preview->setRotationRadians(rotationRadians_);
}

template <class PreviewView>
inline void PXAngleSliderPanelViewController<PreviewView>::resetAction() {
  if (isConfirming()) return;
  rotationRadians_ = 0;
  if (slider_) slider_->setValue(0);
  if (const auto preview = anglePreviewView()) preview->setRotationRadians(0);
}

template <class PreviewView>
inline void PXAngleSliderPanelViewController<PreviewView>::takeStoredAngle(
    const std::shared_ptr<PreviewView>& preview) {
  if (const auto stored = geometrySlotFilter(slot())) {
    rotationRadians_ = storedTurnAngle(*stored);
    if (preview) preview->setRotationRadians(rotationRadians_);
    if (slider_) slider_->setValue(rotationRadians_);
  }
}
