/*
 * Keeps a horizontal row of equally spaced cells whose views exist just around the visible range.
 * Changes of count, layout and scroll offset all end in updateCells, which works out the wanted
 * indexes, drops cells outside them and asks the owner's maker for missing ones. The maker must be
 * set before reload or grow, since setting it makes no cells.
 */
#include "panels/adjust/curve_strip.h"

#include <algorithm>
#include <cmath>

PXCurveStrip::PXCurveStrip(const gfx::Rect& frame) : PXScrollView(frame) {
  setShowsHorizontalScrollIndicator(false);
  setShowsVerticalScrollIndicator(false);
  setDecelerationRate(ui::ScrollView::kDecelerationRateFast);
  setBackgroundColor(gfx::Color::clear());
  setOpaque(false);
}

gfx::Rect PXCurveStrip::cellFrame(size_t index) {
  return gfx::makeRect(kInset + static_cast<double>(index) * (kCellWidth + kGap), 0, kCellWidth, kCellHeight);
}

size_t PXCurveStrip::cellsNearTheStart(double width) {
  // Matches updateCells at offset 0, but isn't capped by the count: width 320 gives ceil(315 / 74)
  // = 5, plus 3 beyond, so 8.
  return static_cast<size_t>(std::ceil(std::max(0.0, width - kInset) / (kCellWidth + kGap))) + kCellsBeyond;
}

void PXCurveStrip::reload(size_t count) {
  for (const auto& [index, cell] : cells_) cell->removeFromSuperview();
  // Emptied before growing, because updateCells keeps any cell whose index is already in the map.
  cells_.clear();
  grow(count);
}

void PXCurveStrip::grow(size_t count) {
  count_ = count;
  const double width = count == 0 ? 0 : cellFrame(count - 1).maxX() + kInset;
  setContentSize({width, bounds().height()});
  const gfx::Point offset = contentOffset();
  const double furthest = maximumContentOffset().x;
  // A smaller count can leave the old offset past the new end.
  if (offset.x > furthest) setContentOffset({furthest, offset.y});
  updateCells();
}

std::shared_ptr<ui::View> PXCurveStrip::cellAt(size_t index) const {
  const auto it = cells_.find(index);
  return it == cells_.end() ? nullptr : it->second;
}

void PXCurveStrip::scrollToCell(size_t index, bool animated) {
  if (index >= count_) return;
  scrollRectToVisible(cellFrame(index), animated);
  updateCells();
}

void PXCurveStrip::layoutSubviews() {
  PXScrollView::layoutSubviews();
  updateCells();
}

void PXCurveStrip::didChangeContentOffset() { updateCells(); }

void PXCurveStrip::updateCells() {
  size_t first = 0;
  size_t end = 0;
  if (count_ > 0 && cellMaker_) {
    const double stride = kCellWidth + kGap;
    const double left = contentOffset().x - kInset;
    // With offset 400 and width 320, left is 395: cells 5 to 9 show, and 2 to 12 are kept if the
    // count allows.
    const double shownFirst = std::floor(std::max(0.0, left) / stride);
    const double shownEnd = std::ceil(std::max(0.0, left + bounds().width()) / stride);
    first = static_cast<size_t>(std::max(0.0, shownFirst - static_cast<double>(kCellsBeyond)));
    end = std::min(count_, static_cast<size_t>(shownEnd) + kCellsBeyond);
    first = std::min(first, end);
  }
  bool changed = false;
  for (auto it = cells_.begin(); it != cells_.end();) {
    if (it->first >= first && it->first < end) {
      ++it;
      continue;
    }
    it->second->removeFromSuperview();
    it = cells_.erase(it);
    changed = true;
  }
  for (size_t index = first; index < end; ++index) {
    if (cells_.contains(index)) continue;
    auto cell = cellMaker_(index);
    // A null cell isn't stored, so the next update asks for that index again.
    if (!cell) continue;
    gfx::Rect frame = cellFrame(index);
    frame.size = cell->frame().size;
    cell->setFrame(frame);
    addSubview(cell);
    cells_.emplace(index, std::move(cell));
    changed = true;
  }
  if (changed && cellsChanged_) cellsChanged_();
}
