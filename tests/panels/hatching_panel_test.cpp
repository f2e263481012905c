// The ink drawing panel on the launched editor: what each control writes
// and its defaults.

#include "tests/panels/art_panel_test_util.h"

namespace hatching_panel_test {

using namespace arttest;

// Walks one panel through its controls, reading the parameters of the latest render after each.
// The render count is a running total, so every expected number depends on all the steps before
// it; a step added or removed shifts the counts that follow.
TEST_F(ArtPanelsTest, InkDrawingWritesInvertedStrokesColoursAndStyle) {
  openPhoto();
  auto panel = openAndRender<PXHatchingPanelViewController>("hatching");
  ASSERT_NE(panel, nullptr);
  {
    // The block keeps this reference to the opening render's parameters from being used after
    // later renders; the checks further down call rendered() afresh.
    const auto& c = rendered(*panel);
    EXPECT_FLOAT_EQ(floatOf(c, "detail"), 4.5f);
    EXPECT_FLOAT_EQ(floatOf(c, "brightness"), 1.5f);
    EXPECT_FLOAT_EQ(floatOf(c, "contrast"), 1.0f);
    EXPECT_FLOAT_EQ(floatOf(c, "rotation"), 30.0f);
    EXPECT_EQ(stringOf(c, "style"), "line");
    EXPECT_EQ(stringOf(c, "lutTexFile"), "original");
  }
  // The slider stands at 22 - 4.5 = 17.5 here. Its text maps 15 to 20 onto 1 to 10, so it shows 1
  // + 2.5 * 9 / 5 = 5.50.
  EXPECT_EQ(shown(*panel->sliders()[2]), "5.50");

  // The stroke slider's ends.
  for (const auto& [at, detail] : {std::pair{15.0, 7.0f}, std::pair{20.0, 2.0f}}) {
    // The written detail falls as the slider rises: 22 - 15 = 7 and 22 - 20 = 2.
    letGo(*panel->sliders()[2], at);
    settle();
    EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "detail"), detail) << at;
  }
  // The opening render plus one for each of the two slider releases.
  EXPECT_EQ(panel->renderCount(), 3);

  // A colour renders, also tapped again; the selected segment does not.
  auto& colors = *panel->colorChoosableItemGroup();
  tapColor(colors, 3);
  advanceBy(0.05);
  settle();
  EXPECT_EQ(panel->renderCount(), 4);
  EXPECT_EQ(stringOf(rendered(*panel), "lutTexFile"), "lut_hatching_brown.tex");
  advanceBy(0.5);
  tapColor(colors, 3);
  settle();
  // The same disc tapped again still adds a render, unlike the segment below, which adds one only
  // when the selection changes.
  EXPECT_EQ(panel->renderCount(), 5);
  advanceBy(0.5);
  auto& styles = *panel->segmentedControl();
  tapSegment(styles, 0);
  settle();
  EXPECT_EQ(panel->renderCount(), 5) << "Line is selected already";
  tapSegment(styles, 1);
  settle();
  EXPECT_EQ(panel->renderCount(), 6);
  EXPECT_EQ(stringOf(rendered(*panel), "style"), "dot");

  // Reset: black disc, Line, defaults, one render.
  advanceBy(0.5);
  tapGadget(*panel, "reset");
  advanceBy(0.15);
  settle();
  EXPECT_EQ(panel->renderCount(), 7);
  EXPECT_EQ(colors.getChoosedItemTagByIndex(0), 0);
  EXPECT_EQ(styles.selectedSegmentIndex(), 0);
  EXPECT_EQ(stringOf(rendered(*panel), "style"), "line");
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "detail"), 4.5f);

  // Re-edit: stroke size 22 - detail; an unknown table keeps the colour.
  auto fresh = std::make_shared<PXHatchingPanelViewController>();
  fresh->view();
  auto step = std::make_shared<PXHatchingFilter>();
  auto& c = *step->parameterValueContainer();
  // The numeric values and the style differ from the opening ones, so a field that the re-edit
  // failed to load would not pass as loaded in the checks below.
  c.setFloatValue_forParameter(3.0f, "detail");
  c.setFloatValue_forParameter(0.5f, "brightness");
  c.setFloatValue_forParameter(1.2f, "contrast");
  c.setFloatValue_forParameter(90.0f, "rotation");
  c.setStringValue_forParameter("dot", "style");
  c.setStringValue_forParameter("lut_elsewhere.tex", "lutTexFile");
  fresh->setReEditFilterData(step);
  // 22 - 3 = 19, which the text shows as 1 + 4 * 9 / 5 = 8.20.
  EXPECT_DOUBLE_EQ(fresh->sliders()[2]->value(), 19.0);
  EXPECT_EQ(shown(*fresh->sliders()[2]), "8.20");
  EXPECT_EQ(fresh->currentLookupTexIndex(), 0);
  EXPECT_EQ(fresh->colorChoosableItemGroup()->getChoosedItemTagByIndex(0), 0);
  EXPECT_EQ(fresh->segmentedControl()->selectedSegmentIndex(), 1);
  // The inversion has to run both ways without loss: 3 becomes slider position 19 and comes back
  // as 22 - 19 = 3.
  EXPECT_FLOAT_EQ(floatOf(*fresh->settingsFromFields(), "detail"), 3.0f);
}

// At its opening values the ink drawing draws strokes, and every control
// moves them: each one changes the picture on its own.
TEST_F(ArtPanelsTest, InkDrawingEveryControlChangesThePictureAtItsDefaults) {
  openPhoto();
  auto panel = openAndRender<PXHatchingPanelViewController>("hatching");
  ASSERT_NE(panel, nullptr);
  // A copy of the pixels taken before any control moves; every later difference is measured
  // against it.
  const std::vector<uint8_t> defaults = testsupport::pixelsOf(*panel->image());
  // The mean difference of a colour byte from the picture at the defaults.
  const auto change = [&] {
    const std::vector<uint8_t> now = testsupport::pixelsOf(*panel->image());
    // 256 is more than a mean of byte differences can reach, as those stop at 255, so pictures of
    // different sizes never count as equal. It is written as a double because both returns of the
    // lambda must have one type.
    if (now.size() != defaults.size()) return 256.0;
    double total = 0;
    for (size_t i = 0; i < now.size(); ++i) {
      // Every fourth byte is alpha and is left out of the sum, which is why the divisor below
      // counts three bytes per pixel: 400 bytes are 100 pixels and 300 colour bytes.
      if (i % 4 != 3) total += std::abs(int(now[i]) - int(defaults[i]));
    }
    return total / double(now.size() / 4 * 3);
  };
  const struct {
    int row;
    double value;
    // Slider positions, not filter parameters: the stroke row holds 17.5, which stands for a
    // detail of 4.5. They must match the panel's opening positions, or the zero difference
    // expected below can't be reached.
    double defaultValue;
  } sliders[] = {{0, 1.0, 1.5}, {1, 1.5, 1.0}, {2, 19.0, 17.5}, {3, 120, 30}};
  for (const auto& c : sliders) {
    const std::string label = panel->sliderLabels()[size_t(c.row)]->text();
    advanceBy(0.5);
    letGo(*panel->sliders()[size_t(c.row)], c.value);
    settle();
    EXPECT_GT(change(), 4.0) << label;
    advanceBy(0.5);
    // Each slider goes back before the next one moves, so that every difference comes from one
    // control. The exact zero also needs equal settings to render to equal bytes.
    letGo(*panel->sliders()[size_t(c.row)], c.defaultValue);
    settle();
    EXPECT_EQ(change(), 0.0) << label << " back at its default";
  }
  advanceBy(0.5);
  tapSegment(*panel->segmentedControl(), 1);
  settle();
  EXPECT_GT(change(), 4.0) << "Dot";
  advanceBy(0.5);
  // Back to the first style, so that the brown picture differs from the defaults by its colour
  // alone.
  tapSegment(*panel->segmentedControl(), 0);
  settle();
  advanceBy(0.5);
  tapColor(*panel->colorChoosableItemGroup(), 3);
  settle();
  EXPECT_GT(change(), 4.0) << "brown";
}

}  // namespace
