#pragma once

#include <span>

#include "tools/bundlegen/lut_writer.h"

namespace bundlegen {

// Every look-up table the bundle ships, in the order they are written.
std::span<const LutSpec> bundleLuts();

}  // namespace bundlegen
