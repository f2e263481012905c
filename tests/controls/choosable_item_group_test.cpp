/*
 * Checks how a PXChoosableItemGroup places its icons, turns touches into choices and reports them
 * to its delegate. Typically a test builds a grid with makeGroup, touches it at the window points
 * that cell gives, and compares the items' own flags with the tags the delegate wrote down. Both
 * helpers rest on kOrigin and on 100 x 50 cells, so a change to the frame or the grid must be made
 * in both.
 */
#include "controls/choosable_item_group.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/controls/controls_test_util.h"
#include "tests/platform/ui/ui_pixels.h"

namespace choosable_item_group_test {

using controlstest::solidImage;

// In window coordinates, while the items' rects are relative to the group: the first icon is
// expected at y = -5, not 295.
constexpr gfx::Point kOrigin{20, 300};

// Keeps repeats and their order, so a test can tell one call from two with the same tag.
struct Told : PXChoosableItemGroupDelegate {
  void group_changeChoosedItem(PXChoosableItemGroup&, int tag) override { tags.push_back(tag); }
  std::vector<int> tags;
};

class ItemGroupTest : public controlstest::ControlsTest {
 protected:
  // 300 x 100, three columns and two rows of 100 x 50 cells, 60 x 60 icons
  // tagged 10, 11, ...
  std::shared_ptr<PXChoosableItemGroup> makeGroup(int items, bool multi = false) {
    auto group = PXChoosableItemGroup::initWithFrame(gfx::makeRect(kOrigin.x, kOrigin.y, 300, 100));
    group->setRowCount(2);
    group->setColCount(3);
    group->setMultiChoosable(multi);
    group->setDelegate(told_);
    for (int i = 0; i < items; ++i) group->addChoosableItem_tag(solidImage(60, 60), 10 + i);
    window_->addSubview(group);
    return group;
  }
  // The centre of cell (column, row) in the window.
  static gfx::Point cell(int column, int row) { return {kOrigin.x + 100 * column + 50, kOrigin.y + 50 * row + 25}; }
  static std::vector<bool> chosen(const PXChoosableItemGroup& group) {
    std::vector<bool> flags;
    for (const auto& item : group.items()) flags.push_back(item->choosed());
    return flags;
  }

  std::shared_ptr<Told> told_ = std::make_shared<Told>();
};

TEST_F(ItemGroupTest, IconsAreCentredInTheirCells) {
  auto group = makeGroup(6);
  // Taller than its cell: it overlaps the row above and the bottom edge.
  EXPECT_EQ(group->items()[4]->rect(), gfx::makeRect(120, 45, 60, 60));
  // Cell (0, 0) has its centre at (50, 25); taking half of 60 off each way gives (20, -5).
  EXPECT_EQ(group->items()[0]->rect(), gfx::makeRect(20, -5, 60, 60));
  // Beyond the grid, rows continue below the frame.
  group->addChoosableItem_tag(solidImage(60, 60), 99);
  // Index 6 falls in column 0 of row 2, centred at (50, 125), hence (20, 95).
  EXPECT_EQ(group->items()[6]->rect(), gfx::makeRect(20, 95, 60, 60));
}

TEST_F(ItemGroupTest, SingleChoiceTapsChooseAndTellEveryTime) {
  auto group = makeGroup(3);
  group->chooseItemByTag(12);
  EXPECT_EQ(chosen(*group), (std::vector<bool>{false, false, true}));
  // Choosing by tag from code is silent; the tags expected below come from taps alone.
  EXPECT_TRUE(told_->tags.empty());

  tap(cell(0, 0));
  EXPECT_EQ(chosen(*group), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(group->getChoosedItemsCount(), 1);
  tap(cell(0, 0));
  EXPECT_EQ(chosen(*group), (std::vector<bool>{true, false, false}));
  // The second tap changed no flag, yet it is told as well.
  EXPECT_EQ(told_->tags, (std::vector<int>{10, 10}));
}

TEST_F(ItemGroupTest, MultipleChoiceTapsToggle) {
  auto group = makeGroup(3, /*multi=*/true);
  group->chooseItemByTag(10);
  group->chooseItemByTag(12);
  EXPECT_EQ(group->getChoosedItemsCount(), 2);
  // This item has tag 12 and is already chosen, so the tap clears it and leaves only tag 10.
  tap(cell(2, 0));
  EXPECT_EQ(chosen(*group), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(group->getChoosedItemsCount(), 1);
  tap(cell(1, 0));
  EXPECT_EQ(group->getChoosedItemsCount(), 2);
  // Clearing and choosing by tap are both told, in the order of the taps.
  EXPECT_EQ(told_->tags, (std::vector<int>{12, 11}));
  group->chooseAllItems();
  EXPECT_EQ(group->getChoosedItemsCount(), 3);
  group->unchooseItemByTag(11);
  EXPECT_EQ(group->getChoosedItemsCount(), 2);
  group->unchooseAllItems();
  EXPECT_EQ(group->getChoosedItemsCount(), 0);
  EXPECT_EQ(chosen(*group), (std::vector<bool>{false, false, false}));
}

TEST_F(ItemGroupTest, ATouchThatEndsElsewhereChangesNothing) {
  auto group = makeGroup(5);
  down(cell(1, 0));
  EXPECT_EQ(group->touchDownItem(), group->items()[1]);
  move(cell(2, 0));
  EXPECT_EQ(group->touchDownItem(), group->items()[1]);
  up(cell(2, 0));
  EXPECT_EQ(group->touchDownItem(), nullptr);
  EXPECT_TRUE(told_->tags.empty());

  // Right of the last column is outside the grid, not the next row's start.
  down(cell(0, 1));
  // At 100 a column, x = 310 is column 3. Without a bounds check, row 0 would give index 0 * 3 + 3
  // = 3, the very item pressed.
  up({kOrigin.x + 310, kOrigin.y + 25});
  // Left of the grid is outside it too, however near.
  down(cell(0, 0));
  // -5 / 100 truncated towards zero is column 0, the column pressed, so a negative x has to be
  // ruled out before rounding.
  up({kOrigin.x - 5, kOrigin.y + 25});
  EXPECT_TRUE(told_->tags.empty());
  EXPECT_EQ(chosen(*group), (std::vector<bool>(5, false)));

  // A cancelled touch forgets the item.
  down(cell(0, 0));
  cancel(cell(0, 0));
  EXPECT_EQ(group->touchDownItem(), nullptr);
}

TEST_F(ItemGroupTest, ChosenTagsInItemOrder) {
  auto group = PXChoosableItemGroup::initWithFrame(gfx::makeRect(0, 0, 300, 100));
  group->setRowCount(1);
  group->setColCount(3);
  group->setMultiChoosable(true);
  for (int tag : {7, 5, 3}) group->addChoosableItem_tag(solidImage(20, 20), tag);
  group->chooseItemByTag(3);
  group->chooseItemByTag(7);
  // The index counts chosen items in the order they were added, not chosen: 7 was added first but
  // chosen last.
  EXPECT_EQ(group->getChoosedItemTagByIndex(0), 7);
  EXPECT_EQ(group->getChoosedItemTagByIndex(1), 3);
  EXPECT_EQ(group->getChoosedItemTagByIndex(2), -1);
  EXPECT_EQ(group->getChoosedItemTagByIndex(-1), -1);
}

TEST_F(ItemGroupTest, AMissingIconShowsTheStandIn) {
  controlstest::ScopedBundle bundle;
  bundle.add("res_error", solidImage(30, 30, 255, 0, 0));
  auto group = makeGroup(0);
  group->addChoosableItem_tag(nullptr, 1);
  ASSERT_TRUE(group->items()[0]->icon());
  // The 30 x 30 picture is centred by its own size: (50 - 15, 25 - 15).
  EXPECT_EQ(group->items()[0]->rect(), gfx::makeRect(35, 10, 30, 30));
}

TEST_F(ItemGroupTest, AGroupWithoutCellsDrawsAndChoosesNothing) {
  auto group = PXChoosableItemGroup::initWithFrame(gfx::makeRect(kOrigin.x, kOrigin.y, 300, 100));
  group->setDelegate(told_);
  window_->addSubview(group);
  group->addChoosableItem_tag(solidImage(60, 60), 1);
  tap(cell(0, 0));
  EXPECT_TRUE(told_->tags.empty());
  const uitest::Pixels pixels = uitest::drawn(*group);
  EXPECT_EQ(pixels.inkColumns().first, -1);

  // With cells, the same item draws.
  auto drawnGroup = makeGroup(1);
  // Shows that the -1 above comes from the missing rows and columns, not from an icon that never
  // draws.
  EXPECT_NE(uitest::drawn(*drawnGroup).inkColumns().first, -1);
}

}  // namespace
