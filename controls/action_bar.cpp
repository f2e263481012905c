/*
 * Lays out a horizontal strip of tappable items, each with an icon above an optional label, and
 * tracks which one is chosen. The bar builds items through their factory functions, places each at
 * the running position nextCtrlXPos_, and moves them into a scrolling container once they pass its
 * edge. A tap on a choose-list item goes to the bar, which switches the highlight, and later to
 * the stored action. A dynamic item that is renamed tells the bar, which shifts the views after
 * it. Add the control button before the items, since adding it resets the running position.
 */
#include "controls/action_bar.h"

#include <algorithm>
#include <cctype>

#include "controls/control_style.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image_ops.h"
#include "platform/ui/animation.h"
#include "platform/ui/blur_view.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"

namespace {

// The label strip sits below the button area, so an item with a label is this much taller than
// buttonDimension_: a 60 high button gives an 80 high item.
constexpr double kLabelHeight = 20;
// Room left of the strip for the control button.
constexpr double kControlButtonRoom = 50;

// Internal names may carry capitals while image names are looked up in lower case. The lambda
// takes an unsigned char because std::tolower is undefined for negative values, which a plain char
// can hold.
std::string lowerCased(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return lower;
}

// The item's icon: the first of `names` the bundle has ("res_error" where
// none is), with a log line only when it has none.
std::shared_ptr<gfx::Image> firstImage(std::initializer_list<std::string_view> names) {
  if (auto image = ui::firstImageNamed(names)) return image;
  return ui::imageNamed("res_error");
}

}  // namespace

// ---- PXActionBarItem

PXActionBarItem::PXActionBarItem(std::string internalName, std::string displayName, PXItemAction action,
                                 gfx::Size buttonDimension)
    : buttonDimension_(buttonDimension),
      internalName_(std::move(internalName)),
      displayName_(std::move(displayName)),
      action_(std::move(action)) {}

PXActionBarItem::~PXActionBarItem() = default;

void PXActionBarItem::setImage(std::shared_ptr<gfx::Image> image) {
  image_ = std::move(image);
  setNeedsDisplay();
}

// Sizes the item to the wider of the button and the label. With a 60 by 60 button and text 70
// wide, the label is 80 wide, so the item becomes 80 by 80 with the label at x 0, y 60. Without a
// display name label_ stays null and the item is exactly the button's size, so the other methods
// check label_ before using it.
void PXActionBarItem::layOutLabelAndFrame() {
  setBackgroundColor(gfx::Color::clear());
  setOpaque(false);
  if (!displayName_.empty()) {
    const ui::Font font = controls::labelFont();
    const double labelWidth = ui::measureText(displayName_, font).width + 10;
    const double width = std::max(buttonDimension_.width, labelWidth);
    label_ = std::make_shared<ui::Label>(
        gfx::makeRect((width - labelWidth) / 2, buttonDimension_.height, labelWidth, kLabelHeight));
    label_->setFont(font);
    label_->setText(displayName_);
    label_->setTextAlignment(ui::TextAlignment::Center);
    label_->setTextColor(gfx::Color::white(0.7));
    // A touch on the label is the item's own.
    label_->setUserInteractionEnabled(false);
    addSubview(label_);
    setFrame(gfx::makeRect(0, 0, width, buttonDimension_.height + kLabelHeight));
  } else {
    setFrame(gfx::makeRect(0, 0, buttonDimension_.width, buttonDimension_.height));
  }
  // Comes last because the mark's position depends on the label and on the item's width, both
  // settled just above. Without a source no mark is shown.
  if (auto source = newMarkSource(); source && source->componentIsNew(internalName_)) addNewMarkImageView();
}

// Leaves newMarkImageView_ null when the bundle has no mark picture, so a later updateNewMark
// tries again. With a label the mark goes on the icon's corner; without one it is centred, with
// its lower edge half its own height above the button's bottom.
void PXActionBarItem::addNewMarkImageView() {
  auto mark = ui::imageNamed("newmark");
  if (!mark) return;
  newMarkImageView_ = std::make_shared<ui::ImageView>(mark);
  const gfx::Size size = mark->size();
  if (label_) {
    newMarkImageView_->setFrame(labelledNewMarkFrame());
  } else {
    newMarkImageView_->setFrame(gfx::makeRect((buttonDimension_.width - size.width) / 2,
                                              buttonDimension_.height - 1.5 * size.height, size.width,
                                              size.height));
  }
  addSubview(newMarkImageView_);
}

gfx::Rect PXActionBarItem::labelledNewMarkFrame() const {
  // On the icon's upper right corner, inside the item: beside the label a
  // mark reads as part of it and draws the label off its icon, and at a
  // bar's left end it is cut.
  const gfx::Size size = newMarkImageView_->bounds().size;
  // For an 80 wide item with a 60 high button, a 30 by 30 icon and a 20 by 12 mark, x is 55 - 10 =
  // 45 and y is 15 - 3 = 12. The clamp keeps x between 0 and 60 here, and the inner max keeps the
  // upper bound from going negative when the mark is wider than the item, which std::clamp
  // requires.
  const double width = bounds().width();
  const gfx::Size icon = image_ ? image_->size() : gfx::Size{30, 30};
  const double x = std::clamp((width + icon.width) / 2 - size.width / 2, 0.0, std::max(0.0, width - size.width));
  const double y = std::max(0.0, (buttonDimension_.height - icon.height) / 2 - size.height / 4);
  return gfx::makeRect(x, y, size.width, size.height);
}

void PXActionBarItem::layoutSubviews() {
  ui::Control::layoutSubviews();
  if (!label_) return;
  // An owner may set a frame of the button's own size, narrower than the
  // label: the label stays centred under the icon, overhanging both sides
  // alike, and the NEW mark stays on the icon.
  gfx::Rect frame = label_->frame();
  // An 80 wide label in a frame narrowed to 60 gets x = -10, so it overhangs by 10 on each side.
  // The frame is set only when it differs, which avoids needless layout work.
  frame.origin.x = (bounds().width() - frame.width()) / 2;
  if (!(frame == label_->frame())) label_->setFrame(frame);
  if (newMarkImageView_) newMarkImageView_->setFrame(labelledNewMarkFrame());
}

// The label can overhang the item's bounds after layoutSubviews centres it, so its whole frame
// counts as part of the item. The right and bottom edges are exclusive, and a hidden label takes
// no touches.
bool PXActionBarItem::pointInside(gfx::Point point, const ui::Event* event) const {
  if (ui::Control::pointInside(point, event)) return true;
  if (!label_ || label_->isHidden()) return false;
  const gfx::Rect area = label_->frame();
  return point.x >= area.minX() && point.x < area.maxX() && point.y >= area.minY() && point.y < area.maxY();
}

// Brings the mark in line with the source, adding or removing it only when the state differs, so
// repeated calls do not stack marks. A missing source counts as not new and removes the mark. The
// call then passes on to the next level's controller, if there is one, whether or not this item
// changed.
void PXActionBarItem::updateNewMark() {
  auto source = newMarkSource();
  const bool isNew = source && source->componentIsNew(internalName_);
  if (newMarkImageView_ && !isNew) {
    newMarkImageView_->removeFromSuperview();
    newMarkImageView_.reset();
  } else if (!newMarkImageView_ && isNew) {
    addNewMarkImageView();
  }
  if (auto next = nextLevelViewController()) next->updateNewMark();
}

// Centres the icon in the button area, not in the full bounds, so the label strip does not pull it
// down. In an 80 by 80 item with a 60 high button, a 30 by 30 icon lands at x 25, y 15.
gfx::Rect PXActionBarItem::iconRect(const gfx::Image& icon) const {
  const gfx::Size size = icon.size();
  return gfx::makeRect((bounds().width() - size.width) / 2, (buttonDimension_.height - size.height) / 2, size.width,
                       size.height);
}

// The saved state confines the alpha to this one icon; without the restore, whatever is drawn next
// in the same context would be faded too.
void PXActionBarItem::drawIcon(gfx::BitmapContext& context, const gfx::Image& icon, double alpha) const {
  context.saveGState();
  context.setAlpha(alpha);
  context.drawImage(iconRect(icon), icon);
  context.restoreGState();
}

// ---- PXActionBarButtonItem

std::shared_ptr<PXActionBarButtonItem>
PXActionBarButtonItem::initWithInternalName_displayName_downAction_upAction_target_buttonDimension(
    std::string internalName, std::string displayName, PXItemAction downAction, PXItemAction upAction,
    gfx::Size buttonDimension, std::shared_ptr<gfx::Image> icon) {
  // Two steps are needed because setUp adds subviews to the item, so it runs only once the item is
  // owned by a shared pointer.
  auto item = std::make_shared<PXActionBarButtonItem>(Key{}, std::move(internalName), std::move(displayName),
                                                      std::move(downAction), std::move(upAction), buttonDimension);
  item->setUp(std::move(icon));
  return item;
}

std::shared_ptr<PXActionBarButtonItem> PXActionBarButtonItem::initWithInternalName_displayName_action_target_buttonDimension(
    std::string internalName, std::string displayName, PXItemAction action, gfx::Size buttonDimension) {
  return initWithInternalName_displayName_downAction_upAction_target_buttonDimension(
      std::move(internalName), std::move(displayName), {}, std::move(action), buttonDimension);
}

// The up action becomes the base class's action_, performed when the touch ends; only the down
// action is stored in this class.
PXActionBarButtonItem::PXActionBarButtonItem(Key, std::string internalName, std::string displayName,
                                             PXItemAction downAction, PXItemAction upAction,
                                             gfx::Size buttonDimension)
    : PXActionBarItem(std::move(internalName), std::move(displayName), std::move(upAction), buttonDimension),
      downAction_(std::move(downAction)) {}

void PXActionBarButtonItem::setUp(std::shared_ptr<gfx::Image> icon) {
  const std::string lower = lowerCased(internalName_);
  // The icon is settled before the layout because the NEW mark's frame is worked out from the
  // icon's size. A picture passed in wins; otherwise the plain name is tried before the one with
  // the "icon_" prefix, the reverse of the order used by choose-list items.
  image_ = icon ? std::move(icon) : firstImage({lower, "icon_" + lower});
  layOutLabelAndFrame();
}

void PXActionBarButtonItem::setHighlighted(bool highlighted) {
  ui::Control::setHighlighted(highlighted);
  // The label goes from 0.7 white to full white while pressed. Only the label changes here; the
  // touch handlers ask for the redraw that changes the icon's alpha.
  if (label_) label_->setTextColor(gfx::Color::white(highlighted ? 1 : 0.7));
}

void PXActionBarButtonItem::setEnabled(bool enabled) {
  // Returning early when nothing changes keeps the label colour as it is, for instance the full
  // white of a button that is being pressed.
  if (enabled == isEnabled()) return;
  ui::Control::setEnabled(enabled);
  if (label_) label_->setTextColor(gfx::Color::white(enabled ? 0.7 : 0.3));
  setNeedsDisplay();
}

// The highlight is set before the down action runs, so an action that reads the button's state
// sees it as pressed.
void PXActionBarButtonItem::touchesBegan(const ui::TouchSet&, const ui::Event&) {
  setHighlighted(true);
  setNeedsDisplay();
  downAction_.perform(*this);
}

void PXActionBarButtonItem::touchesMoved(const ui::TouchSet&, const ui::Event&) {}

void PXActionBarButtonItem::touchesEnded(const ui::TouchSet&, const ui::Event&) {
  if (auto source = newMarkSource()) source->userTouchComponent(internalName_);
  // The shared pointer keeps the button alive until the delayed block has run, even if the action
  // below removes it from its bar. The block is queued before the action, so the highlight is
  // cleared whatever the action does to the button's place in the bar.
  auto self = std::static_pointer_cast<PXActionBarButtonItem>(sharedView());
  dispatch::after(kUnhighlightDelay, dispatch::mainQueue(), [self] {
    self->setHighlighted(false);
    self->setNeedsDisplay();
  });
  action_.perform(*this);
}

// A cancelled touch clears the highlight at once and does not perform action_. A down action that
// has already run is not undone here.
void PXActionBarButtonItem::touchesCancelled(const ui::TouchSet&, const ui::Event&) {
  setHighlighted(false);
  setNeedsDisplay();
}

void PXActionBarButtonItem::draw(gfx::BitmapContext& context, const gfx::Rect&) {
  if (!image_) return;
  // The disabled state is tested first, so a button disabled while pressed is drawn at 0.3 and not
  // at 0.6.
  const double alpha = !isEnabled() ? 0.3 : isHighlighted() ? 0.6 : 1.0;
  drawIcon(context, *image_, alpha);
}

// ---- PXActionBarChooseListItem

std::shared_ptr<PXActionBarChooseListItem>
PXActionBarChooseListItem::initDynamicItemWithInternalName_displayName_action_target_choosingMarkType_choosingMarkColor_buttonDimension(
    std::string internalName, std::string displayName, PXItemAction action, PXChoosingMarkType markType,
    gfx::Color markColor, gfx::Size buttonDimension) {
  auto item = std::make_shared<PXActionBarChooseListItem>(Key{}, std::move(internalName), std::move(displayName),
                                                          std::move(action), markType, markColor, buttonDimension);
  // A dynamic item starts without an icon and expects one through setImage. The flag also lets
  // setDisplayName change the item's width, where a fixed item keeps it.
  item->dynamic_ = true;
  item->setUp(false);
  return item;
}

std::shared_ptr<PXActionBarChooseListItem>
PXActionBarChooseListItem::initWithInternalName_displayName_action_target_choosingMarkType_choosingMarkColor_buttonDimension(
    std::string internalName, std::string displayName, PXItemAction action, PXChoosingMarkType markType,
    gfx::Color markColor, gfx::Size buttonDimension) {
  auto item = std::make_shared<PXActionBarChooseListItem>(Key{}, std::move(internalName), std::move(displayName),
                                                          std::move(action), markType, markColor, buttonDimension);
  item->setUp(true);
  return item;
}

PXActionBarChooseListItem::PXActionBarChooseListItem(Key, std::string internalName, std::string displayName,
                                                     PXItemAction action, PXChoosingMarkType markType,
                                                     gfx::Color markColor, gfx::Size buttonDimension)
    : PXActionBarItem(std::move(internalName), std::move(displayName), std::move(action), buttonDimension),
      choosingMarkType_(markType),
      choosingMarkColor_(markColor) {}

// The layout runs before the icon is loaded, so a NEW mark is first placed against the 30 by 30
// default size; layoutSubviews places it again from the real icon.
void PXActionBarChooseListItem::setUp(bool withIcon) {
  layOutLabelAndFrame();
  if (withIcon) {
    const std::string lower = lowerCased(internalName_);
    image_ = firstImage({"icon_" + lower, lower});
  }
}

// Builds a copy of the icon in the mark colour: one canvas is filled with the colour, the other
// holds the icon in gray, and the second masks the first. Returns null when a canvas or the masked
// image cannot be made, and draw then falls back to the plain icon.
std::shared_ptr<gfx::Image> PXActionBarChooseListItem::createTintColorImage(const gfx::Image& image) const {
  const int width = image.pixelWidth();
  const int height = image.pixelHeight();
  auto colour = gfx::BitmapContext::create(width, height, gfx::PixelLayout::RGBAPremultiplied);
  auto mask = gfx::BitmapContext::create(width, height, gfx::PixelLayout::Gray);
  if (!colour || !mask) return nullptr;
  const gfx::Rect all = gfx::makeRect(0, 0, width, height);
  // Copy mode replaces the canvas contents outright, so a mark colour with alpha is stored as it
  // is and not blended with what was there.
  colour->setBlendMode(gfx::BlendMode::Copy);
  colour->setFillColor(choosingMarkColor_);
  colour->fillRect(all);
  mask->setBlendMode(gfx::BlendMode::Copy);
  // The mask starts out black and the icon is blended over it in Normal mode, so transparent parts
  // of the icon stay black in the mask.
  mask->setFillColor(gfx::Color::rgb(0, 0, 0));
  mask->fillRect(all);
  mask->setBlendMode(gfx::BlendMode::Normal);
  mask->drawImage(all, image);
  auto tinted = gfx::maskImage(*colour->takeImage(), *mask->takeImage());
  if (!tinted) return nullptr;
  // The canvases are measured in pixels, so the result is given the screen's scale to carry a size
  // in points again.
  return tinted->withScaleAndOrientation(ui::mainScreen().scale, gfx::Orientation::Up);
}

// A dynamic item grows or shrinks to fit the new text and has the bar move its neighbours, while a
// fixed item fits the label into the width it has. Without a label only the stored name changes,
// so an item created with an empty name does not gain a label here.
void PXActionBarChooseListItem::setDisplayName(std::string name) {
  displayName_ = std::move(name);
  if (!label_) return;
  label_->setText(displayName_);
  if (dynamic_) {
    const double labelWidth = ui::measureText(displayName_, label_->font()).width + 10;
    // The old width has to be read before setFrame, as the bar needs the difference. With a 60
    // wide button and text growing from 40 to 80, the label becomes 90 wide, the item goes from 60
    // to 90 and the bar is told +30.
    const double oldWidth = bounds().width();
    const double width = std::max(buttonDimension_.width, labelWidth);
    gfx::Rect frame = this->frame();
    frame.size.width = width;
    setFrame(frame);
    label_->setFrame(gfx::makeRect((width - labelWidth) / 2, buttonDimension_.height, labelWidth, kLabelHeight));
    setNeedsDisplay();
    // The item's own frame is already updated at this point, and the bar relies on that if the
    // change makes it overflow and lay out the strip again. An item outside a bar only resizes
    // itself.
    if (auto bar = actionBar(); bar && width != oldWidth) bar->placedViewDidChangeWidth(sharedView(), width - oldWidth);
    return;
  }
  // Capping the label at the item's width means no neighbour has to move. In an 80 wide item, text
  // 100 wide gets a label of 80 at x 0, and text 50 wide gets one of 50 at x 15.
  const double width = std::min(ui::measureText(displayName_, label_->font()).width, bounds().width());
  label_->setFrame(gfx::makeRect((bounds().width() - width) / 2, buttonDimension_.height, width, kLabelHeight));
}

void PXActionBarChooseListItem::setImage(std::shared_ptr<gfx::Image> image) {
  // A missing picture counts as size zero, so going from none to a real one also counts as a
  // resize. The comparison must come before image_ is replaced.
  const bool resized = (image_ ? image_->size() : gfx::Size{}) != (image ? image->size() : gfx::Size{});
  image_ = std::move(image);
  // The NEW mark sits on the picture's corner: a picture of another size
  // (a rendered thumbnail on a dynamic item) moves it.
  if (newMarkImageView_ && resized) {
    newMarkImageView_->removeFromSuperview();
    newMarkImageView_.reset();
    addNewMarkImageView();
  }
}

// Being highlighted is how a choose-list item records that it is chosen; draw reads the same
// state. The label turns white for the label-only and fill types and takes the mark colour for the
// others, and goes back to 0.7 white when the item is no longer chosen.
void PXActionBarChooseListItem::setHighlighted(bool highlighted) {
  ui::Control::setHighlighted(highlighted);
  if (label_) {
    if (!highlighted) {
      label_->setTextColor(gfx::Color::white(0.7));
    } else if (choosingMarkType_ == kPXChoosingMarkTypeLabelOnly || choosingMarkType_ == kPXChoosingMarkTypeFill) {
      label_->setTextColor(gfx::Color::white(1));
    } else {
      label_->setTextColor(choosingMarkColor_);
    }
  }
  setNeedsDisplay();
}

void PXActionBarChooseListItem::setEnabled(bool enabled) {
  if (enabled == isEnabled()) return;
  ui::Control::setEnabled(enabled);
  if (label_) label_->setTextColor(gfx::Color::white(enabled ? 0.7 : 0.3));
  setNeedsDisplay();
}

// Nothing happens until the touch ends, so a touch that turns into a scroll leaves the choice as
// it was and touchesCancelled has nothing to undo.
void PXActionBarChooseListItem::touchesBegan(const ui::TouchSet&, const ui::Event&) {}
void PXActionBarChooseListItem::touchesMoved(const ui::TouchSet&, const ui::Event&) {}

void PXActionBarChooseListItem::touchesEnded(const ui::TouchSet&, const ui::Event&) {
  auto self = std::static_pointer_cast<PXActionBarChooseListItem>(sharedView());
  // A multi-choosable item toggles itself and never becomes the bar's current item, so several can
  // be on together. Otherwise the bar moves the single choice here, and tapping the current item
  // again leaves it chosen. With no bar, the highlight stays unchanged but the action still runs.
  if (multiChoosable_) {
    setHighlighted(!isHighlighted());
  } else if (auto bar = actionBar()) {
    bar->setCurrentItemInternal(self);
  }
  if (auto source = newMarkSource()) source->userTouchComponent(internalName_);
  // The action runs after a delay on the main queue, once the new highlight is already set. The
  // captured pointer keeps the item alive until then, even if it has left the bar.
  dispatch::after(kActionDelay, dispatch::mainQueue(), [self] { self->action_.perform(*self); });
}

void PXActionBarChooseListItem::touchesCancelled(const ui::TouchSet&, const ui::Event&) {}

void PXActionBarChooseListItem::draw(gfx::BitmapContext& context, const gfx::Rect&) {
  // A disabled item shows only a faded icon; its choosing mark is left out even when it is
  // highlighted.
  if (!isEnabled()) {
    if (image_) drawIcon(context, *image_, 0.3);
    return;
  }
  const bool chosen = isHighlighted();
  switch (choosingMarkType_) {
    case kPXChoosingMarkTypeLabelOnly:
      return;
    case kPXChoosingMarkTypeFill:
      if (chosen) {
        // The fill covers the full bounds, label strip included, and has to be drawn before the
        // icon or it would hide it.
        context.setFillColor(choosingMarkColor_);
        context.fillRect(bounds());
      }
      if (image_) drawIcon(context, *image_, 1);
      return;
    case kPXChoosingMarkTypeRectangle:
    case kPXChoosingMarkTypeEllipse: {
      if (!image_) return;
      drawIcon(context, *image_, 1);
      if (!chosen) return;
      const bool ellipse = choosingMarkType_ == kPXChoosingMarkTypeEllipse;
      // The mark lies just outside the icon: a 30 by 30 icon gets a 33 by 33 rectangle or a 34 by
      // 34 ellipse.
      const double grow = ellipse ? 2 : 1.5;
      const gfx::Rect icon = iconRect(*image_);
      const gfx::Rect mark = gfx::makeRect(icon.minX() - grow, icon.minY() - grow, icon.width() + 2 * grow,
                                           icon.height() + 2 * grow);
      auto outline = [&](const gfx::Color& color, double width) {
        context.setStrokeColor(color);
        context.setLineWidth(width);
        if (ellipse) {
          context.strokeEllipseInRect(mark);
        } else {
          context.strokeRect(mark);
        }
      };
      // The wider black stroke goes first and the coloured one on top, both along the same path.
      // This leaves a black edge on each side of the colour, 0.5 wide for a rectangle and 1 for an
      // ellipse, which sets the mark off from a picture of similar colour.
      outline(gfx::Color::rgb(0, 0, 0), ellipse ? 4 : 3);
      outline(choosingMarkColor_, 2);
      return;
    }
    case kPXChoosingMarkTypeTint:
      if (!image_) return;
      if (chosen) {
        // When no tinted copy can be made, control falls through to the plain icon below, so a
        // chosen item is never left blank.
        if (auto tinted = createTintColorImage(*image_)) {
          context.drawImage(iconRect(*image_), *tinted);
          return;
        }
      }
      drawIcon(context, *image_, 1);
      return;
  }
  // A mark type outside the table draws the plain icon.
  if (image_) drawIcon(context, *image_, 1);
}

// ---- PXScrollView

bool PXScrollView::touchesShouldCancelInContentView(ui::View*) { return true; }

// ---- PXActionBar

std::shared_ptr<PXActionBar> PXActionBar::initWithFrame(const gfx::Rect& frame) {
  auto bar = std::make_shared<PXActionBar>(Key{}, frame);
  bar->setBackgroundColor(gfx::Color::rgb(0.1, 0.1, 0.1));
  return bar;
}

std::shared_ptr<PXActionBar> PXActionBar::initWithFrame_blurEffect(const gfx::Rect& frame, bool blurEffect) {
  auto bar = std::make_shared<PXActionBar>(Key{}, frame);
  if (blurEffect) {
    auto blur = std::make_shared<ui::BlurView>(ui::BlurStyle::Dark,
                                               gfx::makeRect(0, 0, frame.width(), frame.height()));
    bar->addSubview(blur);
    // Items have to go into the blur's own content view and not straight into the bar. The bar
    // keeps only a weak reference to it; the blur, as a subview, owns it.
    bar->contentView_ = blur->contentView();
  }
  return bar;
}

PXActionBar::PXActionBar(Key, const gfx::Rect& frame) : ui::View(frame) {}

PXActionBar::~PXActionBar() = default;

// Without a blur the weak reference is empty and the bar itself holds the items, so callers need
// not know which kind of bar they have.
std::shared_ptr<ui::View> PXActionBar::contentView() const {
  if (auto content = contentView_.lock()) return content;
  return sharedView();
}

// Items live in the content view until the bar overflows and in the container afterwards. Code
// that looks items up goes through here so that it works in both states.
std::shared_ptr<ui::View> PXActionBar::searchArea() const {
  return containerView_ ? containerView_ : contentView();
}

// Gives the gap recorded when the view was added, so a later change of itemInterval_ does not
// alter the sums for views already placed. An unrecorded view gets the current interval.
double PXActionBar::intervalAfter(const std::shared_ptr<ui::View>& view) const {
  const auto it = intervals_.find(view);
  return it == intervals_.end() ? itemInterval_ : it->second;
}

// Moves the choice without performing the item's action. The old item is cleared before the new
// one is set, so passing the current item again leaves it highlighted; the other order would
// switch it off. Null just clears the choice.
void PXActionBar::setCurrentItemInternal(const std::shared_ptr<PXActionBarChooseListItem>& item) {
  if (currentItem_) {
    currentItem_->setHighlighted(false);
    currentItem_->setNeedsDisplay();
  }
  currentItem_ = item;
  if (!item) return;
  item->setHighlighted(true);
  item->setNeedsDisplay();
  // Only an item inside the scroll view can be scrolled to. Its bounds are converted first because
  // the item's frame is relative to the container.
  if (scrollView_ && item->isDescendantOf(scrollView_.get())) {
    scrollView_->scrollRectToVisible(item->convertRectToView(item->bounds(), scrollView_.get()), true);
  }
}

void PXActionBar::unchooseCurrentItem() {
  if (!currentItem_) return;
  currentItem_->setHighlighted(false);
  currentItem_->setNeedsDisplay();
  currentItem_.reset();
}

void PXActionBar::scrollToBeginning() {
  if (scrollView_) scrollView_->scrollRectToVisible(gfx::makeRect(0, 0, 10, 10), true);
}

void PXActionBar::setCurrentItem(const std::string& internalName) {
  // An unknown name leaves the present choice alone, where passing the null result on would clear
  // it.
  if (auto item = getChooseListItem(internalName)) setCurrentItemInternal(item);
}

// Matches the internal name exactly, capitals included, among the direct subviews of the search
// area. If two items share a name, the first in subview order is returned; button items and
// sliders are skipped by the cast.
std::shared_ptr<PXActionBarChooseListItem> PXActionBar::getChooseListItem(const std::string& internalName) const {
  auto area = searchArea();
  if (!area) return nullptr;
  for (const auto& view : area->subviews()) {
    auto item = std::dynamic_pointer_cast<PXActionBarChooseListItem>(view);
    if (item && item->internalName() == internalName) return item;
  }
  return nullptr;
}

std::shared_ptr<PXActionBarButtonItem> PXActionBar::addControlButton(std::string internalName, PXItemAction action) {
  auto button = PXActionBarButtonItem::initWithInternalName_displayName_action_target_buttonDimension(
      std::move(internalName), "", std::move(action), buttonDimension_);
  button->setActionBar(std::static_pointer_cast<PXActionBar>(sharedView()));
  gfx::Rect frame = button->frame();
  frame.origin = {0, 0};
  button->setFrame(frame);
  contentView()->addSubview(button);
  controlButton_ = button;
  // The next item starts right after the button. Because this overwrites the running position,
  // items added before the control button would be overlapped by later ones.
  nextCtrlXPos_ = frame.width();
  return button;
}

std::shared_ptr<PXActionBarButtonItem> PXActionBar::addButtonItem(std::string internalName, std::string displayName,
                                                                  PXItemAction downAction, PXItemAction upAction,
                                                                  std::shared_ptr<gfx::Image> icon) {
  auto item = PXActionBarButtonItem::initWithInternalName_displayName_downAction_upAction_target_buttonDimension(
      std::move(internalName), std::move(displayName), std::move(downAction), std::move(upAction), buttonDimension_,
      std::move(icon));
  item->setActionBar(std::static_pointer_cast<PXActionBar>(sharedView()));
  addControl(item);
  return item;
}

std::shared_ptr<PXActionBarChooseListItem> PXActionBar::addChooseListItem(std::string internalName,
                                                                          std::string displayName,
                                                                          PXChoosingMarkType markType,
                                                                          PXItemAction action, bool dynamic) {
  auto item =
      dynamic
          ? PXActionBarChooseListItem::
                initDynamicItemWithInternalName_displayName_action_target_choosingMarkType_choosingMarkColor_buttonDimension(
                    std::move(internalName), std::move(displayName), std::move(action), markType, choosingMarkColor_,
                    buttonDimension_)
          : PXActionBarChooseListItem::
                initWithInternalName_displayName_action_target_choosingMarkType_choosingMarkColor_buttonDimension(
                    std::move(internalName), std::move(displayName), std::move(action), markType, choosingMarkColor_,
                    buttonDimension_);
  item->setActionBar(std::static_pointer_cast<PXActionBar>(sharedView()));
  addControl(item);
  return item;
}

std::shared_ptr<PXSlider> PXActionBar::makeSlider(int32_t width, float rangeMin, float rangeMax, float value,
                                                  bool displayAsFloat, double displayMinimumValue,
                                                  double displayMaximumValue) {
  // The slider is centred vertically, so in an 80 high bar it gets y 20. Its x of 0 is
  // provisional: addControl sets the real one when the slider is placed.
  auto slider = PXSlider::initWithFrame(gfx::makeRect(0, (bounds().height() - 40) / 2, width, 40));
  slider->setMinimumValue(rangeMin);
  slider->setMaximumValue(rangeMax);
  slider->setDefaultValue(value);
  slider->setDisplayAsFloat(displayAsFloat);
  slider->setDisplayMinimumValue(displayMinimumValue);
  slider->setDisplayMaximumValue(displayMaximumValue);
  slider->setValue(value);
  return slider;
}

// Places a view at the running position, keeping its y and size, and advances by its width plus
// the interval. Two 60 wide views with an interval of 10 land at 0 and 70, leaving nextCtrlXPos_
// at 140. Once there is a scroll view, new views go into the container, which must grow along with
// the content size or the new view could not be scrolled to. Null is ignored.
void PXActionBar::addControl(const std::shared_ptr<ui::View>& view) {
  if (!view) return;
  const double height = bounds().height();
  intervals_[view] = itemInterval_;
  gfx::Rect frame = view->frame();
  frame.origin.x = nextCtrlXPos_;
  view->setFrame(frame);
  nextCtrlXPos_ += frame.width() + itemInterval_;
  if (scrollView_) {
    containerView_->addSubview(view);
    containerView_->setFrame(gfx::makeRect(0, 0, nextCtrlXPos_, height));
    scrollView_->setContentSize(containerView_->bounds().size);
    return;
  }
  contentView()->addSubview(view);
  // The bar's own width: a bar narrower than the screen overflows when its
  // items pass its own edge, not the screen's.
  const double limit = bounds().width() - (controlButton() ? kControlButtonRoom : 0);
  // The running position includes the gap after the last view, so that gap counts as well. In a
  // 320 wide bar with no control button, 60 wide views and gaps of 10, the fourth reaches 280 and
  // the fifth 350, which triggers the move.
  if (nextCtrlXPos_ > limit) overflow(limit);
}

// Moves the placed views from the content view into a new container inside a scroll view.
// Positions are counted again from 0, since the container has its own coordinates and no longer
// has to leave room for the control button.
void PXActionBar::overflow(double limit) {
  const double height = bounds().height();
  auto content = contentView();
  auto control = controlButton();
  nextCtrlXPos_ = 0;
  containerView_ = std::make_shared<ui::View>(gfx::makeRect(0, 0, 0, height));
  // The items are placed one by one and never stretched: the container grows
  // with each without visiting them all again.
  containerView_->setAutoresizesSubviews(false);
  // A copy of the list is needed, because adding a view to the container takes it out of the
  // content view's subviews during the loop.
  const std::vector<std::shared_ptr<ui::View>> views = content->subviews();
  for (const auto& view : views) {
    // The control button stays behind in the content view, so it keeps its place while the items
    // scroll.
    if (view == control) continue;
    gfx::Rect frame = view->frame();
    frame.origin.x = nextCtrlXPos_;
    containerView_->addSubview(view);
    view->setFrame(frame);
    nextCtrlXPos_ += frame.width() + intervalAfter(view);
  }
  containerView_->setFrame(gfx::makeRect(0, 0, nextCtrlXPos_, height));

  const double x0 = control ? kControlButtonRoom : 5;
  scrollView_ = std::make_shared<PXScrollView>(gfx::makeRect(x0, 0, limit, height));
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setDecelerationRate(ui::ScrollView::kDecelerationRateFast);
  scrollView_->setAutoresizingMask(ui::Autoresizing::None);
  scrollView_->setAutoresizesSubviews(false);
  scrollView_->setBackgroundColor(gfx::Color::clear());
  scrollView_->setOpaque(false);
  scrollView_->addSubview(containerView_);
  scrollView_->setContentSize(containerView_->bounds().size);
  // Added only after the loop, so the scroll view is not among the views being moved.
  content->addSubview(scrollView_);
}

// Closes the gap and fades the item out. The bookkeeping changes at once, while the item itself
// stays a subview until the animation ends. Only a direct subview of the search area is accepted,
// which shuts out the control button once the bar has overflowed.
void PXActionBar::removeItem(const std::shared_ptr<ui::View>& item) {
  auto area = searchArea();
  if (!item || !area || item->superview() != area) return;
  // Has to be read before the interval is erased, or intervalAfter would return the current
  // default instead of the item's own gap. A 60 wide item with a gap of 10 takes 70 off the
  // running position.
  const double removed = item->frame().width() + intervalAfter(item);
  const double itemX = item->frame().minX();
  nextCtrlXPos_ -= removed;
  intervals_.erase(item);
  if (item == currentItem_) currentItem_.reset();
  if (containerView_) {
    containerView_->setFrame(gfx::makeRect(0, 0, nextCtrlXPos_, bounds().height()));
    scrollView_->setContentSize(containerView_->bounds().size);
  }
  const std::vector<std::shared_ptr<ui::View>> views = area->subviews();
  ui::animate(
      kRemoveDuration,
      [&] {
        for (const auto& view : views) {
          // Views to the left, the control button among them, stay put; those further right slide
          // left by the width and gap that were removed.
          if (view == item || view->frame().minX() <= itemX) continue;
          gfx::Point center = view->center();
          center.x -= removed;
          view->setCenter(center);
        }
        item->setAlpha(0);
        item->setTransform(gfx::AffineTransform::makeScale(0.1, 0.1));
      },
      // Weakly: the item holds its animation, and with it this completion.
      [weak = std::weak_ptr<ui::View>(item)](bool) {
        if (auto gone = weak.lock()) gone->removeFromSuperview();
      });
}

// Called once the view already has its new width. Its left edge has not moved, so it serves to
// pick out the views on the right, which shift by delta; a negative delta pulls them in. The
// recorded gaps stay as they were.
void PXActionBar::placedViewDidChangeWidth(const std::shared_ptr<ui::View>& view, double delta) {
  auto area = searchArea();
  if (!view || !area || view->superview() != area || delta == 0) return;
  const double x = view->frame().minX();
  for (const auto& other : area->subviews()) {
    if (other == view || other->frame().minX() <= x) continue;
    gfx::Rect frame = other->frame();
    frame.origin.x += delta;
    other->setFrame(frame);
  }
  nextCtrlXPos_ += delta;
  if (containerView_) {
    containerView_->setFrame(gfx::makeRect(0, 0, nextCtrlXPos_, bounds().height()));
    scrollView_->setContentSize(containerView_->bounds().size);
    return;
  }
  const double limit = bounds().width() - (controlButton() ? kControlButtonRoom : 0);
  // A renamed item can push a strip that used to fit past the edge. The frames are already correct
  // here, so overflow can lay them out again from their widths.
  if (nextCtrlXPos_ > limit) overflow(limit);
}

void PXActionBar::updateNewMark() {
  // After an overflow the control button is not in the area searched below, so it is refreshed
  // separately.
  if (auto control = controlButton()) control->updateNewMark();
  auto area = searchArea();
  if (!area) return;
  for (const auto& view : area->subviews()) {
    if (auto item = std::dynamic_pointer_cast<PXActionBarItem>(view)) item->updateNewMark();
  }
}

// ---- PXToolbar

std::shared_ptr<PXToolbar> PXToolbar::initWithFrame(const gfx::Rect& frame) {
  return std::make_shared<PXToolbar>(Key{}, frame);
}

PXToolbar::PXToolbar(Key, const gfx::Rect& frame) : ui::View(frame) {}

std::shared_ptr<ui::Button> PXToolbar::addItem(const std::string& internalName, const std::string&) {
  auto normal = ui::imageNamed(internalName + "_normal");
  auto down = ui::imageNamed(internalName + "_down");
  auto disabled = ui::imageNamed(internalName + "_disable");
  // Without a normal image the button gets zero size, yet the position still advances by the gap
  // of 8. With images 40 wide, the buttons start at 0, 48 and 96.
  const gfx::Size size = normal ? normal->size() : gfx::Size{};
  auto button = std::make_shared<ui::Button>(gfx::makeRect(nextCtrlXPos_, 0, size.width, size.height));
  button->setImage(normal, ui::ControlState::Normal);
  button->setImage(down, ui::ControlState::Highlighted);
  // The pressed picture also serves as the selected one, so a selected button looks held down.
  button->setImage(down, ui::ControlState::Selected);
  button->setImage(disabled, ui::ControlState::Disabled);
  addSubview(button);
  nextCtrlXPos_ += size.width + 8;
  return button;
}
