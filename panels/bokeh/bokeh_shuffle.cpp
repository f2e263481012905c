/*
 * Draws random bokeh settings and moves a set of panel fields into and out of a bokeh filter. One
 * dice function fills the filter directly; the other draws its numbers into PXBokehPanelFields and
 * then applies them, so fields and filter agree. The shuffle provider keeps one set of fields and
 * one filter, gives the filter its start values, and on a shuffle processes the image before it
 * hands over a clone of the filter.
 */
#include "panels/bokeh/bokeh_shuffle.h"

#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/image_wrapper.h"
#include "filters/effect/bokeh.h"

namespace {

// Hearts and pentagrams get narrower draws in both dice: a size of at least 31 instead of 5, and
// at most 30 degrees of rotation instead of 60.
bool isWideShape(int32_t shape) { return shape == PXBokehShapeTypeHeart || shape == PXBokehShapeTypePentagram; }

// Each swatch joins a list when its draw of 0 to 16 is at most `upTo`.
void drawColors(PXBokeh2Filter& filter) {
  filter.removeAllColors();
  // The draw has 17 outcomes, so a light colour joins in 5 of 17 cases and a glow colour in 2 of
  // 17. Either list can stay empty.
  for (int32_t i = 0; i < PXBokeh2Filter::kPaletteSize; ++i) {
    if (randomIntInRange(0, 16) <= 4) filter.addColor(i);
  }
  filter.removeAllGlowColors();
  for (int32_t i = 0; i < PXBokeh2Filter::kPaletteSize; ++i) {
    if (randomIntInRange(0, 16) <= 1) filter.addGlowColor(i);
  }
}

}  // namespace

// Shape and placement go into the filter first, because the size, rotation and band width draws
// depend on them. Moving a draw would change what a given seed yields.
void shuffleBokeh2Parameters(PXBokeh2Filter& filter) {
  filter.setShapeType(randomIntInRange(0, 5));
  filter.setDistributionType(randomIntInRange(0, 5));
  const bool wide = isWideShape(filter.shapeType());
  const int32_t size = wide ? randomIntInRange(31, 122) : randomIntInRange(5, 122);
  const int32_t rotation = wide ? randomIntInRange(0, 30) : randomIntInRange(0, 60);
  // Uniform placement takes a band width of 0 without a draw, so the draws after it come one place
  // earlier in the random sequence.
  const double range =
      filter.distributionType() == PXBokehDistributionTypeUniform ? 0 : randomIntInRange(20, 50) / 100.0;
  const int32_t count = randomIntInRange(15, 100);
  const double brightness = randomIntInRange(50, 100) / 100.0;
  const double distortion = randomIntInRange(0, 300) / 100.0;
  const double dispersion = randomIntInRange(0, 100) / 100.0;
  const int32_t blendMode = randomIntInRange(0, 1);
  const double saturation = randomIntInRange(50, 150) / 100.0;
  const double glowSize = randomIntInRange(1, 100) / 100.0;
  const double glowBrightness = randomIntInRange(0, 20) / 100.0;
  filter.setCount(count);
  filter.setSizeRatio(size / 640.0);
  filter.setBrightness(brightness);
  filter.setRotation(rotation);
  filter.setDistortion(distortion);
  filter.setDispersion(dispersion);
  filter.setRange(range);
  filter.setSaturation(saturation);
  filter.setBlendMode(blendMode);
  filter.setGlowSizeRatio(glowSize);
  filter.setGlowBrightness(glowBrightness);
  drawColors(filter);
}

// Pixels become ratios here: size 77 is stored as 77 / 640 = 0.1203 and background blur 20 as 20 /
// 320 = 0.0625. readFrom multiplies by the same numbers, so the two must change together.
void PXBokehPanelFields::applyTo(PXBokeh2Filter& filter) const {
  filter.setCount(countValue);
  filter.setSizeRatio(sizeValue / 640);
  filter.setBrightness(brightnessValue);
  filter.setRotation(rotationValue);
  filter.setDistortion(distortionValue);
  filter.setRange(rangeValue);
  filter.setSaturation(saturationValue);
  filter.setBlendMode(static_cast<int32_t>(blendModeCurrentSelectedIndex));
  filter.setGlowSizeRatio(glowSizeValue);
  filter.setGlowBrightness(glowBrightnessValue);
  filter.setBackgroundDarken(backgroundDarkenValue);
  filter.setBackgroundBrightness(backgroundBrightnessValue);
  filter.setBlurMode(blurModeSegmentSelectIndex);
  filter.setBackgroundBlur(backgroundBlurValue / 320);
}

void PXBokehPanelFields::readFrom(const PXBokeh2Filter& filter) {
  const PXBokeh2Filter::Settings s = filter.settings();
  rangeValue = s.range;
  blendModeCurrentSelectedIndex = s.blendMode;
  countValue = s.count;
  sizeValue = s.sizeRatio * 640;
  brightnessValue = s.brightness;
  saturationValue = s.saturation;
  rotationValue = s.rotation;
  distortionValue = s.distortion;
  glowSizeValue = s.glowSizeRatio;
  glowBrightnessValue = s.glowBrightness;
  backgroundDarkenValue = s.backgroundDarken;
  backgroundBrightnessValue = s.backgroundBrightness;
  blurModeSegmentSelectIndex = s.blurMode;
  backgroundBlurValue = s.backgroundBlur * 320;
}

// Shape and placement have no field, so they are set on the filter at once and read back to choose
// the ranges below.
void PXBokehPanelFields::shuffleParameters(PXBokeh2Filter& filter) {
  filter.setShapeType(randomIntInRange(0, 5));
  filter.setDistributionType(randomIntInRange(0, 5));
  if (isWideShape(filter.shapeType())) {
    sizeValue = randomIntInRange(31, 122);
    rotationValue = randomIntInRange(0, 30);
  } else {
    sizeValue = randomIntInRange(5, 122);
    rotationValue = randomIntInRange(0, 60);
  }
  rangeValue = filter.distributionType() == PXBokehDistributionTypeUniform ? 0 : randomIntInRange(20, 50) / 100.0;
  countValue = randomIntInRange(15, 100);
  brightnessValue = randomIntInRange(50, 100) / 100.0;
  distortionValue = randomIntInRange(0, 300) / 100.0;
  blendModeCurrentSelectedIndex = randomIntInRange(0, 1);
  saturationValue = randomIntInRange(50, 150) / 100.0;
  glowSizeValue = randomIntInRange(1, 100) / 100.0;
  glowBrightnessValue = randomIntInRange(0, 20) / 100.0;
  backgroundDarkenValue = randomIntInRange(0, 50) / 100.0;
  backgroundBrightnessValue = randomIntInRange(80, 100) / 100.0;
  blurModeSegmentSelectIndex = randomIntInRange(0, 1);
  // The range follows the blur mode drawn just above: 10 to 40 for mode 0, otherwise 0 to 20.
  backgroundBlurValue = blurModeSegmentSelectIndex == 0 ? randomIntInRange(10, 40) : randomIntInRange(0, 20);
  applyTo(filter);
  drawColors(filter);
}

void setBokehPanelStartValues(PXBokeh2Filter& filter, const PXBokehPanelFields& fields) {
  fields.applyTo(filter);
  filter.setShapeType(PXBokehShapeTypeHeart);
  filter.setDistributionType(PXBokehDistributionTypeRing);
  filter.removeAllColors();
  filter.addColor(11);
  filter.removeAllGlowColors();
  filter.addGlowColor(9);
}

PXBokehShuffleProvider::PXBokehShuffleProvider() : bokehFilter_(std::make_shared<PXBokeh2Filter>()) {
  setBokehPanelStartValues(*bokehFilter_, fields_);
}

PXBokehShuffleProvider::~PXBokehShuffleProvider() = default;

void PXBokehShuffleProvider::shuffle(PXImageWrapper& image) {
  // Draws of 0 to 4 end here, in 5 of 11 cases: the image stays as it is and no filter is staged.
  if (randomIntInRange(0, 10) <= 4) return;
  fields_.shuffleParameters(*bokehFilter_);
  bokehFilter_->processGuarded(image);
  // The clone carries the lights just drawn, so every later render of the
  // step draws these very lights.
  PXFilterManager::sharedSingleton().addShuffleFilter(bokehFilter_->clone());
}
