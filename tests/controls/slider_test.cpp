/*
 * Drives a slider with simulated touches and checks its value, thumb position, label and events.
 * The fixture's makeSlider puts a slider with a 20-point thumb into the window and records its
 * events in events_; the tests then touch it at window positions made by at(). The thumb's centre
 * starts 10 points from the left edge and travels span points, so with a span of 200 and a range
 * of -100 to 100 one point is one value. Tests that build several sliders remove the old one
 * first, because they lie at the same place.
 */
#include "controls/slider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/ui/label.h"
#include "platform/ui/text.h"
#include "tests/controls/controls_test_util.h"

namespace slider_test {

using controlstest::solidImage;

constexpr double kTop = 100;  // the slider's y in the window

class SliderTest : public controlstest::ControlsTest {
 protected:
  // A slider whose track is `span` points long under a 20-point thumb.
  std::shared_ptr<PXSlider> makeSlider(double span, double minimum, double maximum) {
    auto slider = makeSlider(span);
    slider->setMinimumValue(minimum);
    slider->setMaximumValue(maximum);
    return slider;
  }
  // Without a range: a values array brings its own.
  std::shared_ptr<PXSlider> makeSlider(double span) {
    // The 20 extra points are half a thumb at either end, so that the centre's travel is exactly
    // span: 10 to 210 for 200.
    auto slider = PXSlider::initWithFrame(gfx::makeRect(0, kTop, span + 20, 40));
    slider->setThumbImage(solidImage(20, 20));
    slider->addAction([this](ui::Control&) { events_.push_back(ui::ControlEvent::TouchDown); },
                      ui::ControlEvent::TouchDown);
    slider->addAction([this](ui::Control&) { events_.push_back(ui::ControlEvent::ValueChanged); },
                      ui::ControlEvent::ValueChanged);
    slider->addAction([this](ui::Control&) { events_.push_back(ui::ControlEvent::TouchUpInside); },
                      ui::ControlEvent::TouchUpInside);
    window_->addSubview(slider);
    return slider;
  }
  static gfx::Point at(double x) { return {x, kTop + 20}; }

  std::vector<ui::ControlEvents> events_;
};

TEST_F(SliderTest, CrossingTheDefaultHoldsTheThumbForFifteenPoints) {
  auto slider = makeSlider(200, -100, 100);
  slider->setDefaultValue(0);
  slider->setValue(-50);
  const double thumb = slider->getThumbXPos();
  ASSERT_DOUBLE_EQ(thumb, 60);
  const double home = slider->getTrackPositionFromValue(0);  // 110

  down(at(thumb));
  struct Step {
    double x;
    double value;
  };
  // Right across the default, held there, released 15 points past it, then
  // following 15 points behind the finger; back left into the dead zone and
  // beyond it.
  const Step steps[] = {{thumb + 30, -20}, {home, 0},       {home + 10, 0}, {home + 15, 0},
                        {home + 25, 10},   {home + 10, 0},  {home - 15, 0}, {home - 20, -5}};
  for (const Step& step : steps) {
    move(at(step.x));
    EXPECT_NEAR(slider->value(), step.value, 1e-9) << "finger at " << step.x;
  }
  up(at(home - 20));
  EXPECT_NEAR(slider->value(), -5, 1e-9);
  EXPECT_EQ(events_.front(), ui::ControlEvent::TouchDown);
  EXPECT_EQ(events_.back(), ui::ControlEvent::TouchUpInside);
  // Eight moves and eight events, so the moves that leave the thumb held on the default report
  // too, while touch and release add none.
  EXPECT_EQ(std::count(events_.begin(), events_.end(), ui::ControlEvent::ValueChanged), 8);
}

TEST_F(SliderTest, ADragThatStartsAtTheDefaultLeavesItFreely) {
  auto slider = makeSlider(200, -100, 100);
  slider->setDefaultValue(0);
  slider->setValue(0);
  // The thumb already stands on the default, at 110, so no hold applies: five points of finger
  // give a value of 5 at once.
  down(at(110));
  move(at(115));
  EXPECT_NEAR(slider->value(), 5, 1e-9);
  up(at(115));
}

TEST_F(SliderTest, TapOnTheThumbChangesNothingAndDragOffItDoesNothing) {
  auto slider = makeSlider(200, 0, 1);
  slider->setValue(0.5);
  tap(at(110));
  EXPECT_EQ(events_, (std::vector<ui::ControlEvents>{ui::ControlEvent::TouchDown, ui::ControlEvent::TouchUpInside}));
  EXPECT_DOUBLE_EQ(slider->value(), 0.5);

  events_.clear();
  // The thumb's centre is at 110, so 160 misses it. Not even a TouchDown is sent, which is why the
  // list is empty rather than holding a press and a release.
  down(at(160));
  move(at(200));
  up(at(200));
  EXPECT_TRUE(events_.empty());
  EXPECT_DOUBLE_EQ(slider->value(), 0.5);

  // The same in the values-array mode.
  slider->setValuesArray({{0, kPXSliderNormalValue}, {1, kPXSliderNormalValue}});
  down(at(160));
  move(at(200));
  up(at(200));
  EXPECT_TRUE(events_.empty());
  EXPECT_DOUBLE_EQ(slider->value(), 0.5);
}

TEST_F(SliderTest, ReleaseAnywhereEndsWithTouchUpInsideAndTheValueClamps) {
  auto slider = makeSlider(200, 0, 1);
  slider->setValue(0.5);
  down(at(110));
  move(at(400));
  EXPECT_DOUBLE_EQ(slider->value(), 1);
  // Far below the slider, yet the release still counts as inside.
  up({400, kTop + 300});
  EXPECT_EQ(events_.back(), ui::ControlEvent::TouchUpInside);
  // A cancelled drag sends nothing more.
  events_.clear();
  // The drag left the value at 1, so the thumb now stands at 210.
  down(at(210));
  cancel(at(210));
  EXPECT_EQ(events_, std::vector<ui::ControlEvents>{ui::ControlEvent::TouchDown});
}

TEST_F(SliderTest, ValuesArraySnapsBetweenDiscreteEntries) {
  struct Case {
    PXSliderValueMarker marker;
    double x;
    double value;
  };
  const Case cases[] = {
      {kPXSliderDiscreteValue, 160, 2},  // halfway goes to the lower entry
      {kPXSliderDiscreteValue, 161, 4},
      {kPXSliderNormalValue, 160, 3},
      {kPXSliderDiscreteValue, -50, 1},
      {kPXSliderDiscreteValue, 900, 8},
  };
  for (const Case& c : cases) {
    auto slider = makeSlider(300);
    // Four entries share a span of 300, so they stand at 10, 110, 210 and 310 whatever their
    // values. At 160, halfway from 2 to 4, a normal marker gives 3 and a discrete one must choose.
    slider->setValuesArray({{1, c.marker}, {2, c.marker}, {4, c.marker}, {8, c.marker}});
    EXPECT_DOUBLE_EQ(slider->minimumValue(), 1);
    EXPECT_DOUBLE_EQ(slider->maximumValue(), 8);
    slider->setValue(1);
    down(at(10));
    move(at(c.x));
    EXPECT_DOUBLE_EQ(slider->value(), c.value) << c.x;
    up(at(c.x));
    slider->removeFromSuperview();
  }
}

TEST_F(SliderTest, ValuesArrayThumbStandsBetweenEntries) {
  auto slider = makeSlider(300);
  slider->setValuesArray({{1, kPXSliderDiscreteValue}, {2, kPXSliderDiscreteValue}, {4, kPXSliderDiscreteValue}});
  slider->setValue(3);  // halfway from the second entry to the third
  EXPECT_DOUBLE_EQ(slider->getThumbXPos(), 10 + 150 + 75);
  slider->setValue(0.5);  // below the first entry
  EXPECT_DOUBLE_EQ(slider->getThumbXPos(), 10);
  slider->setValue(9);
  // Beyond the last entry the thumb stops at the end, unlike the plain range, where it runs off
  // the track.
  EXPECT_DOUBLE_EQ(slider->getThumbXPos(), 310);
}

TEST_F(SliderTest, LabelShowsTheDisplayRangeAndFitsItsText) {
  auto slider = makeSlider(200, -1, 1);
  slider->setDisplayMinimumValue(0);
  slider->setDisplayMaximumValue(100);
  slider->setDisplayAsFloat(false);
  slider->setValue(0.005);
  EXPECT_EQ(slider->label()->text(), "50");  // 50.25
  slider->setValue(-1);
  EXPECT_EQ(slider->label()->text(), "0");
  EXPECT_DOUBLE_EQ(slider->label()->frame().width(), 40);
  // The least width is 40, and the label is centred on the thumb even when it then hangs over the
  // slider's left edge.
  EXPECT_DOUBLE_EQ(slider->label()->frame().minX(), 10 - 20);
  slider->setDisplayAsFloat(true);
  slider->setValue(0);
  EXPECT_EQ(slider->label()->text(), "50.00");

  // A long text widens the label to its width plus 5, centred on the thumb.
  slider->setManualSetDisplayText(true);
  slider->setDisplayTextString("A rather long value text");
  const double textWidth = ui::measureText("A rather long value text", slider->label()->font()).width;
  // The text has to be wider than 35, or its width plus 5 would not exceed the least width of 40
  // and the next check would show nothing.
  ASSERT_GT(textWidth, 35);
  EXPECT_DOUBLE_EQ(slider->label()->frame().width(), textWidth + 5);
  EXPECT_DOUBLE_EQ(slider->label()->frame().midX(), 110);

  // A supplier of the text wins while it lives.
  slider->setManualSetDisplayText(false);
  auto supplier = std::make_shared<int>(0);
  slider->setDisplayTextTarget(supplier);
  slider->setDisplayTextAction([](PXSlider& s) { return "v=" + std::to_string(int(s.value())); });
  slider->setValue(1);
  EXPECT_EQ(slider->label()->text(), "v=1");
  // The slider does not keep the target alive: once it is gone the text comes from the display
  // range again, 1 in -1 to 1 being 100.00.
  supplier.reset();
  slider->setValue(1);
  EXPECT_EQ(slider->label()->text(), "100.00");

  slider->setDisplayText(false);
  EXPECT_EQ(slider->label(), nullptr);
  slider->setValue(0);  // no label to update
}

TEST_F(SliderTest, SetValueStoresOutOfRangeValuesAsTheyAre) {
  auto slider = makeSlider(200, 0, 1);
  slider->setValue(2);
  EXPECT_DOUBLE_EQ(slider->value(), 2);
  // No clamp here, unlike in a drag: 10 + 200 * 2 = 410, outside the track.
  EXPECT_DOUBLE_EQ(slider->getThumbXPos(), 410);
}

TEST_F(SliderTest, DegenerateRangesNeverDivideByZero) {
  // An empty range: the thumb stands at the track's start and never moves.
  auto flat = makeSlider(200, 5, 5);
  flat->setValue(5);
  EXPECT_DOUBLE_EQ(flat->getThumbXPos(), 10);
  down(at(10));
  move(at(150));
  up(at(150));
  EXPECT_DOUBLE_EQ(flat->value(), 5);
  // A value in an empty range has no fraction; the label must still show a number, not NaN.
  EXPECT_EQ(flat->label()->text(), "0.00");
  flat->removeFromSuperview();

  // A track no wider than its thumb: the thumb is fixed.
  auto narrow = PXSlider::initWithFrame(gfx::makeRect(0, kTop, 15, 40));
  narrow->setThumbImage(solidImage(20, 20));
  narrow->setMinimumValue(0);
  narrow->setMaximumValue(1);
  narrow->setValue(0.5);
  window_->addSubview(narrow);
  EXPECT_DOUBLE_EQ(narrow->getThumbXPos(), 10);
  down(at(10));
  move(at(14));
  up(at(14));
  EXPECT_DOUBLE_EQ(narrow->value(), 0.5);
  EXPECT_TRUE(std::isfinite(narrow->getValueFromTrackPosition(3)));
  narrow->removeFromSuperview();

  // Values arrays of one entry and of none.
  for (size_t count : {size_t{0}, size_t{1}}) {
    auto few = makeSlider(200);
    std::vector<PXSliderValueEntry> entries(count, PXSliderValueEntry{3, kPXSliderDiscreteValue});
    few->setValuesArray(entries);
    few->setValue(3);
    // With fewer than two entries there is no segment to move along, so the thumb rests at the
    // start; the value set by hand is kept, even with no entry.
    EXPECT_DOUBLE_EQ(few->getThumbXPos(), 10);
    down(at(10));
    move(at(120));
    up(at(120));
    EXPECT_DOUBLE_EQ(few->value(), 3);
    few->removeFromSuperview();
  }
}

}  // namespace
