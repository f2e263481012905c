/*
 * Keeps a list of equal-width segments with two indices into it, selected_ and pressed_, and turns
 * touches and setter calls into changes of those, each followed by a redraw. beginTracking records
 * the segment under the finger in pressed_, endTracking compares the lift with it and may move
 * selected_, and draw() reads both. Hit testing and drawing divide the same bounds width by the
 * segment count, so they agree on where a segment is. Inserting or removing segments shifts or
 * clears the indices, because they are positions and not identities.
 */
#include "platform/ui/segmented_control.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/bitmap_context.h"
#include "platform/ui/touch.h"

namespace ui {
namespace {

constexpr double kLineWidth = 1;
constexpr double kSegmentCornerRadius = 4;
constexpr double kDisabledAlpha = 0.35;
// Multiplies the tint's own alpha, so a tint at 0.5 gives a pressed fill at 0.1.
constexpr double kPressedFillAlpha = 0.2;

bool validIndex(int index, size_t count) { return index >= 0 && size_t(index) < count; }

}  // namespace

SegmentedControl::SegmentedControl() { setUp(); }
SegmentedControl::SegmentedControl(const gfx::Rect& frame) : Control(frame) { setUp(); }
SegmentedControl::~SegmentedControl() = default;

// draw() leaves the corners and the unselected segments unpainted, so what lies behind has to show
// through.
void SegmentedControl::setUp() { setOpaque(false); }

std::shared_ptr<SegmentedControl> SegmentedControl::initWithItems(std::vector<Segment> segments) {
  auto control = std::make_shared<SegmentedControl>();
  control->segments_ = std::move(segments);
  // As wide as the titles want, until the owner sets the frame.
  double width = 0;
  // The widest segment sets the width of all, as they are equal: a widest title of 40.2 points
  // gives 41 + 16 = 57, and three segments make 171. It is measured with the font held now;
  // setTitleFont does not resize the control later.
  for (const Segment& segment : control->segments_) {
    const double w = segment.image ? segment.image->size().width : measureText(segment.title, control->font_).width;
    width = std::max(width, std::ceil(w) + 16);
  }
  control->setFrame(gfx::makeRect(0, 0, width * double(control->segments_.size()), 29));
  return control;
}

std::shared_ptr<SegmentedControl> SegmentedControl::initWithTitles(const std::vector<std::string>& titles) {
  std::vector<Segment> segments;
  for (const std::string& title : titles) segments.push_back({title, nullptr});
  return initWithItems(std::move(segments));
}

void SegmentedControl::insertSegment(Segment segment, int index) {
  index = std::clamp(index, 0, numberOfSegments());
  segments_.insert(segments_.begin() + index, std::move(segment));
  // With segment 1 selected, inserting at 1 moves the selection to 2, while inserting at 2 leaves
  // it at 1.
  if (selected_ != kNoSegment && selected_ >= index) ++selected_;
  // The old index could now name another segment. Clearing it makes endTracking ignore the touch
  // under way.
  pressed_ = kNoSegment;
  setNeedsDisplay();
}

void SegmentedControl::removeSegment(int index) {
  if (!validIndex(index, segments_.size())) return;
  segments_.erase(segments_.begin() + index);
  // Removing the selected segment leaves none selected; removing an earlier one moves the index
  // down, from 2 to 1 when segment 0 goes.
  if (selected_ == index) {
    selected_ = kNoSegment;
  } else if (selected_ > index) {
    --selected_;
  }
  pressed_ = kNoSegment;
  setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
  segments_.clear();
  selected_ = kNoSegment;
  pressed_ = kNoSegment;
  setNeedsDisplay();
}

std::string SegmentedControl::titleForSegment(int index) const {
  return validIndex(index, segments_.size()) ? segments_[size_t(index)].title : std::string();
}

std::shared_ptr<const gfx::Image> SegmentedControl::imageForSegment(int index) const {
  return validIndex(index, segments_.size()) ? segments_[size_t(index)].image : nullptr;
}

void SegmentedControl::setTitleForSegment(std::string title, int index) {
  if (!validIndex(index, segments_.size())) return;
  segments_[size_t(index)].title = std::move(title);
  setNeedsDisplay();
}

void SegmentedControl::setImageForSegment(std::shared_ptr<const gfx::Image> image, int index) {
  if (!validIndex(index, segments_.size())) return;
  segments_[size_t(index)].image = std::move(image);
  setNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
  // Keeps selected_ either a valid index or kNoSegment, which draw() relies on.
  const int selected = validIndex(index, segments_.size()) ? index : kNoSegment;
  if (selected == selected_) return;
  selected_ = selected;
  setNeedsDisplay();
}

void SegmentedControl::setTintColor(const gfx::Color& color) {
  tint_ = color;
  setNeedsDisplay();
}

void SegmentedControl::setTitleFont(const Font& font) {
  font_ = font;
  setNeedsDisplay();
}

void SegmentedControl::setEnabled(bool enabled) {
  if (enabled == isEnabled()) return;
  Control::setEnabled(enabled);
  setNeedsDisplay();
}

void SegmentedControl::setHighlighted(bool highlighted) {
  if (highlighted == isHighlighted()) return;
  Control::setHighlighted(highlighted);
  setNeedsDisplay();
}

gfx::Rect SegmentedControl::segmentRect(int index) const {
  const gfx::Rect b = bounds();
  // Counting at least one segment avoids a division by zero when the list is empty.
  const double width = b.width() / double(std::max<size_t>(segments_.size(), 1));
  return gfx::makeRect(b.minX() + width * index, b.minY(), width, b.height());
}

int SegmentedControl::segmentAtPoint(gfx::Point point) const {
  const gfx::Rect b = bounds();
  // The right and bottom edges are outside. Bounds without width contain no point, so the division
  // below never sees a zero width.
  if (segments_.empty() || point.x < b.minX() || point.x >= b.maxX() || point.y < b.minY() || point.y >= b.maxY()) {
    return kNoSegment;
  }
  const double width = b.width() / double(segments_.size());
  // In a width of 300 with three segments, x = 199 gives 1.99, hence segment 1. The clamp covers a
  // quotient that rounds up to the count just inside the right edge.
  return std::clamp(int((point.x - b.minX()) / width), 0, numberOfSegments() - 1);
}

bool SegmentedControl::beginTracking(const Touch& touch, const Event&) {
  pressed_ = segmentAtPoint(touch.locationInView(this));
  setNeedsDisplay();
  return pressed_ != kNoSegment;
}

bool SegmentedControl::continueTracking(const Touch&, const Event&) {
  setNeedsDisplay();  // the press shows only while the finger is inside
  return true;
}

void SegmentedControl::endTracking(const Touch& touch, const Event&) {
  // Copied first, since the press is cleared on every way out of this method.
  const int landed = pressed_;
  pressed_ = kNoSegment;
  setNeedsDisplay();
  if (landed == kNoSegment || segmentAtPoint(touch.locationInView(this)) != landed) return;
  if (landed == selected_) return;
  selected_ = landed;
  // Sent last, when selected_ and pressed_ are settled, so a handler reads the new index.
  sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void SegmentedControl::cancelTracking(const Event&) {
  pressed_ = kNoSegment;
  setNeedsDisplay();
}

void SegmentedControl::draw(gfx::BitmapContext& context, const gfx::Rect&) {
  if (segments_.empty()) return;
  const gfx::Rect b = bounds();
  // Inset by half the line: in a width of 100 the path runs from 0.5 to 99.5 and its stroke covers
  // 0 to 100.
  const gfx::Rect outline =
      gfx::makeRect(b.minX() + kLineWidth / 2, b.minY() + kLineWidth / 2, b.width() - kLineWidth, b.height() - kLineWidth);
  context.saveGState();
  if (!isEnabled()) context.setAlpha(kDisabledAlpha);

  // The selected and the pressed segment, filled within the rounded outline.
  context.saveGState();
  // The clip rounds the outer corners of the square fills. It has its own saved state, as it would
  // otherwise cut off the outer half of the outline's stroke.
  context.beginPath();
  context.addRoundedRect(outline, kSegmentCornerRadius);
  context.clip();
  if (selected_ != kNoSegment) {
    context.setFillColor(tint_);
    context.fillRect(segmentRect(selected_));
  }
  if (pressed_ != kNoSegment && pressed_ != selected_ && isHighlighted()) {
    context.setFillColor(gfx::Color::rgb(tint_.r, tint_.g, tint_.b, tint_.a * kPressedFillAlpha));
    context.fillRect(segmentRect(pressed_));
  }
  context.restoreGState();

  context.setStrokeColor(tint_);
  context.setLineWidth(kLineWidth);
  context.beginPath();
  context.addRoundedRect(outline, kSegmentCornerRadius);
  context.strokePath();
  std::vector<gfx::Point> dividers;
  for (int i = 1; i < numberOfSegments(); ++i) {
    // A boundary at 33.33 becomes 33.5, so the line covers exactly 33 to 34 instead of straddling
    // two columns.
    const double x = std::round(segmentRect(i).minX()) + kLineWidth / 2;
    dividers.push_back({x, outline.minY()});
    dividers.push_back({x, outline.maxY()});
  }
  if (!dividers.empty()) context.strokeLineSegments(dividers);

  for (int i = 0; i < numberOfSegments(); ++i) {
    const Segment& segment = segments_[size_t(i)];
    const gfx::Rect cell = segmentRect(i);
    const gfx::Color colour = i == selected_ ? gfx::Color::white(1) : tint_;
    if (segment.image) {
      const gfx::Size size = segment.image->size();
      // Shrinks but never enlarges, leaving 2 points on each side: a 40 x 50 image in a 60 x 29
      // cell gets min(1, 1.4, 0.5) = 0.5 and is drawn 20 x 25.
      const double fit = std::min({1.0, (cell.width() - 4) / std::max(size.width, 1.0),
                                   (cell.height() - 4) / std::max(size.height, 1.0)});
      const gfx::Rect place = gfx::makeRect(cell.midX() - size.width * fit / 2, cell.midY() - size.height * fit / 2,
                                            size.width * fit, size.height * fit);
      // The mask limits the fill to the image's coverage; without the restore it would also limit
      // the segments drawn after it.
      context.saveGState();
      context.clipToMask(place, *segment.image);
      context.setFillColor(colour);
      context.fillRect(place);
      context.restoreGState();
    } else if (!segment.title.empty()) {
      // The 8 points are the 4-point margins on both sides of the text rectangle below, so the
      // title is cut to the width it is drawn in.
      const std::string title = truncateTextToWidth(segment.title, font_, cell.width() - 8);
      const double top = cell.midY() - font_.lineHeight() / 2;
      drawText(context, title, font_, gfx::makeRect(cell.minX() + 4, top, cell.width() - 8, font_.lineHeight()),
               TextAlignment::Center, colour);
    }
  }
  context.restoreGState();
}

}  // namespace ui
