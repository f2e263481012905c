#include "controls/cell_strip.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/animation.h"
#include "platform/ui/label.h"
#include "platform/ui/text.h"

namespace {

// Between two neighbouring labels, each reaching into the gap between
// their cells.
constexpr double kLabelsApart = 2;
// Kept clear beside the text of a label cut to fit, and the room an action
// bar gives a label beyond its text.
constexpr double kLabelPadding = 4;
constexpr double kLabelRoom = 10;

}  // namespace

PXCellStrip::PXCellStrip(const gfx::Rect& frame, const Layout& layout) : PXScrollView(frame), layout_(layout) {
  setShowsHorizontalScrollIndicator(false);
  setShowsVerticalScrollIndicator(false);
  setDecelerationRate(ui::ScrollView::kDecelerationRateFast);
  setBackgroundColor(gfx::Color::clear());
  setOpaque(false);
}

gfx::Rect PXCellStrip::cellFrame(const Layout& layout, size_t index) {
  return gfx::makeRect(layout.inset + static_cast<double>(index) * (layout.cell.width + layout.gap), 0,
                       layout.cell.width, layout.cell.height);
}

size_t PXCellStrip::cellsNearTheStart(const Layout& layout, double width) {
  const double stride = layout.cell.width + layout.gap;
  return static_cast<size_t>(std::ceil(std::max(0.0, width - layout.inset) / stride)) + layout.cellsBeyond;
}

std::shared_ptr<PXActionBarChooseListItem> PXCellStrip::makeCell(const std::string& name, PXItemAction action,
                                                                PXChoosingMarkType markType, gfx::Color markColor,
                                                                const Layout& layout) {
  auto cell = PXActionBarChooseListItem::
      initDynamicItemWithInternalName_displayName_action_target_choosingMarkType_choosingMarkColor_buttonDimension(
          name, name, std::move(action), markType, markColor, {layout.cell.width, layout.cell.width});
  // Every cell as wide as the next, whatever its name: a long name is cut,
  // never a view wider than its place (or than can be drawn).
  cell->setFrame(gfx::makeRect(0, 0, layout.cell.width, layout.cell.height));
  nameCell(*cell, name, layout);
  return cell;
}

void PXCellStrip::nameCell(PXActionBarChooseListItem& cell, const std::string& name, const Layout& layout) {
  cell.setInternalName(name);
  // The item's own relabelling would size a dynamic item to the whole name.
  cell.PXActionBarItem::setDisplayName(name);
  const auto label = cell.label();
  if (!label) return;
  // A label may reach into the gaps either side, short of the next cell's
  // label.
  const double widest = layout.cell.width + layout.gap - kLabelsApart;
  std::string text = ui::truncateTextToWidth(name, label->font(), widest - kLabelPadding);
  const double width = std::min(ui::measureText(text, label->font()).width + kLabelRoom, widest);
  label->setText(std::move(text));
  const double iconHeight = cell.buttonDimension().height;
  label->setFrame(gfx::makeRect((cell.bounds().width() - width) / 2, iconHeight, width,
                                std::max(0.0, layout.cell.height - iconHeight)));
}

void PXCellStrip::reload(size_t count) {
  chosen_.reset();
  const auto cells = std::move(cells_);
  cells_.clear();
  for (const auto& [index, cell] : cells) {
    cell->removeFromSuperview();
    drop(index, cell);
  }
  setCount(count);
}

void PXCellStrip::grow(size_t count) { setCount(std::max(count, count_)); }

void PXCellStrip::setCount(size_t count) {
  count_ = count;
  const double width = count == 0 ? 0 : cellFrame(count - 1).maxX() + layout_.inset;
  setContentSize({width, bounds().height()});
  const gfx::Point offset = contentOffset();
  const double furthest = maximumContentOffset().x;
  if (offset.x > furthest) setContentOffset({furthest, offset.y});
  updateCells();
}

void PXCellStrip::removeCell(size_t index) {
  if (index >= count_) return;
  std::shared_ptr<PXActionBarChooseListItem> removed;
  if (const auto it = cells_.find(index); it != cells_.end()) {
    removed = it->second;
    cells_.erase(it);
  }
  std::map<size_t, std::shared_ptr<PXActionBarChooseListItem>> shifted;
  for (auto& [i, cell] : cells_) shifted.emplace_hint(shifted.end(), i > index ? i - 1 : i, std::move(cell));
  cells_ = std::move(shifted);
  if (chosen_ && *chosen_ == index) {
    chosen_.reset();
  } else if (chosen_ && *chosen_ > index) {
    --*chosen_;
  }
  if (removed) {
    drop(index, removed);
    ui::animate(
        PXActionBar::kRemoveDuration,
        [&] {
          removed->setAlpha(0);
          removed->setTransform(gfx::AffineTransform::makeScale(0.1, 0.1));
        },
        // Weakly: the cell holds its animation, and with it this completion.
        [weak = std::weak_ptr<ui::View>(removed)](bool) {
          if (auto gone = weak.lock()) gone->removeFromSuperview();
        });
  }
  // Cells that come near meanwhile are made at their places.
  setCount(count_ - 1);
  // Those after the removed one close up from one place further on.
  const auto centreOf = [this](size_t i, const ui::View& cell) {
    const gfx::Rect place = cellFrame(i);
    return gfx::Point{place.minX() + cell.bounds().width() / 2, place.minY() + cell.bounds().height() / 2};
  };
  std::vector<std::pair<size_t, std::shared_ptr<PXActionBarChooseListItem>>> closing(cells_.lower_bound(index),
                                                                                     cells_.end());
  for (const auto& [i, cell] : closing) cell->setCenter(centreOf(i + 1, *cell));
  ui::animate(PXActionBar::kRemoveDuration, [&] {
    for (const auto& [i, cell] : closing) cell->setCenter(centreOf(i, *cell));
  });
}

void PXCellStrip::renameCell(size_t index, const std::string& name) {
  if (const auto cell = cellAt(index)) nameCell(*cell, name, layout_);
}

std::shared_ptr<PXActionBarChooseListItem> PXCellStrip::cellAt(size_t index) const {
  const auto it = cells_.find(index);
  return it == cells_.end() ? nullptr : it->second;
}

std::optional<size_t> PXCellStrip::indexOfCell(const ui::View& cell) const {
  for (const auto& [index, made] : cells_) {
    if (made.get() == &cell) return index;
  }
  return std::nullopt;
}

void PXCellStrip::scrollToCell(size_t index, bool animated) {
  if (index >= count_) return;
  scrollRectToVisible(cellFrame(index), animated);
  updateCells();
}

void PXCellStrip::setChosenIndex(std::optional<size_t> index) {
  if (index && *index >= count_) index.reset();
  if (chosen_ && chosen_ != index) {
    if (const auto cell = cellAt(*chosen_)) mark(cell, false);
  }
  chosen_ = index;
  if (chosen_) {
    if (const auto cell = cellAt(*chosen_)) mark(cell, true);
  }
}

void PXCellStrip::mark(const std::shared_ptr<PXActionBarChooseListItem>& cell, bool chosen) {
  // Through the cell's bar, whose current item it then is (a touch marks a
  // cell there too): the bar unmarks the one before.
  const auto bar = cell->actionBar();
  if (chosen && bar) {
    bar->setCurrentItemInternal(cell);
  } else if (!chosen && bar && bar->currentItem() == cell) {
    bar->unchooseCurrentItem();
  } else if (cell->isChosen() != chosen) {
    cell->setHighlighted(chosen);
  }
}

void PXCellStrip::drop(size_t index, const std::shared_ptr<PXActionBarChooseListItem>& cell) {
  // The bar lets go of a mark on a cell that is gone.
  mark(cell, false);
  if (cellDropped_) cellDropped_(index, cell);
}

void PXCellStrip::layoutSubviews() {
  PXScrollView::layoutSubviews();
  updateCells();
}

void PXCellStrip::didChangeContentOffset() { updateCells(); }

void PXCellStrip::updateCells() {
  size_t first = 0;
  size_t end = 0;
  if (count_ > 0 && cellMaker_) {
    const double stride = layout_.cell.width + layout_.gap;
    // The cells whose frames meet what shows (a gap alone shows no cell).
    const double left = contentOffset().x - layout_.inset;
    const double shownFirst = std::max(0.0, std::floor((left - layout_.cell.width) / stride) + 1);
    const double shownEnd = std::ceil(std::max(0.0, left + bounds().width()) / stride);
    const double beyond = static_cast<double>(layout_.cellsBeyond);
    first = static_cast<size_t>(std::max(0.0, shownFirst - beyond));
    end = static_cast<size_t>(std::min(static_cast<double>(count_), shownEnd + beyond));
    first = std::min(first, end);
  }
  bool changed = false;
  for (auto it = cells_.begin(); it != cells_.end();) {
    if (it->first >= first && it->first < end) {
      ++it;
      continue;
    }
    const size_t index = it->first;
    const auto cell = std::move(it->second);
    it = cells_.erase(it);
    cell->removeFromSuperview();
    drop(index, cell);
    changed = true;
  }
  for (size_t index = first; index < end; ++index) {
    if (cells_.contains(index)) continue;
    auto cell = cellMaker_(index);
    if (!cell) continue;
    gfx::Rect frame = cellFrame(index);
    frame.size = cell->frame().size;
    cell->setFrame(frame);
    addSubview(cell);
    cells_.emplace(index, cell);
    if (chosen_ == index) mark(cell, true);
    changed = true;
  }
  if (changed && cellsChanged_) cellsChanged_();
}
