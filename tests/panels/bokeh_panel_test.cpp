// The older four-tab bokeh screen, made by class name: its tabs, its dice,
// a walk through it and what its first tab looks like.

#include "tests/panels/bokeh_panel_test_util.h"

namespace bokeh_panel_test {

using namespace bokehtest;

// Exercises the four-tab screen that pushFourTabScreen() makes by class name and returns with its
// first render done. Segments are tapped by position, sliders are found by tag, and the results
// are read from the panel's fields, its bokehFilter() and the clone that was rendered. Changes are
// followed by settle() and finishRenders() before the render is read. For the dice, the expected
// values come from the same shuffle run on separate fields and a separate filter with the same
// seed.
TEST_F(BokehPanelsTest, FourTabScreenSlidesItsTabsAndItsDiceShowsEveryDraw) {
  openPhoto();
  auto panel = pushFourTabScreen();
  ASSERT_NE(panel, nullptr);
  const auto screen = ui::mainScreen().size;
  // On a 667-point-high screen the view runs from 267 to 607, which leaves 60 points below it.
  EXPECT_EQ(panel->view()->frame(), gfx::makeRect(0, screen.height - 400, screen.width, 340));
  for (size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(panel->containerView()[i]->frame().maxY(), 310) << i;
  EXPECT_EQ(panel->colorGroup()->getChoosedItemTagByIndex(0), 11);
  EXPECT_EQ(panel->glowColorGroup()->getChoosedItemTagByIndex(0), 9);
  EXPECT_DOUBLE_EQ(panel->renderedFilterClone()->dispersion(), 0);

  // The tab change slides the containers in 0.25 s.
  tapAt(panel->segmentedCtrl()->convertPointToView(
      {panel->segmentedCtrl()->bounds().width() * 5 / 6, panel->segmentedCtrl()->bounds().height() / 2}, nullptr));
  // Five sixths of the width is the middle of the last of three segments, hence index 2.
  EXPECT_EQ(panel->segmentedCtrlCurrentSelectedIndex(), 2);
  auto glow = panel->containerView()[2];
  EXPECT_FALSE(glow->isHidden());
  advanceBy(0.125);
  const double midX = glow->presentationCenter().x;
  // The container comes from one screen width to the right, centre W * 1.5, to W / 2. With W at
  // 375, half-way must lie between 188.5 and 561.5.
  EXPECT_GT(midX, W() / 2 + 1) << "half-way in";
  EXPECT_LT(midX, W() * 1.5 - 1);
  // 0.125 + 0.15 is 0.275 s, just past the end of the slide.
  advanceBy(0.15);
  EXPECT_DOUBLE_EQ(glow->presentationCenter().x, W() / 2);
  EXPECT_TRUE(panel->containerView()[0]->isHidden());

  // Glow colours are chosen apart from light colours.
  tapGridItem(*panel->glowColorGroup(), 3);
  settle();
  finishRenders();
  EXPECT_EQ(panel->bokehFilter()->getGlowColors(), (std::vector<int32_t>{3, 9}));
  EXPECT_EQ(panel->bokehFilter()->getColors(), std::vector<int32_t>{11});
  EXPECT_EQ(panel->renderedFilterClone()->getGlowColors(), (std::vector<int32_t>{3, 9}));

  // The dice: every control shows the drawn value.
  for (unsigned seed : {5u, 77u}) {
    PXBokehPanelFields expected;
    PXBokeh2Filter drawn;
    std::srand(seed);
    expected.shuffleParameters(drawn);
    // Reseeded so that the dice draws the same sequence as the direct call above.
    std::srand(seed);
    tap(*findItem(*panel->panelGadget()->view(), "dice"));
    settle();
    finishRenders();
    const auto& f = panel->fields();
    EXPECT_EQ(panel->bokehFilter()->settings(), drawn.settings()) << seed;
    const std::pair<int, double> shown[] = {
        {0, expected.countValue},      {1, expected.sizeValue},        {2, expected.brightnessValue},
        {3, expected.rotationValue},   {4, expected.distortionValue},  {5, expected.rangeValue},
        {6, expected.saturationValue}, {11, expected.glowSizeValue},   {12, expected.glowBrightnessValue},
    };
    for (const auto& [tag, value] : shown) EXPECT_DOUBLE_EQ(panel->sliderWithTag(tag)->value(), value) << tag;
    EXPECT_EQ(f.countValue, expected.countValue);
    EXPECT_EQ(panel->blendModeSegmentedCtrl()->selectedSegmentIndex(), expected.blendModeCurrentSelectedIndex);
    EXPECT_EQ(panel->shapeGroup()->getChoosedItemTagByIndex(0), drawn.shapeType());
    EXPECT_EQ(panel->distributionGroup()->getChoosedItemTagByIndex(0), drawn.distributionType());
    std::vector<int32_t> chosen;
    for (int i = 0; i < panel->colorGroup()->getChoosedItemsCount(); ++i) {
      chosen.push_back(panel->colorGroup()->getChoosedItemTagByIndex(i));
    }
    auto colours = drawn.getColors();
    // The grid lists its chosen items in tag order while the filter's colours may be in the order
    // drawn, so they are sorted before the comparison.
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(chosen, colours);
    EXPECT_EQ(panel->renderedFilterClone()->settings(), drawn.settings());
  }
}

// Changes one slider on the middle tab, confirms the step and undoes it again.
TEST_F(BokehPanelsTest, WalkFourTabScreenByClassNameSliderConfirmUndo) {
  openPhoto();
  const auto before = pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage());
  auto panel = pushFourTabScreen();
  ASSERT_NE(panel, nullptr);
  tapAt(panel->segmentedCtrl()->convertPointToView(
      {panel->segmentedCtrl()->bounds().width() / 2, panel->segmentedCtrl()->bounds().height() / 2}, nullptr));
  // Longer than the 0.25 s slide, so the slider is at rest when it is dragged.
  advanceBy(0.5);
  dragSlider(*panel->sliderWithTag(2), -60);  // brightness
  settle();
  finishRenders();
  EXPECT_LT(panel->fields().brightnessValue, 1);
  confirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  auto step = std::dynamic_pointer_cast<PXBokeh2Filter>(edits().filterArray()[0]);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->internalName(), "bokeh2");
  EXPECT_DOUBLE_EQ(step->brightness(), panel->fields().brightnessValue);
  EXPECT_NE(pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage()), before);
  undoFromMenu();
  EXPECT_EQ(edits().count(), 0u);
  EXPECT_EQ(pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage()), before);
}

TEST_F(BokehPanelsTest, GoldenFourTabScreenOnFacula1) {
  openPhoto();
  // Seeded before the push, since the first render already places lights.
  std::srand(4);
  auto panel = pushFourTabScreen();
  ASSERT_NE(panel, nullptr);
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("bokeh_four_tab_facula1", 667));
}

}  // namespace
