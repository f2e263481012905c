// The halftone panel on the launched editor.

#include "tests/panels/art_panel_test_util.h"

namespace halftone_panel_test {

using namespace arttest;

// ---- Halftone

TEST_F(ArtPanelsTest, HalftoneWholePixelSizesAndTheDotLineSwitch) {
  openPhoto();
  auto panel = openAndRender<PXHalftonePanelViewController>("halftone");
  ASSERT_NE(panel, nullptr);
  // The opening size is 6 pixels on a 640-pixel base: 6 / 640 = 0.009375. The slider's text reads
  // 3 for it, because the shown number runs 3 below the slider's value; the 10 further down is
  // likewise shown as 7.
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "dotSizeToWidth"), 0.009375f);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "rotation"), 0.0f);
  EXPECT_EQ(stringOf(rendered(*panel), "style"), "halftone_dot");
  EXPECT_EQ(shown(*panel->sliders()[0]), "3");

  // The two positions sit on either side of a rounding step: 7.4 goes down to 7 pixels and 7.5
  // goes up to 8, so the filter gets 7 / 640 and then 8 / 640, while the slider itself keeps the
  // fraction.
  for (const auto& [at, pixels] : {std::pair{7.4, 7.0}, std::pair{7.5, 8.0}}) {
    letGo(*panel->sliders()[0], at);
    settle();
    EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "dotSizeToWidth"), static_cast<float>(pixels / 640)) << at;
    EXPECT_DOUBLE_EQ(panel->sliders()[0]->value(), at) << "the thumb stays where it was let go";
  }
  advanceBy(0.5);
  tapSegment(*panel->segmentedControl(), 1);
  settle();
  EXPECT_EQ(stringOf(rendered(*panel), "style"), "halftone_line");
  EXPECT_EQ(panel->sliderLabels()[0]->text(), "Line Size");
  advanceBy(0.5);
  tapGadget(*panel, "reset");
  advanceBy(0.15);
  settle();
  // One reset has to undo both the switch and the last slider position of 7.5, and the label must
  // follow the switch back.
  EXPECT_EQ(panel->segmentedControl()->selectedSegmentIndex(), 0);
  EXPECT_EQ(panel->sliderLabels()[0]->text(), "Dot Size");
  EXPECT_EQ(stringOf(rendered(*panel), "style"), "halftone_dot");
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "dotSizeToWidth"), 0.009375f);

  auto fresh = std::make_shared<PXHalftonePanelViewController>();
  fresh->view();
  auto step = std::make_shared<PXHalftoneFilter>();
  step->parameterValueContainer()->setFloatValue_forParameter(0.015625f, "dotSizeToWidth");
  step->parameterValueContainer()->setFloatValue_forParameter(45.0f, "rotation");
  // Neither segment writes this style. It must survive the round trip through the panel's settings
  // even though the switch has no position for it, so the style can't be derived from the selected
  // segment alone.
  step->parameterValueContainer()->setStringValue_forParameter("halftone_cross", "style");
  fresh->setReEditFilterData(step);
  // Reading a recorded step reverses the division: 0.015625 * 640 = 10.
  EXPECT_DOUBLE_EQ(fresh->sliders()[0]->value(), 10.0);
  EXPECT_EQ(shown(*fresh->sliders()[0]), "7");
  EXPECT_EQ(stringOf(*fresh->settingsFromFields(), "style"), "halftone_cross") << "rendered as recorded";
  EXPECT_FLOAT_EQ(floatOf(*fresh->settingsFromFields(), "dotSizeToWidth"), 0.015625f);
  EXPECT_EQ(fresh->segmentedControl()->selectedSegmentIndex(), 0) << "the switch stays";
  EXPECT_EQ(fresh->sliderLabels()[0]->text(), "Dot Size");
}

}  // namespace
