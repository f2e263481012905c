// The table view under synthetic touches: editing mode (delete, reorder,
// selection), cell reuse while scrolling, and what a reload ends.

#include "platform/ui/table_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/ui/label.h"
#include "tests/platform/ui/ui_test_util.h"

namespace table_view_test {

// Serves as data source and delegate at once. The names are the truth that the table shows,
// commitDelete and moveRow change them as an app would, and the vectors record the calls for the
// tests to check.
class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  explicit Rows(int count) {
    for (int i = 0; i < count; ++i) names.push_back("row " + std::to_string(i));
  }
  int numberOfRows(ui::TableView&, int) override { return int(names.size()); }
  std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath path) override {
    auto cell = table.dequeueReusableCell("Cell");
    if (!cell) {
      cell = std::make_shared<ui::TableViewCell>("Cell");
      // Counts the cells that were built, not those handed back by the table, which is what the
      // scrolling test measures reuse by.
      ++made;
    }
    cell->textLabel()->setText(names[size_t(path.row)]);
    return cell;
  }
  bool canEditRow(ui::TableView&, ui::IndexPath) override { return true; }
  bool canMoveRow(ui::TableView&, ui::IndexPath) override { return true; }
  void commitDelete(ui::TableView& table, ui::IndexPath path) override {
    deleted.push_back(path.row);
    // The name goes before the table is told. The table compares its own count with the data
    // source, so with five rows it must find four names when deleteRows runs; a mismatch makes it
    // reload instead.
    names.erase(names.begin() + path.row);
    table.deleteRows({path}, ui::TableViewRowAnimation::Fade);
  }
  void moveRow(ui::TableView&, ui::IndexPath from, ui::IndexPath to) override {
    moves.emplace_back(from.row, to.row);
    // Copied out first, because the erase destroys the original. The target counts positions after
    // the removal: moving 3 to 1 in rows 0 to 5 gives 0, 3, 1, 2, 4, 5.
    std::string name = names[size_t(from.row)];
    names.erase(names.begin() + from.row);
    names.insert(names.begin() + to.row, name);
  }
  double heightForRow(ui::TableView&, ui::IndexPath) override { return 80; }
  ui::IndexPath targetForMove(ui::TableView&, ui::IndexPath, ui::IndexPath proposed) override {
    // Records what the table proposed before the answer changes it, so a proposal of 0 stays
    // visible although the target becomes 1.
    proposals.push_back(proposed.row);
    // The first row stays first.
    return proposed.row == 0 ? ui::IndexPath{proposed.section, 1} : proposed;
  }
  void didSelectRow(ui::TableView&, ui::IndexPath path) override { selected.push_back(path.row); }

  std::vector<std::string> names;
  int made = 0;
  std::vector<int> deleted;
  std::vector<std::pair<int, int>> moves;
  std::vector<int> proposals;
  std::vector<int> selected;
};

class TableViewTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    window = makeWindow();
    // The table starts 20 points down the window and is 600 high, which is 7.5 rows of 80 points.
    table = std::make_shared<ui::TableView>(gfx::makeRect(0, 20, 375, 600));
    window->addSubview(table);
  }
  // The source and delegate are set before the reload that asks them for rows, and the layout
  // follows so that the cells exist when a test looks them up. The rows are kept in the fixture so
  // that a test can read its records.
  void show(const std::shared_ptr<Rows>& source, bool editing) {
    rows = source;
    table->setDataSource(rows);
    table->setDelegate(rows);
    table->setEditing(editing);
    table->setAllowsSelectionDuringEditing(true);
    table->reloadData();
    window->layoutAndDisplayIfNeeded();
  }
  // The middle of a part of the row's cell, in the window.
  gfx::Point in(int row, gfx::Rect (ui::TableViewCell::*part)() const) {
    auto cell = table->cellForRow({0, row});
    // Not fatal, so the next line has to return before the missing cell is dereferenced.
    EXPECT_NE(cell, nullptr) << "row " << row << " is not visible";
    if (!cell) return {};
    const gfx::Rect r = ((*cell).*part)();
    return cell->convertPointToView({r.midX(), r.midY()}, nullptr);
  }
  // Works from the table's geometry and not from a cell, so unlike in() it needs no visible row.
  gfx::Point middleOf(int row) {
    const gfx::Rect r = table->rectForRow({0, row});
    return table->convertPointToView({r.midX(), r.midY()}, nullptr);
  }
  // Dereferences the cell without a check, so it is only for rows that are visible.
  std::string textOf(int row) { return table->cellForRow({0, row})->textLabel()->text(); }

  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::TableView> table;
  std::shared_ptr<Rows> rows;
};

TEST_F(TableViewTest, RevealingDeleteAndTappingItCommitsOnce) {
  show(std::make_shared<Rows>(5), true);
  // Kept so that the later checks look at this very cell, even after its row is gone and index 2
  // belongs to another.
  auto cell = table->cellForRow({0, 2});
  ASSERT_TRUE(cell->showsDeleteControl());
  EXPECT_FALSE(cell->showsDeleteConfirmation());

  uitest::tap(*window, in(2, &ui::TableViewCell::deleteControlFrame));
  EXPECT_TRUE(cell->showsDeleteConfirmation());
  EXPECT_TRUE(rows->deleted.empty()) << "revealing commits nothing";

  // A touch elsewhere puts the button away and selects nothing.
  uitest::tap(*window, middleOf(4));
  EXPECT_FALSE(cell->showsDeleteConfirmation());
  EXPECT_TRUE(rows->selected.empty());

  uitest::tap(*window, in(2, &ui::TableViewCell::deleteControlFrame));
  // Read once, before the first tap. Both taps land on the same spot, and the second one comes
  // while the row is fading; it must not delete the row that has moved up to index 2.
  const gfx::Point button = in(2, &ui::TableViewCell::deleteButtonFrame);
  uitest::tap(*window, button);
  uitest::tap(*window, button);
  EXPECT_EQ(rows->deleted, std::vector<int>{2});
  // The count drops at once and does not wait for the fade.
  EXPECT_EQ(table->numberOfRows(0), 4);

  advanceTo(ui::TableView::kRowAnimationDuration + 0.1);
  window->layoutAndDisplayIfNeeded();
  EXPECT_EQ(cell->superview(), nullptr) << "the faded cell went back to the pool";
  // With "row 2" gone the names are rows 0, 1, 3 and 4, so index 2 now shows "row 3".
  EXPECT_EQ(textOf(2), "row 3");
  EXPECT_EQ(table->cellForRow({0, 2})->frame(), table->rectForRow({0, 2}));
}

TEST_F(TableViewTest, DraggingAGripAsksTheDelegateAndCommitsItsTargetOnRelease) {
  show(std::make_shared<Rows>(6), true);
  // Held to check after the drop that the same cell object, and not a replacement, stands at the
  // new place.
  auto lifted = table->cellForRow({0, 3});
  const gfx::Point grip = in(3, &ui::TableViewCell::reorderControlFrame);
  window->handleTouch(0, ui::TouchPhase::Began, grip);
  EXPECT_EQ(table->movingRowSource(), (ui::IndexPath{0, 3}));
  // Six steps of 40 points make 240, three rows up. The middle of row 3 is at 280, so the finger
  // ends at 40, inside row 0. The table proposes 0 and the delegate turns that into 1.
  for (int step = 1; step <= 6; ++step) {
    window->handleTouch(0, ui::TouchPhase::Moved, {grip.x, grip.y - 240.0 * step / 6});
  }
  EXPECT_FALSE(rows->proposals.empty());
  EXPECT_EQ(rows->proposals.back(), 0);
  EXPECT_EQ(table->movingRowTarget(), (ui::IndexPath{0, 1}));
  EXPECT_TRUE(rows->moves.empty()) << "nothing is committed before the release";
  window->handleTouch(0, ui::TouchPhase::Ended, {grip.x, grip.y - 240});

  EXPECT_EQ(rows->moves, (std::vector<std::pair<int, int>>{{3, 1}}));
  EXPECT_EQ(rows->names, (std::vector<std::string>{"row 0", "row 3", "row 1", "row 2", "row 4", "row 5"}));
  advanceTo(1);
  window->layoutAndDisplayIfNeeded();
  EXPECT_EQ(table->cellForRow({0, 1}), lifted) << "the cell went with its row";
  // Six rows take 480 of the table's 600 points, so each has a visible cell and textOf can be used
  // on all of them.
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(textOf(r), rows->names[size_t(r)]);
    EXPECT_EQ(table->cellForRow({0, r})->frame(), table->rectForRow({0, r})) << r;
  }
  EXPECT_TRUE(rows->selected.empty()) << "a drag selects nothing";
}

TEST_F(TableViewTest, ALiftedRowHeldAtTheBottomEdgeScrollsAndDropsFarDown) {
  show(std::make_shared<Rows>(20), true);
  const gfx::Point grip = in(2, &ui::TableViewCell::reorderControlFrame);
  window->handleTouch(0, ui::TouchPhase::Began, grip);
  // The table is not scrolled yet, so 590 lies 10 points above its bottom edge.
  const gfx::Point edge{grip.x, table->convertPointToView({0, 590}, nullptr).y};
  window->handleTouch(0, ui::TouchPhase::Moved, edge);
  // No further touch event is sent. The finger rests near the edge, and the passing of time alone
  // has to move the table.
  advanceTo(0.5);
  EXPECT_GT(table->contentOffset().y, 100);
  advanceTo(10);
  // Twenty rows are 1600 points high, so 600 visible points leave 1000 to scroll. Exact equality
  // means that the offset is held at the limit and does not run past it.
  EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y) << "it stops at the end";
  // The target has to follow the scrolling although the finger is still: at the end it is over
  // 1000 + 590 = 1590, inside row 19.
  EXPECT_EQ(table->movingRowTarget(), (ui::IndexPath{0, 19}));
  window->handleTouch(0, ui::TouchPhase::Moved, {edge.x, edge.y - 300});
  const double resting = table->contentOffset().y;
  advanceTo(11);
  EXPECT_EQ(table->contentOffset().y, resting) << "away from the edges the table keeps still";
  window->handleTouch(0, ui::TouchPhase::Ended, {edge.x, edge.y - 300});
  ASSERT_EQ(rows->moves.size(), 1u);
  EXPECT_EQ(rows->moves[0].first, 2);
  // The finger is now near 1000 + 290 = 1290, around row 16. The bound is loose, and asks only
  // that the row went far beyond what was visible at first.
  EXPECT_GT(rows->moves[0].second, 12);
}

TEST_F(TableViewTest, ARowDroppedWhereItCameFromOrCutShortByAReloadMovesNothing) {
  show(std::make_shared<Rows>(6), true);
  const gfx::Point grip = in(2, &ui::TableViewCell::reorderControlFrame);
  window->handleTouch(0, ui::TouchPhase::Began, grip);
  // Goes 85 points down, past a full row, and then back to within 5 points of the start. The drop
  // is on the row's own place, so moveRow must not be called.
  window->handleTouch(0, ui::TouchPhase::Moved, {grip.x, grip.y + 85});
  window->handleTouch(0, ui::TouchPhase::Moved, {grip.x, grip.y + 5});
  window->handleTouch(0, ui::TouchPhase::Ended, {grip.x, grip.y + 5});
  EXPECT_TRUE(rows->moves.empty());

  window->handleTouch(0, ui::TouchPhase::Began, grip);
  window->handleTouch(0, ui::TouchPhase::Moved, {grip.x, grip.y + 170});
  // The reload comes while the finger is down. The Moved and Ended events after it belong to a
  // touch whose drag is over, so they must commit nothing.
  table->reloadData();
  EXPECT_FALSE(table->movingRowSource()) << "a reload ends the drag";
  window->handleTouch(0, ui::TouchPhase::Moved, {grip.x, grip.y + 200});
  window->handleTouch(0, ui::TouchPhase::Ended, {grip.x, grip.y + 200});
  EXPECT_TRUE(rows->moves.empty());
  advanceTo(1);
  window->layoutAndDisplayIfNeeded();
  for (int r = 0; r < 6; ++r) EXPECT_EQ(table->cellForRow({0, r})->frame(), table->rectForRow({0, r}));
}

TEST_F(TableViewTest, ADeleteOfARowAReloadRemovedDoesNothingAndLogs) {
  show(std::make_shared<Rows>(5), true);
  uitest::tap(*window, in(4, &ui::TableViewCell::deleteControlFrame));
  const gfx::Point button = in(4, &ui::TableViewCell::deleteButtonFrame);
  // The rows vanish from the source first and the reload follows, so the point saved above now
  // refers to a row that no longer exists.
  rows->names.resize(2);
  table->reloadData();
  uitest::tap(*window, button);
  EXPECT_TRUE(rows->deleted.empty());

  // Starts here, so that only messages from the two direct deleteRows calls are counted.
  fnd::LogCapture log;
  table->deleteRows({{0, 3}}, ui::TableViewRowAnimation::Fade);
  EXPECT_EQ(log.countContaining("no row 3"), 1u);
  EXPECT_EQ(table->numberOfRows(0), 2);

  // Counts that disagree with the data source reload instead.
  rows->names.resize(1);
  // The table still knows two rows, and deleting both would leave none, but the source reports
  // one. The table then drops the deletion and takes the source's count.
  table->deleteRows({{0, 0}, {0, 1}}, ui::TableViewRowAnimation::Fade);
  EXPECT_EQ(log.countContaining("reloading"), 1u);
  EXPECT_EQ(table->numberOfRows(0), 1);
}

TEST_F(TableViewTest, ATapSelectsWhileEditingOnlyWhenAllowed) {
  show(std::make_shared<Rows>(5), true);
  uitest::tap(*window, middleOf(1));
  EXPECT_EQ(rows->selected, std::vector<int>{1});
  EXPECT_EQ(table->indexPathForSelectedRow(), (ui::IndexPath{0, 1}));
  EXPECT_TRUE(table->cellForRow({0, 1})->isSelected());

  table->deselectRow({0, 1}, true);
  // The clock has not moved, so both the table's record and the cell's state must clear at once,
  // even though the deselection is animated.
  EXPECT_FALSE(table->indexPathForSelectedRow());
  EXPECT_FALSE(table->cellForRow({0, 1})->isSelected());

  table->setAllowsSelectionDuringEditing(false);
  uitest::tap(*window, middleOf(3));
  // Still the single entry from the first tap, so the tap on row 3 was ignored.
  EXPECT_EQ(rows->selected, std::vector<int>{1});
  // The permission stays switched off. The same tap now selects, which shows that it applies to
  // editing mode alone.
  table->setEditing(false);
  uitest::tap(*window, middleOf(3));
  EXPECT_EQ(rows->selected, (std::vector<int>{1, 3}));
}

TEST_F(TableViewTest, FiveHundredRowsMakeOnlyTheVisibleCellsAndReuseThemWhileScrolling) {
  show(std::make_shared<Rows>(500), false);
  // 600 / 80 is 7.5, and the half-visible row needs a cell as well, which makes 8.
  const size_t visible = table->indexPathsForVisibleRows().size();
  EXPECT_EQ(visible, 8u) << "600 points of 80-point rows";
  EXPECT_EQ(rows->made, 8);
  EXPECT_EQ(table->contentSize().height, 500 * 80);

  // Steps of 37 points do not line up with the rows, so the table stops at many partial offsets.
  // At 74, for example, it shows 74 to 674, which touches rows 0 to 8. The layout in each step
  // lets cells leave and return as in a real scroll.
  for (double y = 0; y <= 20000; y += 37) {
    table->setContentOffset({0, y});
    window->layoutAndDisplayIfNeeded();
  }
  // The loop's last stop is 540 * 37 = 19980, so the final offset is set by itself.
  table->setContentOffset({0, 20000});
  window->layoutAndDisplayIfNeeded();
  // Nine rows is the most that can be partly visible at once, so no more cells than that are
  // needed.
  EXPECT_LE(rows->made, 9) << "cells are reused, not made per row";
  const auto shown = table->indexPathsForVisibleRows();
  ASSERT_FALSE(shown.empty());
  for (const ui::IndexPath& path : shown) {
    EXPECT_EQ(textOf(path.row), "row " + std::to_string(path.row));
    EXPECT_EQ(table->cellForRow(path)->superview(), table);
  }
  // 20000 / 80 is exactly 250, so that row stands at the top edge.
  EXPECT_EQ(shown.front().row, 250);
  // Each cell that was made is either on show or waiting in the pool, so none was lost on the way.
  EXPECT_EQ(int(shown.size() + table->reusableCellCount()), rows->made);
}

}  // namespace
