#include "controls/two_thumb_slider.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/label.h"
#include "tests/controls/controls_test_util.h"

namespace two_thumb_slider_test {

using controlstest::solidImage;

constexpr double kTop = 200;

struct Heard : PXTwoThumbSliderDelegate {
  void thumb1ValueChanged(double value) override { thumb1.push_back(value); }
  void thumb2ValueChanged(double value) override { thumb2.push_back(value); }
  std::vector<double> thumb1, thumb2;
};

class TwoThumbSliderTest : public controlstest::ControlsTest {
 protected:
  // Range 0 to 255 shown as whole numbers, on a 275-point slider with a
  // 20-point thumb.
  std::shared_ptr<PXTwoThumbSlider> makeSlider() {
    auto slider = PXTwoThumbSlider::initWithFrame(gfx::makeRect(0, kTop, 275, 60));
    slider->setThumbImage(solidImage(20, 20));
    slider->setMinimumValue(0);
    slider->setMaximumValue(255);
    slider->setDisplayMinimumValue(0);
    slider->setDisplayMaximumValue(255);
    slider->setDisplayAsFloat(false);
    slider->setThumb1MinimumValue(0);
    slider->setThumb1MaximumValue(255);
    slider->setThumb2MinimumValue(0);
    slider->setThumb2MaximumValue(255);
    slider->setDelegate(heard_);
    window_->addSubview(slider);
    return slider;
  }
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

TEST_F(TwoThumbSliderTest, ThumbsKeepTheirLimitsAndTheirDistance) {
  auto slider = makeSlider();
  slider->setThumb1MinimumValue(30);
  slider->setThumb1MaximumValue(165);
  slider->setThumb2MinimumValue(90);
  slider->setThumb2MaximumValue(225);
  slider->setThumbMinimumInterval(60);
  // First values are stored as they are until both thumbs have one.
  slider->setThumb1Value(10);
  EXPECT_DOUBLE_EQ(slider->thumb1Value(), 10);
  slider->setThumb2Value(170);
  EXPECT_DOUBLE_EQ(slider->thumb1Value(), 30);
  EXPECT_DOUBLE_EQ(slider->thumb2Value(), 170);

  slider->setThumb1Value(140);
  EXPECT_DOUBLE_EQ(slider->thumb1Value(), 110);
  slider->setThumb2Value(100);
  EXPECT_DOUBLE_EQ(slider->thumb2Value(), 170);
  slider->setThumb2Value(250);
  EXPECT_DOUBLE_EQ(slider->thumb2Value(), 225);
}

TEST_F(TwoThumbSliderTest, LabelsStandOverThumbsAndInTheirZones) {
  auto slider = makeSlider();
  EXPECT_EQ(slider->thumb1Label()->text(), "");
  slider->setThumb1Value(85);
  slider->setThumb2Value(170);
  EXPECT_DOUBLE_EQ(slider->getThumb1XPos(), 95);
  EXPECT_DOUBLE_EQ(slider->getThumb2XPos(), 180);
  EXPECT_DOUBLE_EQ(slider->thumb1Label()->frame().minX(), 80);
  EXPECT_DOUBLE_EQ(slider->thumb2Label()->frame().minX(), 165);
  EXPECT_DOUBLE_EQ(slider->shadowsLabel()->frame().minX(), 23);
  EXPECT_DOUBLE_EQ(slider->midtonesLabel()->frame().minX(), 113);
  EXPECT_DOUBLE_EQ(slider->highlightsLabel()->frame().minX(), 203);
  EXPECT_EQ(slider->thumb1Label()->text(), "85");
  EXPECT_EQ(slider->shadowsLabel()->text(), "Shadows");
  EXPECT_EQ(slider->midtonesLabel()->text(), "Midtones");
  EXPECT_EQ(slider->highlightsLabel()->text(), "Highlights");
  EXPECT_EQ(slider->highlightsLabel()->shownLines(), std::vector<std::string>{"Highlights"}) << "not cut";
  EXPECT_EQ(slider->shadowsLabel()->frame().minY(), 45);

  // Display numbers: 127.5 rounds to 128; as float, 0.5 shows as 0.50.
  slider->setDisplayMaximumValue(255);
  slider->setThumb1Value(127.5);
  EXPECT_EQ(slider->thumb1Label()->text(), "128");
  slider->setDisplayAsFloat(true);
  slider->setDisplayMaximumValue(1);
  slider->setThumb1Value(127.5);
  EXPECT_EQ(slider->thumb1Label()->text(), "0.50");
}

TEST_F(TwoThumbSliderTest, DraggingMovesTheTouchedThumbByTheFingersMovement) {
  auto slider = makeSlider();
  slider->setThumbMinimumInterval(10);
  slider->setThumb1Value(85);
  slider->setThumb2Value(170);
  // One point of finger is 255 / 255 = 1 value.
  down({95, kTop + 20});
  move({105, kTop + 20});
  EXPECT_DOUBLE_EQ(slider->thumb1Value(), 95);
  // Past thumb 2: held 10 below it, and the delegate hears the held value.
  move({250, kTop + 20});
  EXPECT_DOUBLE_EQ(slider->thumb1Value(), 160);
  // The finger turns: the thumb follows at once.
  move({240, kTop + 20});
  EXPECT_DOUBLE_EQ(slider->thumb1Value(), 150);
  up({240, kTop + 20});
  EXPECT_EQ(heard_->thumb1, (std::vector<double>{95, 160, 150, 150}));
  EXPECT_TRUE(heard_->thumb2.empty());

  // A tap reports the unchanged value once, when it ends. (Thumb 1 takes
  // touches up to 190 now; thumb 2's target runs from 150 to 210.)
  heard_->thumb1.clear();
  tap({200, kTop + 20});
  EXPECT_EQ(heard_->thumb2, std::vector<double>{170});
  EXPECT_TRUE(heard_->thumb1.empty());

  // A touch off both thumbs moves nothing and tells nobody.
  heard_->thumb2.clear();
  down({20, kTop + 20});
  move({60, kTop + 20});
  up({60, kTop + 20});
  EXPECT_TRUE(heard_->thumb1.empty() && heard_->thumb2.empty());
  EXPECT_DOUBLE_EQ(slider->thumb1Value(), 150);

  // A cancelled drag says nothing more.
  down({200, kTop + 20});
  move({210, kTop + 20});
  cancel({210, kTop + 20});
  EXPECT_EQ(heard_->thumb2, std::vector<double>{180});
}

TEST_F(TwoThumbSliderTest, TrackIsAToneRampInADarkBorder) {
  auto ramp = PXTwoThumbSlider::generateSliderTrackImage_endHue_width_height(0.3, 0.9, 100, 4);
  ASSERT_TRUE(ramp);
  EXPECT_EQ(ramp->pixelWidth(), 200);
  EXPECT_EQ(ramp->pixelHeight(), 8);
  EXPECT_DOUBLE_EQ(ramp->scale(), 2);
  const fnd::Data rgba = ramp->copyPixels(gfx::PixelLayout::RGBAStraight);
  auto grey = [&](int x, int y) { return int(rgba[(size_t(y) * 200 + size_t(x)) * 4]); };
  EXPECT_NEAR(grey(100, 0), 85, 2);   // the border
  EXPECT_NEAR(grey(1, 4), 0, 3);      // black at the left
  EXPECT_NEAR(grey(198, 4), 255, 3);  // white at the right
  EXPECT_NEAR(grey(100, 4), 128, 4);

  // A slider narrower than its inset gets a one-point track, not a wrapped
  // size; a zero side counts as one.
  auto narrow = PXTwoThumbSlider::initWithFrame(gfx::makeRect(0, 0, 30, 60));
  ASSERT_TRUE(narrow->trackImage());
  EXPECT_EQ(narrow->trackImage()->pixelWidth(), 2);
  auto empty = PXTwoThumbSlider::generateSliderTrackImage_endHue_width_height(0, 0, 0, 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->pixelWidth(), 2);
  EXPECT_EQ(empty->pixelHeight(), 2);
}

TEST_F(TwoThumbSliderTest, EmptyRangeOrNoRoomMovesNothing) {
  auto slider = makeSlider();
  slider->setMaximumValue(0);  // range 0..0
  slider->setThumbMinimumInterval(0);
  slider->setThumb1Value(0);
  slider->setThumb2Value(0);
  EXPECT_DOUBLE_EQ(slider->getThumb1XPos(), 10);
  down({10, kTop + 20});
  move({100, kTop + 20});
  up({100, kTop + 20});
  EXPECT_DOUBLE_EQ(slider->thumb1Value(), 0);
  EXPECT_EQ(heard_->thumb1, (std::vector<double>{0, 0}));
}

}  // namespace
