/*
 * Lays icons out in a grid as they are added, draws them, and turns taps into choices. An item's
 * rect is computed once, from the frame and grid of that moment, while hit testing works out the
 * cells afresh at each touch, so frame, rows and columns should be settled before the first item
 * goes in. The choice lives in a flag on each item, with a count kept beside it. Changes of choice
 * made here ask for a redraw, but only a completed tap reaches the delegate.
 */
#include "controls/choosable_item_group.h"

#include <cmath>

#include "platform/foundation/log.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/image_named.h"

// The mark image is loaded here and not in the constructor. Key can be made only inside the class,
// so owners have to come this way.
std::shared_ptr<PXChoosableItemGroup> PXChoosableItemGroup::initWithFrame(const gfx::Rect& frame) {
  auto group = std::make_shared<PXChoosableItemGroup>(Key{}, frame);
  group->choosedMarkImage_ = ui::imageNamed("choosedmark");
  group->setOpaque(false);
  return group;
}

PXChoosableItemGroup::PXChoosableItemGroup(Key, const gfx::Rect& frame) : ui::Control(frame) {}

PXChoosableItemGroup::~PXChoosableItemGroup() = default;

void PXChoosableItemGroup::addChoosableItem_tag(std::shared_ptr<gfx::Image> icon, int tag) {
  if (!icon) icon = ui::imageNamed("res_error");
  auto item = std::make_shared<PXChoosableItem>();
  item->setTag(tag);
  item->setIcon(icon);
  if (hasGrid()) {
    // In a frame of 300 by 200 with two rows and three columns, cells are 100 by 100. The fifth
    // item has index 4, so column 1 and row 1, and a 60 by 60 icon gets the rect (120, 120, 60,
    // 60).
    const int index = int(itemsArray_.size());
    const double cellWidth = frame().width() / colCount_;
    const double cellHeight = frame().height() / rowCount_;
    const int column = index % colCount_;
    const int row = index / colCount_;
    // If the fallback image is missing too, the item gets an empty rect at the centre of its cell,
    // and draw skips its icon.
    const gfx::Size size = icon ? icon->size() : gfx::Size{};
    item->setRect(gfx::makeRect(cellWidth * column + (cellWidth - size.width) / 2,
                                cellHeight * row + (cellHeight - size.height) / 2, size.width, size.height));
  } else {
    fnd::logf("PXChoosableItemGroup: item %d added to a grid of %d x %d cells", tag, rowCount_, colCount_);
  }
  itemsArray_.push_back(std::move(item));
}

int PXChoosableItemGroup::countChosen() const {
  int count = 0;
  for (const auto& item : itemsArray_) count += item->choosed() ? 1 : 0;
  return count;
}

void PXChoosableItemGroup::chooseItemByTag(int tag) {
  choosedItemCount_ = multiChoosable_ ? choosedItemCount_ + 1 : 1;
  for (const auto& item : itemsArray_) {
    if (item->tag() == tag) {
      item->setChoosed(true);
    } else if (!multiChoosable_) {
      item->setChoosed(false);
    }
  }
  setNeedsDisplay();
}

void PXChoosableItemGroup::unchooseItemByTag(int tag) {
  for (const auto& item : itemsArray_) {
    if (item->tag() != tag) continue;
    item->setChoosed(false);
    break;
  }
  // In single choice the count is what is chosen after the change.
  choosedItemCount_ = multiChoosable_ ? choosedItemCount_ - 1 : countChosen();
  setNeedsDisplay();
}

void PXChoosableItemGroup::chooseAllItems() {
  if (!multiChoosable_) return;
  for (const auto& item : itemsArray_) item->setChoosed(true);
  choosedItemCount_ = int(itemsArray_.size());
  setNeedsDisplay();
}

void PXChoosableItemGroup::unchooseAllItems() {
  for (const auto& item : itemsArray_) item->setChoosed(false);
  choosedItemCount_ = 0;
  setNeedsDisplay();
}

int PXChoosableItemGroup::getChoosedItemTagByIndex(int index) const {
  int seen = 0;
  for (const auto& item : itemsArray_) {
    if (!item->choosed()) continue;
    if (seen == index) return item->tag();
    ++seen;
  }
  return -1;
}

std::shared_ptr<PXChoosableItem> PXChoosableItemGroup::itemAt(gfx::Point point) const {
  // The comparisons are negated so that a NaN coordinate, for which they are false, is refused
  // too; the cell sizes are tested the same way before they divide.
  if (!hasGrid() || !(point.x >= 0) || !(point.y >= 0)) return nullptr;
  const double cellWidth = frame().width() / colCount_;
  const double cellHeight = frame().height() / rowCount_;
  if (!(cellWidth > 0) || !(cellHeight > 0)) return nullptr;
  const double column = std::trunc(point.x / cellWidth);
  const double row = std::trunc(point.y / cellHeight);
  // Right of the last column is outside the grid, not the next row.
  if (column >= colCount_) return nullptr;
  // Computed and compared as a double, so a point far below the frame cannot overflow an integer;
  // the cast follows the check. With three columns, column 2 of row 1 is item 5.
  const double index = column + row * colCount_;
  if (index >= double(itemsArray_.size())) return nullptr;
  return itemsArray_[size_t(index)];
}

void PXChoosableItemGroup::touchesBegan(const ui::TouchSet& touches, const ui::Event&) {
  if (touches.empty()) return;
  if (auto item = itemAt(touches.front()->locationInView(this))) touchDownItem_ = item;
  setNeedsDisplay();
}

void PXChoosableItemGroup::touchesMoved(const ui::TouchSet&, const ui::Event&) {}

void PXChoosableItemGroup::touchesEnded(const ui::TouchSet& touches, const ui::Event&) {
  if (touches.empty()) return;
  auto item = itemAt(touches.front()->locationInView(this));
  // A tap counts only if the finger lifts in the cell where it went down. The whole cell takes the
  // touch, not just the icon.
  if (item && item == touchDownItem_) {
    if (multiChoosable_) {
      item->setChoosed(!item->choosed());
      choosedItemCount_ += item->choosed() ? 1 : -1;
    } else {
      choosedItemCount_ = 1;
      for (const auto& other : itemsArray_) other->setChoosed(other == item);
    }
    // Flags and count are already updated, so the delegate can read the new choice from the group.
    // In single choice it is told even when the item was chosen before.
    if (auto delegate = delegate_.lock()) delegate->group_changeChoosedItem(*this, item->tag());
  }
  touchDownItem_.reset();
  setNeedsDisplay();
}

void PXChoosableItemGroup::touchesCancelled(const ui::TouchSet&, const ui::Event&) {
  touchDownItem_.reset();
  setNeedsDisplay();
}

void PXChoosableItemGroup::draw(gfx::BitmapContext& context, const gfx::Rect&) {
  if (!hasGrid()) return;
  for (const auto& item : itemsArray_) {
    const gfx::Rect rect = item->rect();
    if (item->icon()) context.drawImage(rect, *item->icon());
    if (item == touchDownItem_) {
      context.setFillColor(gfx::Color::white(0, 0.5));
      if (choosingStyle_ == kPXChoosingStyleEllipse) {
        context.fillEllipseInRect(rect);
      } else {
        context.fillRect(rect);
      }
    }
    if (!item->choosed()) continue;
    switch (choosingStyle_) {
      case kPXChoosingStyleMarkImage:
        if (choosedMarkImage_) {
          const gfx::Size size = choosedMarkImage_->size();
          context.drawImage(gfx::makeRect(rect.maxX() - size.width, rect.maxY() - size.height, size.width,
                                          size.height),
                            *choosedMarkImage_);
        }
        break;
      case kPXChoosingStyleEllipse:
      case kPXChoosingStyleRectangle: {
        const bool ellipse = choosingStyle_ == kPXChoosingStyleEllipse;
        const double grow = ellipse ? 2 : 1.5;
        const gfx::Rect mark = gfx::makeRect(rect.minX() - grow, rect.minY() - grow, rect.width() + 2 * grow,
                                             rect.height() + 2 * grow);
        // Black goes down first and wider, then the border colour along the same line, leaving a
        // black edge on both sides: 1 point for the ellipse (4 against 2), half a point for the
        // rectangle (3 against 2). The line runs half the black width outside the rect, so the
        // rectangular outline begins at the icon's edge instead of covering it.
        const double widths[2] = {ellipse ? 4.0 : 3.0, 2.0};
        const gfx::Color colours[2] = {gfx::Color::rgb(0, 0, 0), choosingBorderColor_};
        for (int pass = 0; pass < 2; ++pass) {
          context.setStrokeColor(colours[pass]);
          context.setLineWidth(widths[pass]);
          if (ellipse) {
            context.strokeEllipseInRect(mark);
          } else {
            context.strokeRect(mark);
          }
        }
        break;
      }
    }
  }
}
