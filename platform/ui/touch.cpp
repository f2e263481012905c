/*
 * Maps a touch's stored window locations into a view's coordinates when asked, and picks from an
 * event the touches of one view.
 */
#include "platform/ui/touch.h"

#include "platform/ui/view.h"

namespace ui {

Touch::Touch(int finger, gfx::Point locationInWindow, double timestamp)
    : finger_(finger),
      timestamp_(timestamp),
      location_(locationInWindow),
      previous_(locationInWindow),
      start_(locationInWindow) {}

gfx::Point Touch::locationInView(const View* view) const {
  return view ? view->convertPointFromView(location_, nullptr) : location_;
}

gfx::Point Touch::previousLocationInView(const View* view) const {
  return view ? view->convertPointFromView(previous_, nullptr) : previous_;
}

TouchSet Event::touchesForView(const View* view) const {
  TouchSet touches;
  for (const auto& touch : all_) {
    // A null `view` picks the touches that landed on nothing or whose view is gone.
    if (touch->view().get() == view) touches.push_back(touch);
  }
  return touches;
}

}  // namespace ui
