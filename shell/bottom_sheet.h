#pragma once
// Screens that slide up from the bottom of the root screen over the editor
// and back down: the history, the DIY filter editor, share and settings.

#include <memory>
#include <string_view>

namespace ui {
class ViewController;
}

namespace sheet {

// Puts the controller's view below the bottom of the root screen, makes it a
// child of the root screen and slides it up until its top is `height` above
// the bottom. False, with a log line naming `who`, when there is no root
// screen.
bool slideUp(const std::shared_ptr<ui::ViewController>& controller, double height, double duration,
             std::string_view who);

// Slides the controller's view below the bottom and takes it off the root
// screen when it is there. Nothing when its view was never made.
void slideDown(const std::shared_ptr<ui::ViewController>& controller, double duration);

}  // namespace sheet
