/*
 * Builds sliders from a table of parameter rows and compares them with numbers worked out by hand.
 * RowsFilter declares kRows, and makeSlider takes that filter and a row's key, so the tests go
 * through the same lookup by name that reports an unknown key. The later tests leave the widget
 * aside: they ask a row for its stored-to-slider mapping, hold recorded values to the row's bounds
 * and measure the frames of a slider row. Nothing is kept between tests, as a test that needs a
 * filter makes its own.
 */
#include "controls/parameter_slider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "controls/slider.h"
#include "engine/filter.h"
#include "platform/foundation/log.h"
#include "platform/ui/screen.h"
#include "tests/controls/controls_test_util.h"

namespace parameter_slider_test {

// One row of each slider form: the whole stored range, a narrower thumb
// range (the lens blur's aperture), a width fraction shown in reference
// pixels, a slider that runs against its value, and a whole number whose
// slider reaches half of what it may hold.
constexpr PXParameterRow kRows[] = {
    {.internalName = "plain", .displayName = "Plain", .defaultValue = 1, .minValue = 0, .maxValue = 2,
     .minDisplayValue = -100, .maxDisplayValue = 100},
    {.internalName = "narrow", .displayName = "Aperture", .defaultValue = 0.8, .minValue = 0, .maxValue = 64,
     .minDisplayValue = 1, .maxDisplayValue = 100, .minSliderValue = 0, .maxSliderValue = 1},
    {.internalName = "fraction", .defaultValue = 6.0 / 640, .minValue = 0, .maxValue = 1, .minDisplayValue = 1,
     .maxDisplayValue = 10, .shownForm = PXShownForm::Decimal, .sliderPerStored = 640, .minSliderValue = 4,
     .maxSliderValue = 13},
    {.internalName = "against", .defaultValue = 4.5, .minValue = 2, .maxValue = 7, .minDisplayValue = 1,
     .maxDisplayValue = 10, .sliderPerStored = -1, .sliderAtStoredZero = 22},
    {.internalName = "lights", .defaultValue = 100, .minValue = 0, .maxValue = 1000, .minDisplayValue = 0,
     .maxDisplayValue = 500, .minSliderValue = 0, .maxSliderValue = 500, .type = PXFilterParameterValueTypeInt},
    pxStringParameter("style", {}),
};

// The class name is part of the log line that the test of missing keys counts, so renaming the
// class changes that expectation too.
class RowsFilter : public PXFilter {
  PX_FILTER_CLASS(RowsFilter)

 public:
  RowsFilter() { declareParameters(kRows); }
};

using ParameterSliderTest = controlstest::ControlsTest;

TEST_F(ParameterSliderTest, TheRowGivesRangeDefaultAndShownValuesInSliderUnits) {
  struct Case {
    const char* key;
    double minimum, maximum, value, displayMinimum, displayMaximum;
    bool asFloat;
  };
  const Case cases[] = {
      {"plain", 0, 2, 1, -100, 100, false},
      // The thumb covers 0 to 1 of the 0 to 64 the filter accepts.
      {"narrow", 0, 1, 0.8, 1, 100, false},
      {"fraction", 4, 13, 6, 1, 10, true},
      // 22 - 7 to 22 - 2.
      {"against", 15, 20, 17.5, 1, 10, false},
      {"lights", 0, 500, 100, 0, 500, false},
  };
  RowsFilter filter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto slider = makeSlider(filter, c.key, gfx::makeRect(65, 0, 200, 40));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimumValue(), c.minimum);
    EXPECT_EQ(slider->maximumValue(), c.maximum);
    EXPECT_EQ(slider->value(), c.value);
    // A fresh filter holds its row's default, so one expected number serves for both. For
    // "fraction" the stored 6/640 times 640 gives 6; for "against" 22 - 4.5 gives 17.5.
    EXPECT_EQ(slider->defaultValue(), c.value);
    EXPECT_EQ(slider->displayMinimumValue(), c.displayMinimum);
    EXPECT_EQ(slider->displayMaximumValue(), c.displayMaximum);
    EXPECT_EQ(slider->displayAsFloat(), c.asFloat);
  }
}

TEST_F(ParameterSliderTest, TheStatedMappingRoundTripsExactly) {
  RowsFilter filter;
  const auto fraction = *filter.parameterRow("fraction");
  const auto against = *filter.parameterRow("against");
  // Compared without tolerance: dividing by 640 and multiplying again has to give back the very
  // same double, 7.5 included.
  for (const double v : {4.0, 6.0, 7.5, 13.0}) EXPECT_EQ(fraction.sliderFromStored(fraction.storedFromSlider(v)), v);
  EXPECT_EQ(fraction.storedFromSlider(6), 6.0 / 640);
  EXPECT_EQ(against.storedFromSlider(17.5), 22 - 17.5);
  EXPECT_EQ(against.sliderFromStored(2), 20);
}

TEST_F(ParameterSliderTest, AKeyWithoutANumberRowMakesNoSlider) {
  RowsFilter filter;
  fnd::LogCapture log;
  EXPECT_EQ(makeSlider(filter, "missing", gfx::makeRect(0, 0, 100, 40)), nullptr);
  EXPECT_EQ(makeSlider(filter, "style", gfx::makeRect(0, 0, 100, 40)), nullptr);
  EXPECT_EQ(log.countContaining("makeSlider: RowsFilter declares no number"), 2u);
}

TEST_F(ParameterSliderTest, ARecordedValueIsHeldToTheStoredBounds) {
  const PXParameterRow& narrow = kRows[1];
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Beyond the slider's end but inside the bounds: kept as recorded.
  EXPECT_EQ(sliderValueFromRecord(narrow, 30.0), 30.0);
  // Clamped to the stored maximum of 64, not to the slider's end at 1. A missing record or a NaN,
  // which no comparison can place in a range, falls back to the default 0.8.
  EXPECT_EQ(sliderValueFromRecord(narrow, 100.0), 64.0);
  EXPECT_EQ(sliderValueFromRecord(narrow, -1.0), 0.0);
  EXPECT_EQ(sliderValueFromRecord(narrow, kNaN), 0.8);
  EXPECT_EQ(sliderValueFromRecord(narrow, std::nullopt), 0.8);
}

TEST_F(ParameterSliderTest, TheLabelRoomEndsShortOfTheSlider) {
  const double width = ui::mainScreen().size.width;
  const PXSliderRowLayout row{.y = 50, .labelWidth = 100};
  EXPECT_EQ(row.sliderFrame(), gfx::makeRect(105, 50, width - 115, 40));
  // The room runs from 5 to 103, two points short of the slider's left edge at 105, and its 20
  // points sit in the middle of the 40-point row: 50 + 10 = 60.
  EXPECT_EQ(row.labelRoom(), gfx::makeRect(5, 60, 98, 20));
  const PXSliderRowLayout inset{.y = 10, .labelX = 15};
  EXPECT_EQ(inset.labelRoom(), gfx::makeRect(15, 20, 48, 20));
}

}  // namespace
