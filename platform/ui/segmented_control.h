#pragma once
// ui::SegmentedControl: a row of equal segments, each a title or an image,
// of which one is selected (or none).
//
// Look: a rounded outline in the tint colour with a divider between
// segments; the selected segment is filled with the tint and shows its
// title or image in white, the others show theirs in the tint; a segment
// under the finger is lightly filled. Images are drawn as templates: their
// coverage, coloured like a title. A disabled control draws the same at a
// third of the strength and takes no touches.
//
// A touch that lifts inside the segment it landed on selects it; the
// value-changed event goes out only when the selection changes. Setting the
// selection in code sends nothing.
//
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/image.h"
#include "platform/ui/control.h"
#include "platform/ui/text.h"

namespace ui {

class SegmentedControl : public Control {
 public:
  static constexpr int kNoSegment = -1;

  // One segment: its title, or its image when it has one.
  struct Segment {
    std::string title;
    std::shared_ptr<const gfx::Image> image;
  };

  SegmentedControl();
  explicit SegmentedControl(const gfx::Rect& frame);
  ~SegmentedControl() override;
  // The segments given, none selected.
  static std::shared_ptr<SegmentedControl> initWithItems(std::vector<Segment> segments);
  static std::shared_ptr<SegmentedControl> initWithTitles(const std::vector<std::string>& titles);

  int numberOfSegments() const { return int(segments_.size()); }
  // At `index`, clamped to 0..numberOfSegments(). The selection stays on the
  // segment it was on.
  void insertSegment(Segment segment, int index);
  void removeSegment(int index);
  void removeAllSegments();
  // Outside 0..numberOfSegments()-1: empty, nullptr, nothing.
  std::string titleForSegment(int index) const;
  std::shared_ptr<const gfx::Image> imageForSegment(int index) const;
  void setTitleForSegment(std::string title, int index);
  void setImageForSegment(std::shared_ptr<const gfx::Image> image, int index);

  // kNoSegment, or the index of the selected segment.
  int selectedSegmentIndex() const { return selected_; }
  // An index outside the segments means none. No event.
  void setSelectedSegmentIndex(int index);

  // RGB (0, 0.478, 1) unless set.
  gfx::Color tintColor() const { return tint_; }
  void setTintColor(const gfx::Color& color);
  // The font of the titles (the system font at 13 points unless set).
  const Font& titleFont() const { return font_; }
  void setTitleFont(const Font& font);

  void setEnabled(bool enabled) override;
  void setHighlighted(bool highlighted) override;

  // The segment under a point of the bounds, or kNoSegment.
  int segmentAtPoint(gfx::Point point) const;

  bool beginTracking(const Touch& touch, const Event& event) override;
  bool continueTracking(const Touch& touch, const Event& event) override;
  void endTracking(const Touch& touch, const Event& event) override;
  void cancelTracking(const Event& event) override;
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override;

 private:
  void setUp();
  gfx::Rect segmentRect(int index) const;

  std::vector<Segment> segments_;
  int selected_ = kNoSegment;
  int pressed_ = kNoSegment;  // the segment the tracked finger landed on
  gfx::Color tint_ = gfx::Color::rgb(0, 0.478, 1);
  Font font_ = Font::systemFont(13);
};

}  // namespace ui
