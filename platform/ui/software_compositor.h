#pragma once
// ui::composeOnCPU: a window's view tree drawn on the CPU, as the GL
// compositor (compositor.h) draws it, for the frames a host shows before
// GL has started: the program draws its first screen without waiting for
// the GL driver, and starts GL behind it.
//
// The recipe and the arithmetic are the compositor's programs' own, in
// single precision: backgrounds and borders as rounded rectangles with
// their antialiased edge, content sampled bilinearly with the edges
// clamped, cut to rounded corners where the view clips, blended
// premultiplied (ONE, ONE_MINUS_SRC_ALPHA) into 8-bit pixels rounded as the
// driver rounds them. Views placed on whole pixels at the screen's scale,
// the usual case, come out as the GL compositor's pixels.
//
// What it leaves to GL: every part of a view (compositor_parts.h) that it
// does not list in partsDrawnOnCPU() (shadows, and whatever part the GL
// compositor learns later), and GL views that cannot give their content as a
// bitmap (GLView::softwareContents). A tree that shows one gives no frame,
// and the caller draws it with GL.

#include <memory>
#include <string>

#include "platform/graphics/image.h"
#include "platform/ui/compositor.h"
#include "platform/ui/compositor_parts.h"

namespace ui {

class Window;

// The parts of a view it draws as the GL compositor draws them.
compositing::Parts partsDrawnOnCPU();

// The screen area of `target` (pixelWidth x pixelHeight at target.scale
// pixels a point; its origin and bind are not used) over opaque black, the
// first row at the top, as an opaque image. nullptr when the tree holds
// something only GL draws, or the memory is not there; `why` then says
// what, when given.
std::shared_ptr<gfx::Image> composeOnCPU(Window& window, const CompositorTarget& target, std::string* why = nullptr);

}  // namespace ui
