// The absurd panel, opened from a history row of the launched editor.

#include "tests/panels/art_panel_test_util.h"

namespace absurd_panel_test {

using namespace arttest;

// ---- Absurd, by the re-edit route, with its walk

TEST_F(ArtPanelsTest, AbsurdReEditBlurInWholePixelsResetAndConfirmInPlace) {
  openPhoto();
  // Copied before the step exists, so the last check can compare the preview with the untouched
  // photo value by value.
  const std::vector<uint8_t> photo = testsupport::pixelsOf(*previewResult());
  auto step = std::make_shared<PXAbsurdFilter>();
  auto& c = *step->parameterValueContainer();
  c.setFloatValue_forParameter(0.0005f, "dilationStrengthToWidth");
  // The blur is stored as a fraction of the width: 7 / 640 is what the slider below reads back as
  // 7 whole pixels.
  c.setFloatValue_forParameter(7.0f / 640, "blurRadiusToWidth");
  c.setFloatValue_forParameter(0.2f, "saturation");
  auto panel = reEditFromHistory<PXAbsurdPanelViewController>(step);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(shown(*panel->sliders()[0]), "33");
  EXPECT_DOUBLE_EQ(panel->sliders()[1]->value(), 7.0);
  EXPECT_EQ(shown(*panel->sliders()[2]), "20");
  // Opening the panel renders nothing by itself; the first render shows up only once the clock has
  // moved and the work has settled.
  EXPECT_EQ(panel->renderCount(), 0);
  advanceBy(0.3);
  settle();
  ASSERT_EQ(panel->renderCount(), 1);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "dilationStrengthToWidth"), 0.0005f);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "blurRadiusToWidth"), 7.0f / 640);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "saturation"), 0.2f);

  // Letting go between whole pixels drops the fraction instead of rounding: 6.9 gives 6, so 6 /
  // 640 is rendered, not 7 / 640.
  letGo(*panel->sliders()[1], 6.9);
  settle();
  EXPECT_EQ(panel->blurValue(), 6);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "blurRadiusToWidth"), 6.0f / 640);

  advanceBy(0.5);
  tapGadget(*panel, "reset");
  advanceBy(0.15);
  settle();
  // Reset goes to the filter's own starting values, not to those the step was reopened with:
  // saturation becomes 0.5, not 0.2.
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "dilationStrengthToWidth"), static_cast<float>(0.8 / 640));
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "blurRadiusToWidth"), 3.0f / 640);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "saturation"), 0.5f);
  const auto shownImage = panel->image();
  // Checked first because two null pointers would also pass the comparison below.
  ASSERT_NE(shownImage, nullptr);
  EXPECT_EQ(onScreen(), shownImage);
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("absurd_panel"));

  advanceBy(0.5);
  tapGadget(*panel, "confirm");
  settle();
  finishRenders();
  ASSERT_EQ(edits().count(), 1u) << "the step is replaced in place";
  EXPECT_TRUE(edits().getUndoFilterAtIndex(0)->internalName() == "absurd");
  // 0.5 comes from the reset, so confirming wrote the panel's current values over the step's old
  // 0.2.
  EXPECT_FLOAT_EQ(floatOf(*edits().getUndoFilterAtIndex(0)->parameterValueContainer(), "saturation"), 0.5f);
  EXPECT_FALSE(edits().isReEditingFilter());

  // The history sheet closed, undo takes the edited step away: the photo as
  // it came in.
  advanceBy(0.5);
  for (const auto& child : root->childViewControllers()) {
    if (auto sheet = std::dynamic_pointer_cast<PXHistoryViewController>(child)) tap(*sheet->closeButton());
  }
  advanceBy(0.5);
  undoFromTheMenu();
  // One undo is enough only because the re-edit added no second step.
  EXPECT_EQ(edits().count(), 0u);
  EXPECT_EQ(testsupport::pixelsOf(*previewResult()), photo);
}

}  // namespace
