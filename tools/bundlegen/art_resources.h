#pragma once
// The art looks' bundle resources: their colour tables and the stroke
// textures of the ink drawing.

#include <vector>

#include "tools/bundlegen/bundle_builder.h"
#include "tools/bundlegen/lut_writer.h"

namespace bundlegen {

// One table per name of PXArtLutFilenames, in that order.
void addArtTables(std::vector<LutSpec>& out);

}  // namespace bundlegen
