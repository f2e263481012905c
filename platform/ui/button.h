#pragma once
// ui::Button: a control that shows an image and a title that follow its
// state.
//
// Images, titles and title colours are set per state. The state is Normal or
// a combination of Highlighted (a finger is on it), Disabled and Selected.
// What the button shows for its current state is the value set for exactly
// that state; for a combined state without one, the value of its first flag
// that has one, in the order disabled, highlighted, selected; else the normal
// value.
//
// The image (at its size in points) and the title (at its measured size)
// stand side by side, image first, centred together in the bounds. They are
// shown by an image view and a label below the button, made on first use; the
// label's font and the like can be set through titleLabel(). Neither takes
// touches, so touches land on the button, which sends the control events of
// ui::Control (touch up inside when a tap ends on it).
//
// Main thread only. Like every view that has subviews, a button is made with
// std::make_shared.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/image.h"
#include "platform/ui/control.h"

namespace ui {

class ImageView;
class Label;

using ControlStates = unsigned;
namespace ControlState {
inline constexpr ControlStates Normal = 0;
inline constexpr ControlStates Highlighted = 1;
inline constexpr ControlStates Disabled = 2;
inline constexpr ControlStates Selected = 4;
}  // namespace ControlState

class Button : public Control {
 public:
  Button();
  explicit Button(const gfx::Rect& frame);
  ~Button() override;

  ControlStates state() const;

  // nullptr removes the state's image.
  void setImage(std::shared_ptr<gfx::Image> image, ControlStates state);
  // As set for exactly that state; nullptr when none is.
  std::shared_ptr<gfx::Image> image(ControlStates state) const;
  // An empty title removes the state's title.
  void setTitle(std::string title, ControlStates state);
  std::string title(ControlStates state) const;
  void setTitleColor(const gfx::Color& color, ControlStates state);
  // As set for exactly that state; white when none is.
  gfx::Color titleColor(ControlStates state) const;

  // What the current state shows.
  std::shared_ptr<gfx::Image> currentImage() const;
  std::string currentTitle() const;
  gfx::Color currentTitleColor() const;

  std::shared_ptr<Label> titleLabel();
  std::shared_ptr<ImageView> imageView();

  void setEnabled(bool enabled) override;
  void setHighlighted(bool highlighted) override;
  void setSelected(bool selected) override;

  // The desktop's keys for a control's own buttons: Return for the default
  // button, Escape for the one that cancels. A key that no focused view takes
  // presses the frontmost enabled button that has it (View::
  // performKeyEquivalent) as a tap would: touch up inside. A button may have
  // both (the one button of a notice). None by default.
  void addKeyEquivalent(Key key);
  bool hasKeyEquivalent(Key key) const;
  bool performKeyEquivalent(Key key) override;

  void layoutSubviews() override;
  // The image and the title side by side.
  gfx::Size sizeThatFits(gfx::Size size) const override;

 private:
  template <class T>
  const T* shown(const std::map<ControlStates, T>& values) const;
  gfx::Size titleSize() const;
  void refresh();
  void adoptSubviews();

  std::map<ControlStates, std::shared_ptr<gfx::Image>> images_;
  std::map<ControlStates, std::string> titles_;
  std::map<ControlStates, gfx::Color> titleColors_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<Label> titleLabel_;
  std::vector<Key> keyEquivalents_;
};

}  // namespace ui
