#pragma once
// PXCurveStrip: the scrolling row of the saved curves, cells of one width
// side by side. Only the cells on screen, and a few either side, exist as
// views: a folder of thousands of curves costs the views of a screenful,
// and scrolling makes the cells that come into view (and drops those that
// leave it) through the owner's cell maker.
//
// Main thread only. Made with std::make_shared.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>

#include "controls/action_bar.h"

class PXCurveStrip : public PXScrollView {
 public:
  // A cell: the curve's thumbnail over its name, one line under it.
  static constexpr double kCellWidth = 66;
  static constexpr double kCellHeight = 86;
  static constexpr double kGap = 8;
  static constexpr double kInset = 5;
  // Cells kept made beyond each edge of what shows.
  static constexpr size_t kCellsBeyond = 3;

  using CellMaker = std::function<std::shared_ptr<ui::View>(size_t index)>;

  explicit PXCurveStrip(const gfx::Rect& frame);

  // Makes the cell of an index (placed by the strip), whenever it comes
  // near the screen.
  void setCellMaker(CellMaker maker) { cellMaker_ = std::move(maker); }
  // Told after the cells near the screen changed (made or dropped).
  void setCellsChanged(std::function<void()> changed) { cellsChanged_ = std::move(changed); }

  // `count` cells, every one made again; the offset is kept where it can be.
  void reload(size_t count);
  // More cells after those there are, which stay as they are.
  void grow(size_t count);
  size_t count() const { return count_; }
  // The cell of that index while it is made, else nullptr.
  std::shared_ptr<ui::View> cellAt(size_t index) const;
  const std::map<size_t, std::shared_ptr<ui::View>>& cells() const { return cells_; }
  // Where the cell of that index stands in the content.
  static gfx::Rect cellFrame(size_t index);
  // How many cells are made while a strip of that width shows its start.
  static size_t cellsNearTheStart(double width);
  // Scrolls as little as it takes to show the cell.
  void scrollToCell(size_t index, bool animated);

  void layoutSubviews() override;

 protected:
  void didChangeContentOffset() override;

 private:
  // Makes the cells near what shows and drops the others.
  void updateCells();

  size_t count_ = 0;
  std::map<size_t, std::shared_ptr<ui::View>> cells_;
  CellMaker cellMaker_;
  std::function<void()> cellsChanged_;
};
