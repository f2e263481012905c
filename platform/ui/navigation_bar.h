#pragma once
// ui::NavigationBar: the bar across the top of a screen with a centred title
// and a button on either side, from one ui::NavigationItem. Its background is
// clear unless a bar tint is set. Buttons come from ui::BarButtonItem: a
// plain title, or a system item (Done in the bold face, Cancel, Send); a tap
// on one calls its action.
//
// Main thread only. Made with std::make_shared.

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/color.h"
#include "platform/ui/text.h"
#include "platform/ui/view.h"

namespace ui {

class Button;
class Label;

enum class BarButtonSystemItem { Done, Cancel, Send };

class BarButtonItem {
 public:
  using Action = std::function<void(BarButtonItem&)>;

  explicit BarButtonItem(std::string title, bool bold = false) : title_(std::move(title)), bold_(bold) {}
  // "Done" (bold), "Cancel", "Send" (bold).
  static std::shared_ptr<BarButtonItem> systemItem(BarButtonSystemItem item);

  const std::string& title() const { return title_; }
  bool isBold() const { return bold_; }
  bool isEnabled() const { return enabled_; }
  // The bar shows a change at its next layout.
  void setEnabled(bool enabled) { enabled_ = enabled; }

  void setAction(Action action) { action_ = std::move(action); }
  // The target is held weakly.
  template <class T>
  void setTarget(const std::shared_ptr<T>& target, void (T::*action)(BarButtonItem&)) {
    std::weak_ptr<T> weak = target;
    action_ = [weak, action](BarButtonItem& item) {
      if (auto t = weak.lock()) (t.get()->*action)(item);
    };
  }
  void trigger() {
    if (enabled_ && action_) action_(*this);
  }

 private:
  std::string title_;
  bool bold_;
  bool enabled_ = true;
  Action action_;
};

class NavigationItem {
 public:
  explicit NavigationItem(std::string title = {}) : title_(std::move(title)) {}
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return left_; }
  void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) { left_ = std::move(item); }
  std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return right_; }
  void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) { right_ = std::move(item); }

 private:
  std::string title_;
  std::shared_ptr<BarButtonItem> left_;
  std::shared_ptr<BarButtonItem> right_;
};

class NavigationBar : public View {
 public:
  static constexpr double kHeight = 44;

  NavigationBar();
  explicit NavigationBar(const gfx::Rect& frame);
  ~NavigationBar() override;

  // The item shown; call again after changing it.
  void setItem(std::shared_ptr<NavigationItem> item);
  std::shared_ptr<NavigationItem> topItem() const { return item_; }

  // Clear (no background) by default.
  gfx::Color barTintColor() const { return backgroundColor(); }
  void setBarTintColor(const gfx::Color& color) { setBackgroundColor(color); }
  // The title's look: white in the system font at 17 points by default.
  void setTitleFont(const Font& font);
  void setTitleColor(const gfx::Color& color);
  // The buttons' colour, white by default.
  void setTintColor(const gfx::Color& color);

  // The views that show the item, for scripted touches; nullptr when the
  // item has no such button.
  std::shared_ptr<Label> titleLabel();
  std::shared_ptr<Button> leftButton() const { return leftButton_; }
  std::shared_ptr<Button> rightButton() const { return rightButton_; }

  void layoutSubviews() override;

 private:
  std::shared_ptr<Button> makeButton(const std::shared_ptr<BarButtonItem>& item);
  void rebuild();

  std::shared_ptr<NavigationItem> item_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<Button> leftButton_;
  std::shared_ptr<Button> rightButton_;
  Font titleFont_ = Font::systemFont(17);
  gfx::Color titleColor_ = gfx::Color::white(1);
  gfx::Color tint_ = gfx::Color::white(1);
};

}  // namespace ui
