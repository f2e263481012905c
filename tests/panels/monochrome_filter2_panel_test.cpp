// The monochrome look panel: its opening at 0.8, the tints and their popup,
// reset, confirm and re-edit, and what it looks like.

#include "tests/panels/look_panel_test_util.h"

namespace monochrome_filter2_panel_test {

using namespace looktest;

// Two confirms are compared. The first leaves the panel as it opened, the second comes after an
// explicit tap on "none". Both record the same plain conversion, but the first step is named
// "Original" and the second "B1".
TEST_F(LookPanelsTest, MonochromeOpensOnB1AtPointEightAndConfirmsAsOriginalOrB1) {
  openPhoto();
  auto panel = openTool<PXMonochromeFilter2PanelViewController>("monochromeFilter2");
  ASSERT_NE(panel, nullptr);
  settle();
  const double W = ui::mainScreen().size.width;
  const double H = ui::mainScreen().size.height;
  // The panel is 146 high, the 60 of the slider row plus the 86 of the bar, and its top at H - 206
  // leaves 60 points free below it.
  EXPECT_EQ(panel->view()->frame(), gfx::makeRect(0, H - 206, W, 146));
  EXPECT_EQ(panel->tintButton()->frame(), gfx::makeRect(5, 0, 50, 60));
  // From 75 with a width of W - 85 the slider ends at W - 10, so it clears the tint button, which
  // ends at 55, and keeps a margin of 10 on the right.
  EXPECT_EQ(panel->blendFactorSlider()->frame(), gfx::makeRect(75, 0, W - 85, 60));
  EXPECT_EQ(panel->actionBar()->frame(), gfx::makeRect(0, 60, W, 86));
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "none");
  EXPECT_EQ(panel->blendFactorSlider()->value(), 0.8);
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 1);
  EXPECT_EQ(panel->currentTintIndex(), 0);
  EXPECT_EQ(panel->currentFilterName(), "Original");
  ASSERT_NE(panel->image(), nullptr);
  // The plain conversion at 0.8: greyer than the photo, not grey.
  tapConfirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_EQ(edits().filterArray()[0]->name(), "Original");
  EXPECT_EQ(stringOf(*edits().filterArray()[0], "lutFilename"), "none");
  EXPECT_FLOAT_EQ(floatOf(*edits().filterArray()[0], "blendFactor"), 0.8f);

  panel = openTool<PXMonochromeFilter2PanelViewController>("monochromeFilter2");
  ASSERT_NE(panel, nullptr);
  settle();
  // "none" is already the current item here; choosing it again is what turns the recorded name
  // from "Original" into "B1".
  choose(*panel, "none");
  settle();
  tapConfirm(*panel);
  ASSERT_EQ(edits().count(), 2u);
  EXPECT_EQ(edits().filterArray()[1]->name(), "B1");
}

TEST_F(LookPanelsTest, MonochromeTintRedrawsTheThumbnailsAndRendersWithThePopupOpen) {
  openPhoto();
  auto panel = openTool<PXMonochromeFilter2PanelViewController>("monochromeFilter2");
  ASSERT_NE(panel, nullptr);
  settle();
  std::vector<Bytes> before;
  // Bytes are kept, not image pointers, so the later comparison sees changed content and not just
  // a new image object.
  for (const auto& item : panel->filterButtonArray()) before.push_back(bytesOf(*item->image()));
  const Bytes shownBefore = testsupport::pixelsOf(*panel->image());

  tap(*panel->tintButton());
  advanceBy(0.5);
  auto popup = panel->colorPopupPanel();
  ASSERT_NE(popup, nullptr);
  auto group = findView<PXChoosableItemGroup>(*popup);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->getChoosedItemTagByIndex(0), 0);
  // Read before the tap, so that the check after it proves the tap itself asked for a render, with
  // no settling in between.
  const uint64_t token = panel->renderToken();
  // The disc of tint 7: the last of the first row.
  const gfx::Rect cell = gfx::makeRect(7 * group->bounds().width() / 8, 0, group->bounds().width() / 8, 50);
  // The eight tints share the group's width. In a group 320 wide each cell is 40, so tint 7 starts
  // at 280 and the tap lands at (300, 25), converted out of the group's own coordinates.
  const gfx::Rect onScreen = group->convertRectToView(cell, nullptr);
  tapAt({onScreen.midX(), onScreen.midY()});
  EXPECT_GT(panel->renderToken(), token);
  settle();
  EXPECT_EQ(panel->currentTintIndex(), 7);
  EXPECT_NE(panel->colorPopupPanel(), nullptr) << "the popup stays open";
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_NE(bytesOf(*panel->filterButtonArray()[i]->image()), before[i]) << i;
  }
  EXPECT_NE(testsupport::pixelsOf(*panel->image()), shownBefore);
  EXPECT_EQ(stringOf(*panel->filter(), "tintLutFilename"), "lut_t7.tex");

  // Reset keeps the tint, renders, and a confirm records what is shown.
  choose(*panel, "lut_b5.tex");
  settle();
  panel->resetAction();
  // Reset starts a render at once here, because the plain conversion with a tint still has to be
  // drawn; the legacy monochrome panel's reset renders nothing.
  EXPECT_TRUE(panel->isProcessing());
  settle();
  EXPECT_EQ(panel->currentTintIndex(), 7);
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "none");
  const auto shown = panel->image();
  tapConfirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  // This compares the image objects, not their pixels: confirm hands over the very image that was
  // on show.
  EXPECT_EQ(previewResult(), shown);
  EXPECT_EQ(edits().filterArray()[0]->parameterValueContainer()->getIntValueForParameter("currentTintIndex"), 7);
}

TEST_F(LookPanelsTest, MonochromeReEditRestoresTheTintOrCountsABadOneAsNone) {
  openPhoto();
  applyStep(PXMonochromeFilter2List::shared()->makeStep({"lut_b2.tex", "B3", 0.5f, 7}));
  auto panel = reEditFromHistory<PXMonochromeFilter2PanelViewController>(1);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->currentTintIndex(), 7);
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "lut_b2.tex");
  EXPECT_EQ(panel->blendFactorSlider()->label()->text(), "50");
  tap(*panel->tintButton());
  advanceBy(0.5);
  auto group = findView<PXChoosableItemGroup>(*panel->colorPopupPanel());
  ASSERT_NE(group, nullptr);
  // Exactly one item may be chosen, so tint 0, chosen when a fresh panel opens, must have been
  // unchosen when 7 was restored.
  EXPECT_EQ(group->getChoosedItemsCount(), 1);
  EXPECT_EQ(group->getChoosedItemTagByIndex(0), 7);

  // The capture has to exist before the bad step goes in, or its message would not be counted.
  fnd::LogCapture log;
  auto bad = PXMonochromeFilter2List::shared()->makeStep({"lut_b2.tex", "B3", 0.5f, 0});
  // The step is built with tint 0 and then overwritten in its container with 40, an index that has
  // no tint.
  bad->parameterValueContainer()->setIntValue_forParameter(40, "currentTintIndex");
  // The panel still holds tint 7 from the first re-edit, so reading 0 afterwards shows that the
  // bad index was replaced and not merely ignored.
  panel->setReEditFilterData(bad);
  EXPECT_EQ(panel->currentTintIndex(), 0);
  EXPECT_EQ(log.countContaining("tint 0"), 1u);
}

TEST_F(LookPanelGoldenTest, MonochromeWithItsTintPopup) {
  openPhoto("coffee.png");
  auto panel = openTool<PXMonochromeFilter2PanelViewController>("monochromeFilter2");
  ASSERT_NE(panel, nullptr);
  settle();
  choose(*panel, "lut_b3.tex");
  settle();
  tap(*panel->tintButton());
  advanceBy(0.5);
  auto group = findView<PXChoosableItemGroup>(*panel->colorPopupPanel());
  ASSERT_NE(group, nullptr);
  group->chooseItemByTag(1);
  group->unchooseItemByTag(0);
  // The group's marks are changed directly, so the panel is told by calling its handler; the popup
  // stays open for the golden.
  panel->group_changeChoosedItem(*group, 1);
  expectGolden("monochrome_filter2_panel");
}

}  // namespace
