#pragma once
// What the controls share of their look: the interface font and its size.

#include <string>

#include "platform/ui/text.h"

namespace controls {

// The condensed interface face at 13 points: value labels, item labels.
inline ui::Font labelFont() { return ui::Font::named("AvenirNextCondensed-Regular", 13); }

// "%d" of a number rounded half away from zero, without the undefined
// conversion of a number too large for an int (or not a number at all).
std::string formatRoundedInteger(double value);
// "%.2f".
std::string formatTwoDecimals(double value);

}  // namespace controls
