#pragma once
// What the controls share of their look: the interface font and its size.

#include <memory>
#include <string>

#include "platform/graphics/geometry.h"
#include "platform/ui/text.h"

namespace ui {
class Label;
}

namespace controls {

// The condensed interface face at 13 points: value labels, item labels.
inline ui::Font labelFont() { return ui::Font::named("AvenirNextCondensed-Regular", 13); }

// A slider's name where it may stand over the photo, whose light parts would
// swallow white text: white on the dark rounded backing of the sliders' value
// labels, the backing as wide as the text, at the left of `room`. A name
// wider than its room is drawn smaller until it fits.
std::shared_ptr<ui::Label> makePhotoLabel(const gfx::Rect& room, const std::string& text);

// "%d" of a number rounded half away from zero, without the undefined
// conversion of a number too large for an int (or not a number at all).
std::string formatRoundedInteger(double value);
// "%.2f".
std::string formatTwoDecimals(double value);

}  // namespace controls
