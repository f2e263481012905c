#pragma once
// The parts of the recipe (view.h) a view asks the compositors for, read
// from the view in one place for both: the GL compositor (compositor.h)
// draws a part only when the view asks for it here, and the CPU compositor
// (software_compositor.h) gives the frame to GL when a view asks for a part
// it does not list as its own. So a property or a kind of view that the GL
// compositor learns to draw becomes a part here first, and until the CPU
// draws it too, every frame that shows it is drawn with GL: a frame drawn
// on the CPU never silently lacks it.
//
// Geometry, opacity, hiding and the order of the subviews are every view's
// and no part: both compositors walk the tree alike.

#include <initializer_list>

namespace ui {
class View;
}

namespace ui::compositing {

// In the order they are drawn.
enum class Part : unsigned {
  Shadow,          // shadowOpacity(), shadowColor(), shadowOffset(), shadowRadius()
  Backdrop,        // what lies under a BlurView, blurred by its blurRadius()
  Background,      // presentationBackgroundColor()
  Content,         // contents(): the view's bitmap
  Drawable,        // a GLView's drawable, in place of contents()
  Clip,            // clipsToBounds(): subviews (and content) cut to the bounds
  RoundedCorners,  // cornerRadius(), of the background, shadow, border and clip
  Border,          // borderWidth(), borderColor()
  Count
};

// What a refusal calls the part: "a shadow".
const char* nameOf(Part part);

class Parts {
 public:
  constexpr Parts() = default;
  constexpr Parts(std::initializer_list<Part> parts) {
    for (Part part : parts) add(part);
  }
  constexpr void add(Part part) { bits_ |= 1u << unsigned(part); }
  constexpr bool has(Part part) const { return (bits_ & (1u << unsigned(part))) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr Parts without(Parts other) const {
    Parts rest;
    rest.bits_ = bits_ & ~other.bits_;
    return rest;
  }
  // The first in drawing order; Part::Count when empty.
  constexpr Part first() const {
    for (unsigned i = 0; i < unsigned(Part::Count); ++i) {
      if (bits_ & (1u << i)) return Part(i);
    }
    return Part::Count;
  }
  constexpr bool operator==(const Parts&) const = default;

 private:
  static_assert(unsigned(Part::Count) <= 32);
  unsigned bits_ = 0;
};

// The parts the view shows this frame, by its presentation values: a part
// that would draw nothing (a clear background, a shadow a clip cuts away,
// a border of no width) is not asked for.
Parts partsOf(const View& view);

}  // namespace ui::compositing
