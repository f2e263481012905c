/*
 * Tests a view's properties and its kind to find which parts it needs drawn this frame, with the
 * shadow settled last because it depends on the parts found before it, and gives each part a
 * readable name.
 */
#include "platform/ui/compositor_parts.h"

#include "platform/ui/blur_view.h"
#include "platform/ui/gl_view.h"
#include "platform/ui/view.h"

namespace ui::compositing {

const char* nameOf(Part part) {
  switch (part) {
    case Part::Shadow: return "a shadow";
    case Part::Backdrop: return "a blur view's backdrop";
    case Part::Background: return "a background";
    case Part::Content: return "a view's content";
    case Part::Drawable: return "a GL view's drawable";
    case Part::Clip: return "a clip";
    case Part::RoundedCorners: return "rounded corners";
    case Part::Border: return "a border";
    case Part::Count: break;
  }
  // Reached for Part::Count or a value outside the enum.
  return "a part of a view the compositor does not know";
}

Parts partsOf(const View& view) {
  Parts parts;
  const bool drawable = dynamic_cast<const GLView*>(&view) != nullptr;
  if (dynamic_cast<const BlurView*>(&view)) parts.add(Part::Backdrop);
  if (view.presentationBackgroundColor().a > 0) parts.add(Part::Background);
  if (drawable) {
    parts.add(Part::Drawable);
  } else if (view.contents()) {
    parts.add(Part::Content);
  }
  if (view.clipsToBounds()) parts.add(Part::Clip);
  if (view.cornerRadius() > 0) parts.add(Part::RoundedCorners);
  if (view.borderWidth() > 0 && view.borderColor().a > 0) parts.add(Part::Border);
  // The shadow takes the shape of the background, else of the content; a
  // clip cuts it away.
  if (view.shadowOpacity() > 0 && view.shadowColor().a > 0 && !view.clipsToBounds() &&
      (parts.has(Part::Background) || parts.has(Part::Content) || parts.has(Part::Drawable))) {
    // Added last yet still first in drawing order: the set keeps bits, not the order of add(). A
    // blur view with only a backdrop gets no shadow.
    parts.add(Part::Shadow);
  }
  return parts;
}

}  // namespace ui::compositing
