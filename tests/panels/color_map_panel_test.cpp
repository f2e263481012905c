// The colour map panel, reached through the DIY filter editor: a confirm
// leaves the chain's members as they were, and what it looks like.

#include "tests/panels/look_panel_test_util.h"

namespace color_map_panel_test {

using namespace looktest;

TEST_F(LookPanelsTest, ColourMapConfirmLeavesTheDIYMembersAsTheyWere) {
  openPhoto();
  // The member's factor is 0.25, the panel opens at 0.5 and the slider later goes to 0.9. With
  // three different numbers, the check after the confirm can tell which one the member holds.
  auto panel = openColourMapFromTheDIYEditor(0.25f);
  ASSERT_NE(diyEditor_, nullptr);
  const auto diy = diyEditor_->filter();
  const auto member = diy->getFiltersArray().at(0);
  // This is a copy of the array, so the later comparison shows that the chain still holds the same
  // member objects in the same order.
  const auto membersBefore = diy->getFiltersArray();
  const size_t stepsBefore = edits().count();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->view()->frame(), gfx::makeRect(0, ui::mainScreen().size.height - 110, ui::mainScreen().size.width, 50));
  EXPECT_EQ(panel->factorValue(), 0.5) << "the first render matches the slider";
  ASSERT_NE(panel->image(), nullptr);

  moveSlider(*panel->factorSlider(), 0.9);
  EXPECT_EQ(panel->factorValue(), 0.9);
  tap(*findItem(*panel->panelGadget()->view(), "color"));
  advanceBy(0.5);
  auto popup = panel->colorPopupPanel();
  ASSERT_NE(popup, nullptr);
  auto group = findView<PXChoosableItemGroup>(*popup);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->items().size(), 28u);
  panel->group_changeChoosedItem(*group, 15);
  EXPECT_EQ(panel->currentColorIndex(), 15);
  settle();
  tapConfirm(*panel);
  EXPECT_TRUE(panel->isClosed());
  EXPECT_FALSE(edits().isReEditingFilter());
  // Confirming closes the panel and ends the re-edit, yet adds no step to the edit list.
  EXPECT_EQ(edits().count(), stepsBefore);
  EXPECT_EQ(diy->getFiltersArray(), membersBefore);
  EXPECT_STREQ(diy->getFiltersArray()[0]->className(), "PXColorMapFilter");
  // The factor is still 0.25, although the panel was confirmed with 0.9 and another colour.
  EXPECT_FLOAT_EQ(member->parameterValueContainer()->getFloatValueForParameter("factor"), 0.25f);
  settle();
  finishRenders();
  advanceBy(0.5);
  EXPECT_EQ(diyEditor_->view()->alpha(), 1) << "the editor is back";

  // The rest of the walk: the editor closed unchanged, the chain applied
  // from its panel, then undone.
  const Bytes photo = testsupport::pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage());
  tap(*diyEditor_->cancelButton());
  advanceBy(0.5);
  settle();
  finishRenders();
  // The cast gives null if some other panel is on top of the stack, and the next line then stops
  // the test.
  auto diyPanel = std::dynamic_pointer_cast<PXDIYFilterPanelViewController>(root->panelViewControllerStack().back());
  ASSERT_NE(diyPanel, nullptr);
  tapConfirm(*diyPanel);
  ASSERT_EQ(edits().count(), stepsBefore + 1);
  EXPECT_STREQ(edits().filterArray().back()->className(), "PXDIYFilter");
  EXPECT_GT(maxDifference(testsupport::pixelsOf(*previewResult()), photo), 5) << "the chain's colour map is applied";
  tapUndo();
  EXPECT_EQ(edits().count(), stepsBefore);
  EXPECT_LE(maxDifference(testsupport::pixelsOf(*previewResult()), photo), 1);
}

TEST_F(LookPanelGoldenTest, ColourMapWithItsPalette) {
  openPhoto("coffee.png");
  auto panel = openColourMapFromTheDIYEditor(0.5f);
  ASSERT_NE(panel, nullptr);
  tap(*findItem(*panel->panelGadget()->view(), "color"));
  expectGolden("color_map_panel");
}

}  // namespace
