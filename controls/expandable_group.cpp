/*
 * Moves a picker between one badge and a full strip by resizing the control's own frame around
 * animated subviews. Expansion enlarges the frame first and then sends the children to their
 * slots; collapse brings the children back to the badge's place and shrinks the frame only once
 * the animation has finished. A tap goes through itemTouchUpAction, which expands or picks
 * according to isCollapsed_, while animating_ shuts out further taps. Names and buttons are
 * parallel lists, indexed by each button's tag. The two line-drawing controls at the end work from
 * their bounds alone.
 */
#include "controls/expandable_group.h"

#include <algorithm>

#include "platform/graphics/bitmap_context.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"

namespace {

const gfx::Color kCollapsedBadge = gfx::Color::white(0, 0.6);
const gfx::Color kExpandedBadge = gfx::Color::white(0.1, 0.94);

}  // namespace

std::shared_ptr<PXExpandableGroup> PXExpandableGroup::initWithCollapseFrame_expandDirection(
    const gfx::Rect& collapseFrame, PXExpandDirection direction) {
  auto group = std::make_shared<PXExpandableGroup>(Key{}, collapseFrame, direction);
  group->setUp();
  return group;
}

PXExpandableGroup::PXExpandableGroup(Key, const gfx::Rect& collapseFrame, PXExpandDirection direction)
    : ui::Control(collapseFrame), expandDirection_(direction), collapseFrame_(collapseFrame) {}

PXExpandableGroup::~PXExpandableGroup() = default;

void PXExpandableGroup::setUp() {
  setBackgroundColor(gfx::Color::clear());
  setOpaque(false);
  const gfx::Rect home = gfx::makeRect(0, 0, collapseFrame_.width(), collapseFrame_.height());
  backgroundView_ = std::make_shared<ui::View>(home);
  backgroundView_->setBackgroundColor(kCollapsedBadge);
  backgroundView_->setCornerRadius(collapseFrame_.height() / 2);
  backgroundView_->setUserInteractionEnabled(false);
  // Added before the highlight, and both before any item, so that icons stack above the two.
  addSubview(backgroundView_);
  currentItemBackView_ = std::make_shared<ui::ImageView>(home);
  currentItemBackView_->setImage(ui::imageNamed("cam_choose_back"));
  currentItemBackView_->setContentMode(ui::ContentMode::Center);
  currentItemBackView_->setAlpha(0);
  addSubview(currentItemBackView_);
}

// Items start transparent and piled on the badge, so a new group shows no icon until
// setCurrentItem or an expansion raises an alpha.
void PXExpandableGroup::addItem(const std::string& imageName) {
  const double side = collapseFrame_.width();
  auto button = std::make_shared<ui::Button>(gfx::makeRect(0, 0, side, side));
  // The tag is the index the button is about to take in buttons_, so it must be set before the
  // push below.
  button->setTag(int(buttons_.size()));
  button->setImage(ui::imageNamed(imageName), ui::ControlState::Normal);
  button->setAlpha(0);
  // The group owns the button and the button owns this action; a strong reference here would form
  // a cycle and keep the group alive.
  std::weak_ptr<PXExpandableGroup> weak = std::static_pointer_cast<PXExpandableGroup>(sharedView());
  button->addAction(
      [weak](ui::Control& sender) {
        if (auto group = weak.lock()) group->itemTouchUpAction(static_cast<ui::Button&>(sender));
      },
      ui::ControlEvent::TouchUpInside);
  addSubview(button);
  buttons_.push_back(button);
  itemNameArray_.push_back(imageName);
  itemDimension_ = side;
}

void PXExpandableGroup::transformTo(const gfx::AffineTransform& transform) {
  for (const auto& button : buttons_) button->setTransform(transform);
}

double PXExpandableGroup::expandedLength() const {
  const double n = double(buttons_.size());
  return n * itemDimension_ + (n - 1) * kItemSpacing;
}

// Positions are relative to the expanded frame. Upward, the order is reversed so that item 0 stays
// at the badge: with three items 40 wide the step is 50, giving item 0 y = 100 and item 2 y = 0.
// The index must be below the item count, or the unsigned subtraction wraps.
gfx::Rect PXExpandableGroup::slot(size_t index) const {
  const double step = itemDimension_ + kItemSpacing;
  const double width = collapseFrame_.width();
  const double height = collapseFrame_.height();
  if (expandDirection_ == kPXExpandDirectionUp) {
    return gfx::makeRect(0, double(buttons_.size() - index - 1) * step, width, height);
  }
  return gfx::makeRect(double(index) * step, 0, width, height);
}

void PXExpandableGroup::expand() {
  // Nothing to show: an expansion of no items would have a negative length.
  if (animating_ || buttons_.empty()) return;
  animating_ = true;
  const size_t n = buttons_.size();
  const double length = expandedLength();
  const double cw = collapseFrame_.width();
  const double ch = collapseFrame_.height();
  const bool up = expandDirection_ == kPXExpandDirectionUp;
  ui::performWithoutAnimation([&] {
    if (up) {
      // The origin rises by the n - 1 added steps: three items 40 wide in a 40 high badge at y =
      // 200 give y = 100 and length 140, so the bottom stays at 240.
      setFrame(gfx::makeRect(collapseFrame_.minX(), collapseFrame_.minY() - double(n - 1) * (itemDimension_ + kItemSpacing),
                             cw, length));
      // The frame's origin has just moved up, so the children are shifted down by the same
      // distance; otherwise they would jump to the top before the animation starts.
      for (const auto& view : subviews()) {
        gfx::Rect frame = view->frame();
        frame.origin.y = length - ch;
        view->setFrame(frame);
      }
    } else {
      setFrame(gfx::makeRect(collapseFrame_.minX(), collapseFrame_.minY(), length, ch));
    }
  });
  // Clamped because the result indexes the slots; the check above ensures n is at least 1.
  const size_t current = size_t(std::clamp(currentItemIndex_, 0, int(n) - 1));
  std::weak_ptr<PXExpandableGroup> weak = std::static_pointer_cast<PXExpandableGroup>(sharedView());
  ui::animate(
      kAnimationDuration,
      [&] {
        backgroundView_->setBackgroundColor(kExpandedBadge);
        backgroundView_->setFrame(up ? gfx::makeRect(0, 0, cw, length) : gfx::makeRect(0, 0, length, ch));
        currentItemBackView_->setAlpha(1);
        currentItemBackView_->setFrame(slot(current));
        for (size_t j = 0; j < n; ++j) {
          buttons_[j]->setFrame(slot(j));
          buttons_[j]->setAlpha(1);
        }
      },
      [weak](bool) {
        // The state changes only when the animation ends, and the group may have been destroyed by
        // then.
        if (auto group = weak.lock()) {
          group->isCollapsed_ = false;
          group->animating_ = false;
        }
      });
}

void PXExpandableGroup::collapse() {
  if (animating_) return;
  animating_ = true;
  const size_t n = buttons_.size();
  const double cw = collapseFrame_.width();
  const double ch = collapseFrame_.height();
  // The badge's place in the still expanded frame: its last step when the picker opened upward,
  // the origin when it opened to the right.
  const double a =
      expandDirection_ == kPXExpandDirectionUp && n > 0 ? double(n - 1) * (itemDimension_ + kItemSpacing) : 0;
  const gfx::Rect home = gfx::makeRect(0, a, cw, ch);
  ui::performWithoutAnimation([&] {
    // A pick changes the index while the highlight still stands behind the former item, so it
    // jumps to the new one before shrinking away.
    if (n > 0) currentItemBackView_->setFrame(slot(size_t(std::clamp(currentItemIndex_, 0, int(n) - 1))));
  });
  std::weak_ptr<PXExpandableGroup> weak = std::static_pointer_cast<PXExpandableGroup>(sharedView());
  ui::animate(
      kAnimationDuration,
      [&] {
        backgroundView_->setBackgroundColor(kCollapsedBadge);
        backgroundView_->setFrame(home);
        currentItemBackView_->setAlpha(0);
        currentItemBackView_->setFrame(home);
        for (size_t j = 0; j < n; ++j) {
          buttons_[j]->setFrame(home);
          // The current item keeps its alpha and is the icon left on the badge.
          if (int(j) != currentItemIndex_) buttons_[j]->setAlpha(0);
        }
      },
      [weak, cw, ch](bool) {
        auto group = weak.lock();
        if (!group) return;
        // Frame and children change together without animation: the children's offset of a becomes
        // 0 as the frame's origin moves down by a, so nothing appears to move.
        ui::performWithoutAnimation([&] {
          group->setFrame(group->collapseFrame_);
          for (const auto& view : group->subviews()) view->setFrame(gfx::makeRect(0, 0, cw, ch));
        });
        group->isCollapsed_ = true;
        group->animating_ = false;
      });
}

void PXExpandableGroup::itemTouchUpAction(ui::Button& button) {
  if (animating_) return;
  // While collapsed, whichever button received the tap only opens the picker; its tag is not
  // looked at.
  if (isCollapsed_) {
    expand();
    return;
  }
  const int index = button.tag();
  if (index < 0 || size_t(index) >= itemNameArray_.size()) return;
  currentItemIndex_ = index;
  currentItem_ = itemNameArray_[size_t(index)];
  // Sent after the index and name are updated, so handlers read the new choice, and before the
  // collapse begins. Picking the item that is already current sends it too.
  sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
  collapse();
}

void PXExpandableGroup::setEnabled(bool enabled) {
  for (const auto& button : buttons_) button->setEnabled(enabled);
}

void PXExpandableGroup::setCurrentItem(const std::string& imageName) {
  // If a name was added twice, the first item with it is chosen.
  const auto found = std::find(itemNameArray_.begin(), itemNameArray_.end(), imageName);
  if (found == itemNameArray_.end()) return;
  const int old = currentItemIndex_;
  currentItemIndex_ = int(found - itemNameArray_.begin());
  currentItem_ = imageName;
  if (old != currentItemIndex_ && old >= 0 && size_t(old) < buttons_.size()) buttons_[size_t(old)]->setAlpha(0);
  buttons_[size_t(currentItemIndex_)]->setAlpha(1);
}

// ---- PXValueLayer

double PXValueLayer::tickX() const {
  const double range = maxValue_ - minValue_;
  // Equal limits would divide by zero. Otherwise the fraction is not clamped: a value outside the
  // limits puts the tick beyond the ends. For limits 0 and 100, value 50 and width 104, the tick
  // is at 100 * 0.5 + 1.5 = 51.5.
  const double fraction = range == 0 ? 0 : (value_ - minValue_) / range;
  return (bounds().width() - 4) * fraction + 1.5;
}

void PXValueLayer::draw(gfx::BitmapContext& context, const gfx::Rect&) {
  const double w = bounds().width();
  const double h = bounds().height();
  context.setLineWidth(1);
  context.setStrokeColor(gfx::Color::white(0.3));
  context.strokeLineSegments({{2, h / 2}, {w - 4, h / 2}});
  const double x = tickX();
  context.setStrokeColor(gfx::Color::white(0.6));
  // Three points tall about the middle, from 8.5 to 11.5 at height 20, and drawn after the line so
  // that it lies on top.
  context.strokeLineSegments({{x, (h - 3) / 2}, {x, (h + 3) / 2}});
}

// ---- PXLineView

void PXLineView::draw(gfx::BitmapContext& context, const gfx::Rect&) {
  context.setLineWidth(0.5);
  context.setStrokeColor(gfx::Color::white(0.3, 0.5));
  context.strokeLineSegments({{0, 0}, {bounds().width(), 0}});
}
