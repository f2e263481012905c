// The selective colour panel, driven as a user does on the launched editor.

#include "tests/panels/colour_panel_test_util.h"

namespace selective_color_panel_test {

using namespace colourtest;

TEST(SelectiveColorLayout, NineItemsOf35PointsOnA320PointScreen) {
  // Set before the panel is made, since the layout under test depends on the screen width, and
  // undone when the object leaves scope, so other tests keep their own screen.
  ui::ScopedScreenOverride screen{ui::ScreenProfile{{320, 568}, 2, 2}};
  auto panel = std::make_shared<PXSelectiveColorPanelViewController>();
  panel->loadView();
  auto items = all<PXActionBarChooseListItem>(*panel->view());
  ASSERT_EQ(items.size(), 9u);
  for (size_t i = 0; i < items.size(); ++i) {
    // Nine items share 320 points: 320 / 9 is 35.6, and whole points give 35, or 315 in all. At 36
    // they would need 324 and run off the screen.
    EXPECT_EQ(items[i]->frame().width(), 35) << i;
    EXPECT_EQ(items[i]->tag(), static_cast<int>(i));
    ASSERT_NE(items[i]->image(), nullptr);
    EXPECT_EQ(items[i]->image()->size(), (gfx::Size{30, 30}));
  }
}

class SelectiveColorTest : public AdjustPanelTest {};

TEST_F(SelectiveColorTest, YellowPopupShowsRowOneAndTheRedRangeStoresItsSecondValue) {
  openPhoto();
  auto panel = openTool<PXSelectiveColorPanelViewController>("selectiveColor");
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->image(), nullptr);
  // Each of the nine colour ranges is one array of four floats under its own name, and a fresh
  // panel has to hold them all as zeros.
  for (const auto name : PXSelectiveColorFilter::kRangeParameterNames) {
    EXPECT_EQ(floatsOf(*panel->filter()->parameterValueContainer(), name), (std::vector<float>{0, 0, 0, 0})) << name;
  }
  auto items = all<PXActionBarChooseListItem>(*panel->view());
  ASSERT_EQ(items.size(), 9u);

  tapItem(*items[1]);
  auto popup = panel->popups()->currentPopupPanel();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->frame().size, (gfx::Size{375, 240}));
  auto sliders = popupSliders(*popup);
  ASSERT_EQ(sliders.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // A tag packs the row and the column as row * 10 + column, so yellow, row 1, has 10 to 13, and
    // the second slider of red, row 0, has tag 1 below.
    EXPECT_EQ(sliders[i]->tag(), 10 + i);
    EXPECT_EQ(sliders[i]->value(), 0);
  }
  const auto& fourth = *sliders[3]->trackImage();
  // Sampled one pixel inside either end and at the middle, to stay off the edge pixels of the
  // track image.
  expectNear(pixelAt(fourth, 1, 4), {0, 0, 0}, "black");
  expectNear(pixelAt(fourth, fourth.pixelWidth() / 2, 4), {128, 128, 128}, "grey");
  expectNear(pixelAt(fourth, fourth.pixelWidth() - 2, 4), {255, 255, 255}, "white");
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("selective_color_yellow_popup"));

  // The red range's second slider at -0.5.
  tapItem(*items[0]);
  // Gives the change from the yellow callout to the red one time to happen, so that the popup read
  // next is the new one; the tag check below confirms it.
  advanceBy(0.11);
  popup = panel->popups()->currentPopupPanel();
  ASSERT_NE(popup, nullptr);
  auto& second = *popupSliders(*popup)[1];
  ASSERT_EQ(second.tag(), 1);
  // -0.5 has an exact binary form, so it passes from double to float and back unchanged and can be
  // compared with plain equality.
  second.setValue(-0.5);
  // Both events are sent by hand, as the end of a drag would: the value has changed and the finger
  // has lifted.
  second.sendActionsForControlEvents(ui::ControlEvent::ValueChanged | ui::ControlEvent::TouchUpInside);
  settle();
  finishRenders();
  EXPECT_EQ(labelOf(second), "-50");
  EXPECT_EQ(floatsOf(*panel->filter()->parameterValueContainer(), "redParameters"),
            (std::vector<float>{0, -0.5f, 0, 0}));

  confirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_EQ(floatsOf(*edits().getUndoFilterAtIndex(0)->parameterValueContainer(), "redParameters"),
            (std::vector<float>{0, -0.5f, 0, 0}));

  // Its re-edit shows the value again.
  auto again = reEditLastStep<PXSelectiveColorPanelViewController>();
  ASSERT_NE(again, nullptr);
  tapItem(*all<PXActionBarChooseListItem>(*again->view())[0]);
  ASSERT_NE(again->popups()->currentPopupPanel(), nullptr);
  auto reEdited = popupSliders(*again->popups()->currentPopupPanel());
  EXPECT_EQ(reEdited[1]->value(), -0.5);
  EXPECT_EQ(labelOf(*reEdited[1]), "-50");
}

TEST_F(SelectiveColorTest, AReEditFillsAll36Values) {
  openPhoto();
  auto step = std::make_shared<PXSelectiveColorFilter>();
  for (size_t row = 0; row < 9; ++row) {
    // Nearly each slot gets a value of its own, so a swapped row or column would show. Row 8, for
    // example, holds 0.08, -0.16, 0.24 and -0.32; row 0 is all zeros and cannot be told from the
    // defaults.
    const float values[4] = {0.01f * row, -0.02f * row, 0.03f * row, -0.04f * row};
    step->parameterValueContainer()->setFloat32CArrayValue_count_forParameter(
        values, 4, PXSelectiveColorFilter::kRangeParameterNames[row]);
  }
  edits().addFilter(step);
  edits().updatePreviewImage({});
  finishRenders();
  auto panel = reEditLastStep<PXSelectiveColorPanelViewController>();
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->parameters().size(), 9u);
  for (size_t row = 0; row < 9; ++row) {
    // The same float expression that stored the value, so equality holds to the last bit; writing
    // 0.08 here instead could miss by rounding.
    EXPECT_EQ(panel->parameters()[row][0], 0.01f * row);
    EXPECT_EQ(panel->parameters()[row][3], -0.04f * row);
  }
  auto items = all<PXActionBarChooseListItem>(*panel->view());
  tapItem(*items[8]);
  ASSERT_NE(panel->popups()->currentPopupPanel(), nullptr);
  auto sliders = popupSliders(*panel->popups()->currentPopupPanel());
  // The slider holds a double, so it is narrowed back to float before the exact comparison.
  EXPECT_EQ(static_cast<float>(sliders[2]->value()), 0.03f * 8);

  // A row that is missing or too short keeps its default.
  auto damaged = std::make_shared<PXSelectiveColorFilter>();
  const float two[2] = {0.5f, 0.5f};
  // Two values where a row needs four. The row is dropped as a whole: its two 0.5 values are not
  // kept with zeros filled in behind them.
  damaged->parameterValueContainer()->setFloat32CArrayValue_count_forParameter(two, 2, "redParameters");
  auto fresh = std::make_shared<PXSelectiveColorPanelViewController>();
  // No view is loaded here; handing over the step is enough to fill the rows.
  fresh->setReEditFilterData(damaged);
  EXPECT_EQ(fresh->parameters()[0], (PXColourRowsPanelViewController::Row{0, 0, 0, 0}));
}

}  // namespace
