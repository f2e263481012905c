#include "controls/cell_strip.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/label.h"
#include "platform/ui/text.h"
#include "tests/controls/controls_test_util.h"

namespace cell_strip_test {

const gfx::Color kMark = gfx::Color::rgb(1, 0.8, 0);

// A strip of the screen's width in a bar, its cells named by index, with
// what it made and dropped written down.
class CellStripTest : public controlstest::ControlsTest {
 protected:
  static constexpr PXCellStrip::Layout kLayout{.cell = {66, 86}, .gap = 8, .inset = 5, .cellsBeyond = 3};
  static constexpr double kStride = 66 + 8;

  CellStripTest() {
    bar_ = PXActionBar::initWithFrame(gfx::makeRect(0, 500, 375, 86));
    window_->addSubview(bar_);
    strip_ = std::make_shared<PXCellStrip>(gfx::makeRect(0, 0, 375, 86), kLayout);
    strip_->setCellMaker([this](size_t index) {
      made_.push_back(index);
      auto cell = PXCellStrip::makeCell(names_.at(index), {}, kPXChoosingMarkTypeRectangle, kMark, kLayout);
      cell->setActionBar(bar_);
      return cell;
    });
    strip_->setCellDropped([this](size_t index, const std::shared_ptr<PXActionBarChooseListItem>& cell) {
      dropped_.emplace_back(index, cell->internalName());
    });
    strip_->setCellsChanged([this] { ++changes_; });
    bar_->addSubview(strip_);
  }

  void list(size_t count) {
    names_.clear();
    for (size_t i = 0; i < count; ++i) names_.push_back("Cell " + std::to_string(i));
  }
  // The indices made, in order.
  std::vector<size_t> madeIndices() const {
    std::vector<size_t> indices;
    for (const auto& [index, cell] : strip_->cells()) indices.push_back(index);
    return indices;
  }
  static std::vector<size_t> range(size_t first, size_t end) {
    std::vector<size_t> indices;
    for (size_t i = first; i < end; ++i) indices.push_back(i);
    return indices;
  }
  // Each made cell stands at its place, shows its own name and is one of
  // the strip's subviews, which hold nothing else but `others` views.
  void expectCellsInPlace(size_t others = 0) const {
    std::set<const ui::View*> subviews;
    for (const auto& view : strip_->subviews()) subviews.insert(view.get());
    for (const auto& [index, cell] : strip_->cells()) {
      SCOPED_TRACE(index);
      EXPECT_EQ(cell->frame().origin, strip_->cellFrame(index).origin);
      EXPECT_EQ(cell->internalName(), names_.at(index));
      EXPECT_TRUE(subviews.erase(cell.get()));
    }
    EXPECT_EQ(subviews.size(), others) << "views that are no cells";
  }

  std::shared_ptr<PXActionBar> bar_;
  std::shared_ptr<PXCellStrip> strip_;
  std::vector<std::string> names_;
  std::vector<size_t> made_;
  std::vector<std::pair<size_t, std::string>> dropped_;
  int changes_ = 0;
};

// The cells whose frames meet what shows, and three beyond either edge, are
// made as the offset moves, each once while it stays near; the others are
// dropped and are no views.
TEST_F(CellStripTest, MakesTheCellsNearWhatShowsAndDropsTheOthersAsTheOffsetMoves) {
  list(1000);
  strip_->reload(1000);
  EXPECT_EQ(strip_->contentSize().width, 5 + 1000 * kStride - 8 + 5);
  EXPECT_EQ(madeIndices(), range(0, 8));
  EXPECT_EQ(madeIndices().size(), PXCellStrip::cellsNearTheStart(kLayout, 375));
  expectCellsInPlace();

  struct Case {
    double offset;
    size_t first, end;  // made: [first, end)
  };
  for (const Case& c : {
           // Cell 50 shows from its left edge; cells 50 to 55 meet the screen.
           Case{5 + 50 * kStride, 47, 59},
           // Only the gap after cell 49 shows at the left: 49 is not shown.
           Case{5 + 49 * kStride + 66 + 1, 47, 58},
           // One point of cell 49 shows.
           Case{5 + 49 * kStride + 65, 46, 58},
           // The end: the last cells, none past the count.
           Case{5 + 1000 * kStride - 8 + 5 - 375, 992, 1000},
           Case{0, 0, 8},
       }) {
    SCOPED_TRACE(c.offset);
    made_.clear();
    dropped_.clear();
    const std::vector<size_t> before = madeIndices();
    const int changes = changes_;
    strip_->setContentOffset({c.offset, 0});
    EXPECT_EQ(madeIndices(), range(c.first, c.end));
    expectCellsInPlace();
    // Made: those that were not; dropped: those that are no longer near.
    const std::set<size_t> was(before.begin(), before.end());
    std::vector<size_t> expectMade;
    for (size_t i = c.first; i < c.end; ++i) {
      if (!was.contains(i)) expectMade.push_back(i);
    }
    EXPECT_EQ(made_, expectMade);
    std::vector<std::pair<size_t, std::string>> expectDropped;
    for (size_t i : before) {
      if (i < c.first || i >= c.end) expectDropped.emplace_back(i, names_[i]);
    }
    EXPECT_EQ(dropped_, expectDropped);
    EXPECT_EQ(changes_, changes + (made_.empty() && dropped_.empty() ? 0 : 1));
  }

  // The same offset again makes nothing.
  made_.clear();
  strip_->setContentOffset({0, 0});
  EXPECT_TRUE(made_.empty());

  // scrollToCell brings a far cell in, as little as it takes.
  strip_->scrollToCell(600, false);
  EXPECT_NE(strip_->cellAt(600), nullptr);
  EXPECT_DOUBLE_EQ(strip_->contentOffset().x, strip_->cellFrame(600).maxX() - 375);
}

// Growing keeps the cells made; a reload makes them again, and a shorter
// list brings the offset back within it.
TEST_F(CellStripTest, GrowKeepsTheCellsAndReloadMakesThemAgain) {
  list(4);
  strip_->reload(4);
  EXPECT_EQ(madeIndices(), range(0, 4));
  const auto first = strip_->cellAt(0);
  list(40);
  strip_->grow(40);
  EXPECT_EQ(strip_->cellAt(0), first);
  EXPECT_EQ(madeIndices(), range(0, 8));

  strip_->setContentOffset({strip_->maximumContentOffset().x, 0});
  list(10);
  dropped_.clear();
  strip_->reload(10);
  EXPECT_NE(strip_->cellAt(9), nullptr);
  EXPECT_DOUBLE_EQ(strip_->contentOffset().x, strip_->maximumContentOffset().x);
  EXPECT_EQ(strip_->contentSize().width, 5 + 10 * kStride - 8 + 5);
  EXPECT_FALSE(dropped_.empty());
  expectCellsInPlace();

  list(0);
  strip_->reload(0);
  EXPECT_TRUE(strip_->cells().empty());
  EXPECT_TRUE(strip_->subviews().empty());
  EXPECT_EQ(strip_->contentOffset().x, 0);
}

// The chosen index is marked on its cell whenever that is made, through the
// bar, which lets go of a cell dropped; choosing another unmarks the one
// before.
TEST_F(CellStripTest, TheMarkFollowsTheChosenIndexThroughItsCellsComingAndGoing) {
  list(200);
  strip_->reload(200);
  strip_->setChosenIndex(100);
  EXPECT_EQ(strip_->chosenCell(), nullptr);
  EXPECT_EQ(bar_->currentItem(), nullptr);

  strip_->scrollToCell(100, false);
  const auto chosen = strip_->chosenCell();
  ASSERT_NE(chosen, nullptr);
  EXPECT_TRUE(chosen->isChosen());
  EXPECT_EQ(bar_->currentItem(), chosen);

  strip_->setContentOffset({0, 0});
  EXPECT_EQ(strip_->chosenCell(), nullptr);
  EXPECT_EQ(bar_->currentItem(), nullptr) << "the bar holds no dropped cell";
  strip_->scrollToCell(100, false);
  ASSERT_NE(strip_->chosenCell(), nullptr);
  EXPECT_NE(strip_->chosenCell(), chosen) << "made again";
  EXPECT_TRUE(strip_->chosenCell()->isChosen());

  const auto before = strip_->chosenCell();
  strip_->setChosenIndex(101);
  EXPECT_FALSE(before->isChosen());
  EXPECT_TRUE(strip_->cellAt(101)->isChosen());
  EXPECT_EQ(bar_->currentItem(), strip_->cellAt(101));
  strip_->setChosenIndex(std::nullopt);
  EXPECT_FALSE(strip_->cellAt(101)->isChosen());
  EXPECT_EQ(bar_->currentItem(), nullptr);
  // An index past the list chooses none.
  strip_->setChosenIndex(200);
  EXPECT_EQ(strip_->chosenIndex(), std::nullopt);

  // A reload leaves none chosen.
  strip_->setChosenIndex(101);
  strip_->reload(200);
  EXPECT_EQ(strip_->chosenIndex(), std::nullopt);
  EXPECT_EQ(bar_->currentItem(), nullptr);
}

// A removed cell shrinks and fades out, and leaves; the cells after it close
// up to their new places, keep their views, and the chosen index follows
// its cell; a cell that comes into view is made.
TEST_F(CellStripTest, ARemovedCellLeavesAndTheCellsAfterItCloseUp) {
  list(20);
  strip_->reload(20);
  strip_->setChosenIndex(5);
  const auto removed = strip_->cellAt(2);
  const auto third = strip_->cellAt(3);
  const auto chosen = strip_->cellAt(5);
  ASSERT_EQ(madeIndices(), range(0, 8));

  names_.erase(names_.begin() + 2);
  dropped_.clear();
  strip_->removeCell(2);
  EXPECT_EQ(strip_->count(), 19u);
  EXPECT_EQ(strip_->contentSize().width, 5 + 19 * kStride - 8 + 5);
  EXPECT_EQ(strip_->cellAt(2), third);
  EXPECT_EQ(strip_->chosenIndex(), 4u);
  EXPECT_EQ(strip_->cellAt(4), chosen);
  EXPECT_TRUE(chosen->isChosen());
  EXPECT_EQ(madeIndices(), range(0, 8)) << "the next cell is made at the end";
  EXPECT_EQ(dropped_, (std::vector<std::pair<size_t, std::string>>{{2, "Cell 2"}}));
  EXPECT_EQ(removed->superview(), strip_) << "it stays while it fades";
  EXPECT_EQ(removed->alpha(), 0);
  // The model places are the new ones at once; the views reach them on
  // screen when the animation ends.
  expectCellsInPlace(1);  // and the fading one
  advance(PXActionBar::kRemoveDuration + 0.1);
  EXPECT_EQ(removed->superview(), nullptr);
  expectCellsInPlace();

  // The chosen cell removed: none is chosen, the bar holds no mark.
  names_.erase(names_.begin() + 4);
  strip_->removeCell(4);
  EXPECT_EQ(strip_->chosenIndex(), std::nullopt);
  EXPECT_EQ(bar_->currentItem(), nullptr);
  advance(PXActionBar::kRemoveDuration + 0.1);
  expectCellsInPlace();

  // Past the end, nothing happens.
  strip_->removeCell(18);
  EXPECT_EQ(strip_->count(), 18u);
}

// The one rule for a cell's name: the label shows it on one line under the
// icon, reaching into the gaps either side, short of the next label, and
// cut with "…" only where it must; the cell keeps its width.
TEST_F(CellStripTest, ANameShowsWholeWhereItFitsTheCellAndItsGapsAndIsCutElsewhere) {
  const std::string cjk = "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\xAE\xE5\x90\x8D\xE5\x89\x8D\xE3\x81\xA7\xE3\x81\x99";
  for (const std::string& name : {std::string("Curve 0001"), std::string("Chain 0234"), std::string("W"),
                                  std::string(1000, 'M'), std::string("Late summer evening"), cjk,
                                  "\xFF\xFE not UTF-8 " + std::string(200, 'x')}) {
    SCOPED_TRACE(name.substr(0, 20));
    const auto cell = PXCellStrip::makeCell(name, {}, kPXChoosingMarkTypeRectangle, kMark, kLayout);
    EXPECT_EQ(cell->frame().size, (gfx::Size{66, 86}));
    EXPECT_EQ(cell->internalName(), name);
    EXPECT_EQ(cell->displayName(), name);
    const auto label = cell->label();
    ASSERT_NE(label, nullptr);
    EXPECT_LE(label->frame().width(), 66 + 8 - 2) << "short of the next cell's label";
    EXPECT_DOUBLE_EQ(label->frame().midX(), 33);
    EXPECT_EQ(label->frame().minY(), 66);
    const double textWidth = ui::measureText(label->text(), label->font()).width;
    EXPECT_LE(textWidth, label->frame().width());
    const bool fits = ui::measureText(name, label->font()).width <= 66 + 8 - 2 - 4;
    if (fits) {
      EXPECT_EQ(label->text(), name);
    } else {
      EXPECT_TRUE(label->text().ends_with("\xE2\x80\xA6")) << label->text();
    }
  }
  // The names the lists are full of fit.
  for (const char* name : {"Curve 0001", "Chain 0234"}) {
    EXPECT_EQ(PXCellStrip::makeCell(name, {}, kPXChoosingMarkTypeRectangle, kMark, kLayout)->label()->text(), name);
  }

  // A made cell renamed in place; a cell not made is left to its maker.
  list(30);
  strip_->reload(30);
  const auto cell = strip_->cellAt(1);
  names_[1] = "A much longer name than before";
  strip_->renameCell(1, names_[1]);
  EXPECT_EQ(strip_->cellAt(1), cell);
  EXPECT_EQ(cell->internalName(), names_[1]);
  EXPECT_TRUE(cell->label()->text().ends_with("\xE2\x80\xA6"));
  EXPECT_EQ(cell->frame().width(), 66);
  strip_->renameCell(25, "Far");
  EXPECT_EQ(strip_->cellAt(25), nullptr);
}

}  // namespace cell_strip_test
