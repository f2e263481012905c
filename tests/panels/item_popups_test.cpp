// The tracks and item icons the slider popups draw.

#include "controls/parameter_slider.h"
#include "filters/adjust/shadows_highlights.h"
#include "platform/foundation/log.h"
#include "tests/panels/colour_panel_test_util.h"

namespace item_popups_test {

using namespace colourtest;

TEST(ColourPanelTracks, HueAndColourTracksRunThroughWhiteOrTheColourInsideAHalfPointBorder) {
  // The screen override must be in place before the tracks are made below. Under it a point is two
  // pixels, so a track of 315 by 4 points has 630 by 8 pixels.
  ui::ScopedScreenOverride screen{ui::ScreenProfile{}};
  struct Case {
    std::shared_ptr<gfx::Image> track;
    std::array<int, 3> start, middle, end;
  };
  const std::array<int, 3> white{255, 255, 255};
  const Case cases[] = {
      {generateSliderTrackImage_endHue_width_height(180, 0, 315, 4), {0, 255, 255}, white, {255, 0, 0}},
      {generateSliderTrackImage_endHue_width_height(300, 120, 315, 4), {255, 0, 255}, white, {0, 255, 0}},
      {generateSliderTrackImage_endHue_width_height(60, 240, 315, 4), {255, 255, 0}, white, {0, 0, 255}},
      {generateSliderTrackImageColor_width_height(gfx::Color::rgb(0.5, 0.5, 0.5, 1), 315, 4), {0, 0, 0},
       {128, 128, 128}, white},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.track, nullptr);
    EXPECT_EQ(c.track->size(), (gfx::Size{315, 4}));
    ASSERT_EQ(c.track->pixelWidth(), 630);
    ASSERT_EQ(c.track->pixelHeight(), 8);
    // Half a point is one pixel here, so columns 0 and 629 are border, and 1 and 628 are the first
    // and last columns of the gradient.
    expectNear(pixelAt(*c.track, 1, 4), c.start, "start");
    expectNear(pixelAt(*c.track, 315, 4), c.middle, "middle");
    expectNear(pixelAt(*c.track, 628, 4), c.end, "end");
    // One point on each edge: left, right, top and bottom.
    for (auto [x, y] : {std::pair{0, 4}, {629, 4}, {315, 0}, {315, 7}}) {
      expectNear(pixelAt(*c.track, x, y), {85, 85, 85}, "border");
    }
  }
}

TEST(ToneRangeSlider, BothPanelsFiltersGiveTheSameSplitAndAFilterWithoutOneGetsNone) {
  ui::ScopedScreenOverride screen{ui::ScreenProfile{}};
  const PXColorBalanceFilter colourBalance;
  const PXShadowsHighlightsFilter shadowsHighlights;
  for (const PXFilter* filter : std::initializer_list<const PXFilter*>{&colourBalance, &shadowsHighlights}) {
    const auto slider = makeToneRangeSlider(*filter, 85, 170, {});
    ASSERT_NE(slider, nullptr) << filter->className();
    EXPECT_EQ(slider->frame(), gfx::makeRect(10, 20, 355, 50));
    EXPECT_EQ(std::pair(slider->minimumValue(), slider->maximumValue()), std::pair(0.0, 255.0));
    EXPECT_EQ(std::pair(slider->displayMinimumValue(), slider->displayMaximumValue()), std::pair(0.0, 255.0));
    EXPECT_FALSE(slider->displayAsFloat());
    // The thumbs' ranges overlap between 90 and 165, and the minimum interval keeps them apart
    // there. The outer limits leave room for it: 30 + 60 = 90 and 225 - 60 = 165.
    EXPECT_EQ(std::pair(slider->thumb1MinimumValue(), slider->thumb1MaximumValue()), std::pair(30.0, 165.0));
    EXPECT_EQ(std::pair(slider->thumb2MinimumValue(), slider->thumb2MaximumValue()), std::pair(90.0, 225.0));
    EXPECT_EQ(slider->thumbMinimumInterval(), 60);
    EXPECT_EQ(std::pair(slider->thumb1Value(), slider->thumb2Value()), std::pair(85.0, 170.0));
    // The split passed to the slider above equals the filters' own defaults, a third and two
    // thirds of 255.
    EXPECT_EQ(defaultSliderValue(*filter, "shadowsUpperBoundary"), 85);
    EXPECT_EQ(defaultSliderValue(*filter, "highlightsLowerBoundary"), 170);
  }
  // The capture has to exist before the call, whose refusal is a null slider and exactly one log
  // message.
  fnd::LogCapture log;
  EXPECT_EQ(makeToneRangeSlider(PXSelectiveColorFilter(), 85, 170, {}), nullptr);
  EXPECT_EQ(log.countContaining("declares no tone split"), 1u);
}

TEST(ColourPanelTracks, ItemIconIsAWhiteRimmedDiscOnClear) {
  ui::ScopedScreenOverride screen{ui::ScreenProfile{}};
  // Components run from 0 to 255 here, unlike the fractions gfx::Color::rgb takes above.
  const auto icon = createColorIcon(235, 232, 35);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->size(), (gfx::Size{30, 30}));
  const fnd::Data data = icon->copyPixels(gfx::PixelLayout::RGBAStraight);
  // The 30-point icon is 60 pixels wide with four bytes per pixel, so the centre (30, 30) starts
  // at byte (30 * 60 + 30) * 4 = 7320. The pointer stays valid only as long as data does.
  auto at = [&](int x, int y) { return data.data() + (static_cast<size_t>(y) * 60 + x) * 4; };
  EXPECT_EQ(at(0, 0)[3], 0) << "the corner is clear";
  EXPECT_EQ(at(30, 30)[0], 235);
  EXPECT_EQ(at(30, 30)[1], 232);
  EXPECT_EQ(at(30, 30)[2], 35);
  EXPECT_EQ(at(30, 30)[3], 255);
  // Blue is the channel that tells the rim from the disc: the disc has only 35 of it, while its
  // red and green would pass this limit as well.
  EXPECT_GT(at(30, 2)[2], 200) << "a white rim at the top";
}

}  // namespace
