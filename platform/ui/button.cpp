/*
 * Shows an image and a title chosen by the control's state, through an image view and a label that
 * are made only when needed. Each setter that can change the look stores its value and calls
 * refresh(), which picks the current values, pushes them into the two subviews and asks for a
 * layout; layoutSubviews() then places them side by side. The subviews may exist before they can
 * be attached, so adoptSubviews() is tried again at each access and each layout.
 */
#include "platform/ui/button.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace ui {
namespace {

constexpr double kTitleFontSize = 15;

}  // namespace

Button::Button() { setOpaque(false); }

Button::Button(const gfx::Rect& frame) : Control(frame) { setOpaque(false); }

Button::~Button() = default;

ControlStates Button::state() const {
  ControlStates state = ControlState::Normal;
  if (isHighlighted()) state |= ControlState::Highlighted;
  if (!isEnabled()) state |= ControlState::Disabled;
  if (isSelected()) state |= ControlState::Selected;
  return state;
}

// Looks for the exact state first, then for its single flags, then for Normal. A highlighted,
// disabled button has state 1 | 2 = 3: the keys tried are 3, 2, 1 and 0, and 4 is skipped because
// the button is not selected. Returns nullptr when nothing fits; otherwise the pointer leads into
// the map and lasts only until that entry is erased.
template <class T>
const T* Button::shown(const std::map<ControlStates, T>& values) const {
  const ControlStates current = state();
  auto find = [&](ControlStates s) -> const T* {
    auto it = values.find(s);
    return it == values.end() ? nullptr : &it->second;
  };
  if (const T* exact = find(current)) return exact;
  for (ControlStates flag : {ControlState::Disabled, ControlState::Highlighted, ControlState::Selected}) {
    if (!(current & flag)) continue;
    if (const T* value = find(flag)) return value;
  }
  return find(ControlState::Normal);
}

void Button::setImage(std::shared_ptr<gfx::Image> image, ControlStates state) {
  if (image) {
    images_[state] = std::move(image);
  } else {
    images_.erase(state);
  }
  refresh();
}

std::shared_ptr<gfx::Image> Button::image(ControlStates state) const {
  auto it = images_.find(state);
  return it == images_.end() ? nullptr : it->second;
}

void Button::setTitle(std::string title, ControlStates state) {
  if (title.empty()) {
    titles_.erase(state);
  } else {
    titles_[state] = std::move(title);
  }
  refresh();
}

std::string Button::title(ControlStates state) const {
  auto it = titles_.find(state);
  return it == titles_.end() ? std::string() : it->second;
}

void Button::setTitleColor(const gfx::Color& color, ControlStates state) {
  titleColors_[state] = color;
  refresh();
}

gfx::Color Button::titleColor(ControlStates state) const {
  auto it = titleColors_.find(state);
  return it == titleColors_.end() ? gfx::Color::white(1) : it->second;
}

std::shared_ptr<gfx::Image> Button::currentImage() const {
  const auto* image = shown(images_);
  return image ? *image : nullptr;
}

std::string Button::currentTitle() const {
  const auto* title = shown(titles_);
  return title ? *title : std::string();
}

gfx::Color Button::currentTitleColor() const {
  const auto* color = shown(titleColors_);
  return color ? *color : gfx::Color::white(1);
}

// Creates the view hidden, so that asking for it before an image is set shows nothing; refresh()
// unhides it.
std::shared_ptr<ImageView> Button::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>();
    imageView_->setHidden(true);
  }
  adoptSubviews();
  return imageView_;
}

std::shared_ptr<Label> Button::titleLabel() {
  if (!titleLabel_) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::systemFont(kTitleFontSize));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setHidden(true);
  }
  adoptSubviews();
  return titleLabel_;
}

void Button::adoptSubviews() {
  // A button set up before a shared_ptr owns it (in a subclass's
  // constructor) cannot take subviews yet; they join at its first layout.
  if (!sharedView()) return;
  if (imageView_ && !imageView_->superview()) insertSubviewAt(imageView_, 0);  // behind the title
  if (titleLabel_ && !titleLabel_->superview()) addSubview(titleLabel_);
}

void Button::setEnabled(bool enabled) {
  // An unchanged value returns early, which spares the refresh and the layout it would ask for.
  if (enabled == isEnabled()) return;
  Control::setEnabled(enabled);
  refresh();
}

void Button::addKeyEquivalent(Key key) {
  if (!hasKeyEquivalent(key)) keyEquivalents_.push_back(key);
}

bool Button::hasKeyEquivalent(Key key) const {
  return std::find(keyEquivalents_.begin(), keyEquivalents_.end(), key) != keyEquivalents_.end();
}

bool Button::performKeyEquivalent(Key key) {
  // A button that cannot be seen or touched must not be pressed by a key either, so its whole
  // subtree is passed over.
  if (isHidden() || !isUserInteractionEnabled() || alpha() < 0.01) return false;
  // A disabled button, or one without this key, does not swallow it: the base class gets its turn.
  if (!isEnabled() || !hasKeyEquivalent(key)) return View::performKeyEquivalent(key);
  // The button may be the last owner of itself once its action has run.
  const std::shared_ptr<View> keep = sharedView();
  sendActionsForControlEvents(ControlEvent::TouchUpInside);
  return true;
}

void Button::setHighlighted(bool highlighted) {
  if (highlighted == isHighlighted()) return;
  Control::setHighlighted(highlighted);
  refresh();
}

void Button::setSelected(bool selected) {
  if (selected == isSelected()) return;
  Control::setSelected(selected);
  refresh();
}

// Once made, a subview is kept and only hidden when its state has nothing to show, so a font set
// through titleLabel() survives an empty title. A button that never had an image or a title makes
// no subview for it.
void Button::refresh() {
  auto image = currentImage();
  if (image || imageView_) {
    auto view = imageView();
    view->setImage(image);
    view->setHidden(!image);
  }
  const std::string title = currentTitle();
  if (!title.empty() || titleLabel_) {
    auto label = titleLabel();
    label->setText(title);
    label->setTextColor(currentTitleColor());
    label->setHidden(title.empty());
  }
  setNeedsLayout();
}

gfx::Size Button::titleSize() const {
  if (!titleLabel_ || titleLabel_->text().empty()) return {};
  return titleLabel_->sizeThatFits({});
}

void Button::layoutSubviews() {
  adoptSubviews();
  const gfx::Rect b = bounds();
  const auto image = currentImage();
  const gfx::Size imageSize = image ? image->size() : gfx::Size{};
  gfx::Size title = titleSize();
  // The image keeps its size and the title gives way. In bounds 100 wide, an image of 30 leaves at
  // most 70 for a title that measures 90; left is then 50 - (30 + 70) / 2 = 0. An image wider than
  // the bounds leaves the title a width of 0, not a negative one.
  title.width = std::min(title.width, std::max(0.0, b.width() - imageSize.width));
  const double left = b.midX() - (imageSize.width + title.width) / 2;
  if (imageView_) {
    imageView_->setFrame(gfx::makeRect(left, b.midY() - imageSize.height / 2, imageSize.width, imageSize.height));
  }
  if (titleLabel_) {
    titleLabel_->setFrame(
        gfx::makeRect(left + imageSize.width, b.midY() - title.height / 2, title.width, title.height));
  }
}

// Ignores the offered size and does not cut the title as layoutSubviews() does, so the answer is
// the full width both parts need.
gfx::Size Button::sizeThatFits(gfx::Size) const {
  const auto image = currentImage();
  const gfx::Size imageSize = image ? image->size() : gfx::Size{};
  const gfx::Size title = titleSize();
  return {imageSize.width + title.width, std::max(imageSize.height, title.height)};
}

}  // namespace ui
