#pragma once
// Random bokeh settings: the bokeh panel's dice, and the random look's
// bokeh contribution with the older four-tab panel's fields. Every draw is
// randomIntInRange, in a fixed order, so a seeded run repeats.

#include <cstdint>
#include <memory>

#include "editor/edit_stack_services.h"

class PXBokeh2Filter;
class PXImageWrapper;

// The dice of the bokeh panel: shape, placement, size, rotation, band width,
// count, brightness, distortion, aberration, blend mode, saturation, glows
// and both colour lists, straight into the filter.
void shuffleBokeh2Parameters(PXBokeh2Filter& filter);

// The four-tab panel's settings, which its controls show and its dice and
// the random look draw into.
struct PXBokehPanelFields {
  double rangeValue = 0.35;
  long blendModeCurrentSelectedIndex = 1;
  int countValue = 100;
  double sizeValue = 77;  // pixels on the 640-pixel reference
  double brightnessValue = 1;
  double saturationValue = 1;
  double rotationValue = 30;  // degrees
  double distortionValue = 0.6;
  double glowSizeValue = 0.8;
  double glowBrightnessValue = 0.2;
  double backgroundDarkenValue = 0.2;
  double backgroundBrightnessValue = 1;
  int blurModeSegmentSelectIndex = 0;
  double backgroundBlurValue = 20;

  // Every field into the filter (shape, placement, colours and aberration
  // aside).
  void applyTo(PXBokeh2Filter& filter) const;
  // Reads every field back from the filter.
  void readFrom(const PXBokeh2Filter& filter);
  // The random look's draws: the fields and the filter both take them; no
  // aberration is drawn.
  void shuffleParameters(PXBokeh2Filter& filter);
};

// A new working filter of the four-tab panel: its fields, shape 1,
// placement 0, light colours [11], glow colours [9], aberration 0.
void setBokehPanelStartValues(PXBokeh2Filter& filter, const PXBokehPanelFields& fields);

// The random look's bokeh: in 6 of 11 draws, random settings drawn into the
// image and a clone of the filter (its lights frozen) staged as the step.
// Made and dropped on the render queue; it holds no view.
class PXBokehShuffleProvider : public PXShuffleProvider {
 public:
  PXBokehShuffleProvider();
  ~PXBokehShuffleProvider() override;
  void shuffle(PXImageWrapper& image) override;

 private:
  PXBokehPanelFields fields_;
  std::shared_ptr<PXBokeh2Filter> bokehFilter_;
};
