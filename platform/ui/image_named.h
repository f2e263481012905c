#pragma once
// Named images of the application bundle, as the controls ask for them:
// imageNamed("slider_thumb") finds "slider_thumb@2x.png" or
// "slider_thumb@3x.png" (or plain "slider_thumb.png") directly inside the
// bundle.
//
// The file at the main screen's scale is preferred (@3x on a screen of scale
// 3, @2x on scale 2, the plain file on scale 1), then the other scaled file,
// then the plain one. The image carries the scale of the file it came from
// (3, 2 or 1), so its size() is in points whichever file was read. A name
// given with ".png" means the same image.
//
// Images are cached by name and screen scale for the life of the process (or
// until clearImageCache()): asking again returns the same object. A missing
// or unreadable image yields nullptr with one log line, and is looked for
// again at the next request. Names are plain file names; anything that could
// reach outside the bundle is refused.
//
// Safe on any thread.

#include <initializer_list>
#include <memory>
#include <string_view>

#include "platform/graphics/image.h"

namespace ui {

std::shared_ptr<gfx::Image> imageNamed(std::string_view name);

// The first of `names` the bundle has; one log line only when it has none.
std::shared_ptr<gfx::Image> firstImageNamed(std::initializer_list<std::string_view> names);

// Drops every cached image (the images themselves live on with their holders).
void clearImageCache();

}  // namespace ui
