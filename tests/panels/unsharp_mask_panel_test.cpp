// The unsharp mask ("Sharp") panel in both modes, driven as a user does on
// the launched editor.

#include "tests/panels/tone_panel_test_util.h"

namespace unsharp_mask_panel_test {

using namespace tonetest;

class SharpenTest : public ShadowsHighlightsTest {
 protected:
  // The photo has to be open before the tool. The result can be null, so both tests assert on it
  // before they use the panel.
  std::shared_ptr<PXUnsharpMaskPanelViewController> openSharpen() {
    openPhoto();
    return openTool<PXUnsharpMaskPanelViewController>("unsharpMask");
  }
};

TEST_F(SharpenTest, FirstRenderRadiusToWholePixelsAndSwitchesResetBothModes) {
  auto panel = openSharpen();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->image(), nullptr);
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("amount"), 50);
  // The filter holds the radius divided by 640, so the default of 10 becomes 10 / 640 = 0.015625,
  // which a float holds exactly.
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("radiusToWidth"), 10.0f / 640);
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("threshold"), 0);
  EXPECT_EQ(panel->view()->frame().height(), 150);
  EXPECT_EQ(panel->simpleAmountSlider()->frame(), gfx::makeRect(27, 0, 320, 40));

  tapMode(*panel);
  ASSERT_NE(panel->radiusSlider(), nullptr);
  EXPECT_EQ(panel->uiModeButton()->image(), ui::imageNamed("ui_simple"));
  // 12.7 tells cutting from rounding: rounding would give 13, and the checks below expect 12 both
  // in the label and in the filter, as 12 / 640 = 0.01875.
  move(*panel->radiusSlider(), 12.7);
  move(*panel->amountSlider(), 80);
  move(*panel->thresholdSlider(), 30);
  settle();
  finishRenders();
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("radiusToWidth"), 12.0f / 640);
  EXPECT_EQ(panel->radiusSlider()->label()->text(), "12");
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("amount"), 80);
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("threshold"), 30);
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("unsharp_mask_advanced", 250));

  // Back to simple: all three settings at their defaults on both modes' sliders.
  tapMode(*panel);
  EXPECT_TRUE(panel->isSimpleUIMode());
  EXPECT_EQ(panel->simpleAmountSlider()->value(), 50);
  EXPECT_EQ(panel->amountSlider()->value(), 50);
  EXPECT_EQ(panel->radiusSlider()->value(), 10);
  EXPECT_EQ(panel->thresholdSlider()->value(), 0);
  // The reset has to reach the rendered filter as well as the sliders, so 12 and 80 must be gone
  // from here too.
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("radiusToWidth"), 10.0f / 640);
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("amount"), 50);
}

TEST_F(SharpenTest, HeadlessWalkOfAnAdvancedStep) {
  auto panel = openSharpen();
  ASSERT_NE(panel, nullptr);
  tapMode(*panel);
  dragSlider(*panel->radiusSlider(), 40);
  settle();
  finishRenders();
  // Where the drag lands is not fixed here, so the value is read back and held to two rules: it
  // lies above the default of 10, and it has no fraction.
  const double radius = panel->radiusValue();
  EXPECT_GT(radius, 10);
  EXPECT_EQ(radius, std::trunc(radius));
  confirm(*panel);
  // An ASSERT, because the next line takes the step at index 0.
  ASSERT_EQ(edits().count(), 1u);
  const auto& step = *edits().getUndoFilterAtIndex(0)->parameterValueContainer();
  EXPECT_EQ(step.getIntValueForParameter("isSimpleUIMode"), 0);
  // The division is done in double and then narrowed, so that it equals the stored float bit for
  // bit.
  EXPECT_EQ(step.getFloatValueForParameter("radiusToWidth"), static_cast<float>(radius / 640));

  auto again = reEditLastStep<PXUnsharpMaskPanelViewController>();
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->isSimpleUIMode());
  EXPECT_EQ(again->uiModeButton()->image(), ui::imageNamed("ui_simple"));
  ASSERT_NE(again->radiusSlider(), nullptr);
  // The radius comes back from a float fraction of 640, so rounding may move it slightly; hence
  // the tolerance.
  EXPECT_NEAR(again->radiusSlider()->value(), radius, 1e-4);
  // The amount was not touched in the first edit, so both modes' sliders reopen at 50.
  EXPECT_EQ(again->amountSlider()->value(), 50);
  EXPECT_EQ(again->simpleAmountSlider()->value(), 50);
}

}  // namespace
