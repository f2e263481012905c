/*
 * Shows a navigation item as a centred title between at most two buttons. setItem() and
 * setTintColor() throw the buttons away and make new ones, while layoutSubviews() reads the title
 * and the enabled states from the item again. A button's own title and boldness are read only when
 * it is made, so changing those on an item takes another rebuild to show.
 */
#include "platform/ui/navigation_bar.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/button.h"
#include "platform/ui/label.h"

namespace ui {
namespace {
// Margin is the gap between a button and the bar's end; padding is added on both sides of a
// button's title.
constexpr double kMargin = 8;
constexpr double kButtonPadding = 8;
constexpr const char* kBoldFace = "Futura-Medium";
}  // namespace

// Done and Send are bold, Cancel is not. A value outside the enum gives nullptr.
std::shared_ptr<BarButtonItem> BarButtonItem::systemItem(BarButtonSystemItem item) {
  switch (item) {
    case BarButtonSystemItem::Done:
      return std::make_shared<BarButtonItem>("Done", true);
    case BarButtonSystemItem::Cancel:
      return std::make_shared<BarButtonItem>("Cancel", false);
    case BarButtonSystemItem::Send:
      return std::make_shared<BarButtonItem>("Send", true);
  }
  return nullptr;
}

NavigationBar::NavigationBar() = default;

NavigationBar::NavigationBar(const gfx::Rect& frame) : View(frame) {}

NavigationBar::~NavigationBar() = default;

std::shared_ptr<Label> NavigationBar::titleLabel() {
  // Made on first use from the stored font and colour, which is why the setters below keep their
  // values even while there is no label.
  if (!titleLabel_) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setFont(titleFont_);
    titleLabel_->setTextColor(titleColor_);
    addSubview(titleLabel_);
  }
  return titleLabel_;
}

void NavigationBar::setItem(std::shared_ptr<NavigationItem> item) {
  item_ = std::move(item);
  rebuild();
}

void NavigationBar::setTitleFont(const Font& font) {
  titleFont_ = font;
  if (titleLabel_) titleLabel_->setFont(font);
  setNeedsLayout();
}

void NavigationBar::setTitleColor(const gfx::Color& color) {
  titleColor_ = color;
  if (titleLabel_) titleLabel_->setTextColor(color);
}

void NavigationBar::setTintColor(const gfx::Color& color) {
  tint_ = color;
  // The tint is worked into each button's colours when it is made, so the buttons are made again.
  rebuild();
}

std::shared_ptr<Button> NavigationBar::makeButton(const std::shared_ptr<BarButtonItem>& item) {
  if (!item) return nullptr;
  auto button = std::make_shared<Button>();
  button->setTitle(item->title(), ControlState::Normal);
  button->setTitleColor(tint_, ControlState::Normal);
  // The fading multiplies the tint's own alpha: a tint at 0.5 is pressed at 0.2.
  button->setTitleColor(gfx::Color::rgb(tint_.r, tint_.g, tint_.b, tint_.a * 0.4), ControlState::Highlighted);
  button->setTitleColor(gfx::Color::rgb(tint_.r, tint_.g, tint_.b, tint_.a * 0.35), ControlState::Disabled);
  button->titleLabel()->setFont(item->isBold() ? Font::named(kBoldFace, 17) : Font::systemFont(17));
  // The button holds its item weakly, so it does not keep the item alive; a tap after the item is
  // gone does nothing.
  std::weak_ptr<BarButtonItem> weak = item;
  button->addAction(
      [weak](Control&) {
        if (auto i = weak.lock()) i->trigger();
      },
      ControlEvent::TouchUpInside);
  addSubview(button);
  return button;
}

void NavigationBar::rebuild() {
  // The old buttons must leave the view before their pointers are replaced, or they would stay on
  // the bar beside the new ones.
  if (leftButton_) leftButton_->removeFromSuperview();
  if (rightButton_) rightButton_->removeFromSuperview();
  leftButton_ = item_ ? makeButton(item_->leftBarButtonItem()) : nullptr;
  rightButton_ = item_ ? makeButton(item_->rightBarButtonItem()) : nullptr;
  // Without an item the label stays, with empty text.
  titleLabel()->setText(item_ ? item_->title() : std::string());
  setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
  const double w = bounds().width(), h = bounds().height();
  double left = kMargin, right = w - kMargin;
  // Label::setText() returns early on equal text, so repeating this at each layout asks for no
  // redraw.
  if (item_) titleLabel()->setText(item_->title());
  auto place = [&](const std::shared_ptr<Button>& button, const std::shared_ptr<BarButtonItem>& item,
                   bool atRight) {
    if (!button || !item) return;
    button->setEnabled(item->isEnabled());
    // A title 40.3 wide gives 41 + 16 = 57; on the left that button spans 8 to 65.
    const double width = std::ceil(button->sizeThatFits({w, h}).width) + 2 * kButtonPadding;
    if (atRight) {
      button->setFrame(gfx::makeRect(right - width, 0, width, h));
      right -= width;
    } else {
      button->setFrame(gfx::makeRect(left, 0, width, h));
      left += width;
    }
  };
  // Both buttons are placed before the title, since each call moves the left or right limit the
  // title is measured from.
  place(leftButton_, item_ ? item_->leftBarButtonItem() : nullptr, false);
  place(rightButton_, item_ ? item_->rightBarButtonItem() : nullptr, true);
  // The title stays centred on the bar, as wide as the buttons allow.
  const double half = std::max(0.0, std::min(w / 2 - left, right - w / 2));
  // On a bar 320 wide with limits 65 and 235, half is min(95, 75) = 75, so the title spans 85 to
  // 235. Buttons reaching the middle leave it a width of 0.
  titleLabel()->setFrame(gfx::makeRect(w / 2 - half, 0, 2 * half, h));
}

}  // namespace ui
