#pragma once
// PXCellStrip: a scrolling row of cells of one size side by side, for lists
// of saved things that may run to thousands (the saved curves, the DIY
// filters). Only the cells on screen, and a few either side, exist as
// views: the owner's cell maker makes those that come near as the strip
// scrolls, and the strip drops those that leave, with all they hold (their
// pictures, their bitmaps, what the compositor drew them into). No view is
// wider than the screen, however many cells there are.
//
// The owner keeps the list; the strip knows its count. A change of the list
// is made in the owner's list first and then told to the strip (reload,
// grow, removeCell), so that the cells it makes meanwhile read the list as
// it now is.
//
// One cell may be chosen: the strip keeps its index and marks its cell
// whenever it is made, through the cell's action bar (the bar's current
// item), so a mark outlives its cell scrolling away and back.
//
// A cell's name shows on one line under its icon, cut with "…" where it
// would meet the next cell's label (nameCell): the one rule for every list
// of this kind.
//
// Main thread only. Made with std::make_shared.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "controls/action_bar.h"

class PXCellStrip : public PXScrollView {
 public:
  struct Layout {
    // A cell: an icon as wide as the cell, square, over one line of name.
    gfx::Size cell = {66, 86};
    double gap = 8;
    // Before the first cell and after the last.
    double inset = 5;
    // Cells kept made beyond each edge of what shows.
    size_t cellsBeyond = 3;
  };

  using CellMaker = std::function<std::shared_ptr<PXActionBarChooseListItem>(size_t index)>;
  // `index` is where the cell stood; the owner's list may have changed
  // since (a removal, a reload), so an owner that keeps cells checks that
  // the cell is the one it keeps there.
  using CellDropped = std::function<void(size_t index, const std::shared_ptr<PXActionBarChooseListItem>& cell)>;

  PXCellStrip(const gfx::Rect& frame, const Layout& layout);

  const Layout& layout() const { return layout_; }

  // Makes the cell of an index (placed by the strip, at the size the maker
  // gave it), whenever it comes near the screen.
  void setCellMaker(CellMaker maker) { cellMaker_ = std::move(maker); }
  // Told of each cell the strip lets go of, as it goes.
  void setCellDropped(CellDropped dropped) { cellDropped_ = std::move(dropped); }
  // Told after the cells near the screen changed (made or dropped).
  void setCellsChanged(std::function<void()> changed) { cellsChanged_ = std::move(changed); }

  // `count` cells, every one made again and none chosen; the offset is kept
  // where it can be.
  void reload(size_t count);
  // More cells after those there are, which stay as they are.
  void grow(size_t count);
  // The cell of that index has left the list: it shrinks and fades out,
  // the cells after it close up, and the chosen index follows its cell (a
  // removed chosen cell leaves none chosen).
  void removeCell(size_t index);
  // Names the cell of that index anew, when it is made (nameCell).
  void renameCell(size_t index, const std::string& name);

  size_t count() const { return count_; }
  // The cell of that index while it is made, else nullptr.
  std::shared_ptr<PXActionBarChooseListItem> cellAt(size_t index) const;
  // The index of a cell while it is made.
  std::optional<size_t> indexOfCell(const ui::View& cell) const;
  const std::map<size_t, std::shared_ptr<PXActionBarChooseListItem>>& cells() const { return cells_; }
  // Where the cell of that index stands in the content.
  gfx::Rect cellFrame(size_t index) const { return cellFrame(layout_, index); }
  static gfx::Rect cellFrame(const Layout& layout, size_t index);
  // How many cells are made while a strip of that width shows its start.
  static size_t cellsNearTheStart(const Layout& layout, double width);
  // Scrolls as little as it takes to show the cell.
  void scrollToCell(size_t index, bool animated);

  // The chosen cell's index (none by default); its cell is marked while it
  // is made, and unmarked when another is chosen.
  void setChosenIndex(std::optional<size_t> index);
  std::optional<size_t> chosenIndex() const { return chosen_; }
  std::shared_ptr<PXActionBarChooseListItem> chosenCell() const { return chosen_ ? cellAt(*chosen_) : nullptr; }

  // A cell of the layout: an item without an icon of its own (the owner
  // gives it its picture), as wide as the cell, named by nameCell.
  static std::shared_ptr<PXActionBarChooseListItem> makeCell(const std::string& name, PXItemAction action,
                                                            PXChoosingMarkType markType, gfx::Color markColor,
                                                            const Layout& layout);
  // The name of a cell, its internal and display name, shown by its label
  // on one line under the icon, cut with "…" to the cell's width and the
  // gaps either side, short of the next cell's label: "Curve 0001" and
  // "Chain 0234" show whole, a long name is cut, and no name makes a cell
  // wider than its neighbours' places allow.
  static void nameCell(PXActionBarChooseListItem& cell, const std::string& name, const Layout& layout);

  void layoutSubviews() override;

 protected:
  void didChangeContentOffset() override;

 private:
  // Makes the cells near what shows and drops the others.
  void updateCells();
  void setCount(size_t count);
  void drop(size_t index, const std::shared_ptr<PXActionBarChooseListItem>& cell);
  static void mark(const std::shared_ptr<PXActionBarChooseListItem>& cell, bool chosen);

  Layout layout_;
  size_t count_ = 0;
  std::optional<size_t> chosen_;
  std::map<size_t, std::shared_ptr<PXActionBarChooseListItem>> cells_;
  CellMaker cellMaker_;
  CellDropped cellDropped_;
  std::function<void()> cellsChanged_;
};
