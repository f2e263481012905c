#include "platform/ui/text_field.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/bitmap_context.h"
#include "platform/ui/touch.h"
#include "platform/ui/utf8.h"

namespace ui {
namespace {

constexpr double kFieldCornerRadius = 5;
constexpr double kCaretWidth = 2;

// Valid UTF-8 without control characters (a field holds one line).
std::string cleaned(std::string_view text) {
  std::string out = sanitizedUTF8(text);
  std::erase_if(out, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
  return out;
}

}  // namespace

TextField::TextField() { setUp(); }
TextField::TextField(const gfx::Rect& frame) : Control(frame) { setUp(); }
TextField::~TextField() = default;

void TextField::setUp() { setOpaque(false); }

void TextField::setText(std::string_view text) {
  text_ = cleaned(text);
  caret_ = text_.size();
  setNeedsDisplay();
}

void TextField::setCaretOffset(size_t offset) {
  offset = std::min(offset, text_.size());
  while (offset > 0 && offset < text_.size() && (static_cast<unsigned char>(text_[offset]) & 0xC0) == 0x80) --offset;
  if (offset == caret_) return;
  caret_ = offset;
  setNeedsDisplay();
}

void TextField::setFont(const Font& font) {
  font_ = font;
  setNeedsDisplay();
}

void TextField::setTextColor(const gfx::Color& color) {
  textColor_ = color;
  setNeedsDisplay();
}

void TextField::setTintColor(const gfx::Color& color) {
  tint_ = color;
  setNeedsDisplay();
}

void TextField::setEnabled(bool enabled) {
  if (enabled == isEnabled()) return;
  Control::setEnabled(enabled);
  if (!enabled) resignFirstResponder();
  setNeedsDisplay();
}

void TextField::changed() {
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEvent::ValueChanged);
  if (auto d = delegate()) d->textFieldDidChange(*this);
}

void TextField::insertText(std::string_view utf8) {
  const std::string typed = cleaned(utf8);
  if (typed.empty()) return;
  text_.insert(caret_, typed);
  caret_ += typed.size();
  changed();
}

void TextField::keyDown(Key key) {
  switch (key) {
    case Key::Backspace: {
      if (caret_ == 0) return;
      const size_t start = previousCharacterOffset(text_, caret_);
      text_.erase(start, caret_ - start);
      caret_ = start;
      changed();
      return;
    }
    case Key::Delete: {
      if (caret_ == text_.size()) return;
      text_.erase(caret_, nextCharacterOffset(text_, caret_) - caret_);
      changed();
      return;
    }
    case Key::Left: setCaretOffset(previousCharacterOffset(text_, caret_)); return;
    case Key::Right: setCaretOffset(nextCharacterOffset(text_, caret_)); return;
    case Key::Home: setCaretOffset(0); return;
    case Key::End: setCaretOffset(text_.size()); return;
    case Key::Return:
      if (auto d = delegate()) d->textFieldDidReturn(*this);
      return;
    case Key::Escape:
      if (auto d = delegate()) d->textFieldDidEscape(*this);
      return;
    default: Control::keyDown(key); return;
  }
}

double TextField::scrollOffset() const {
  const double room = bounds().width() - 2 * kTextInset - kCaretWidth;
  const double caretX = measureText(std::string_view(text_).substr(0, caret_), font_).width;
  return std::max(0.0, caretX - room);
}

size_t TextField::caretOffsetAtPoint(gfx::Point point) const {
  const double x = point.x - bounds().minX() - kTextInset + scrollOffset();
  size_t best = 0;
  double bestDistance = std::abs(x);
  size_t offset = 0;
  while (offset < text_.size()) {
    offset = nextCharacterOffset(text_, offset);
    const double d = std::abs(measureText(std::string_view(text_).substr(0, offset), font_).width - x);
    if (d < bestDistance) {
      bestDistance = d;
      best = offset;
    }
  }
  return best;
}

void TextField::endTracking(const Touch& touch, const Event&) {
  if (!isTouchInside()) return;
  if (!becomeFirstResponder()) return;
  setCaretOffset(caretOffsetAtPoint(touch.locationInView(this)));
}

void TextField::draw(gfx::BitmapContext& context, const gfx::Rect&) {
  const gfx::Rect b = bounds();
  context.saveGState();
  if (!isEnabled()) context.setAlpha(0.5);
  const gfx::Rect box = gfx::makeRect(b.minX() + 0.5, b.minY() + 0.5, b.width() - 1, b.height() - 1);
  context.beginPath();
  context.addRoundedRect(box, kFieldCornerRadius);
  context.setFillColor(gfx::Color::white(1));
  context.fillPath();
  context.beginPath();
  context.addRoundedRect(box, kFieldCornerRadius);
  context.setStrokeColor(gfx::Color::white(0.75));
  context.setLineWidth(1);
  context.strokePath();

  const gfx::Rect inside = gfx::makeRect(b.minX() + kTextInset, b.minY(), b.width() - 2 * kTextInset, b.height());
  context.clipToRect(inside);
  const double shift = scrollOffset();
  const double top = b.midY() - font_.lineHeight() / 2;
  drawText(context, text_, font_, gfx::Point{inside.minX() - shift, top}, textColor_);
  if (isFirstResponder()) {
    const double x = inside.minX() - shift + measureText(std::string_view(text_).substr(0, caret_), font_).width;
    context.setFillColor(tint_);
    context.fillRect(gfx::makeRect(std::round(x), top, kCaretWidth, font_.lineHeight()));
  }
  context.restoreGState();
}

}  // namespace ui
