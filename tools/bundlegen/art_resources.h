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

namespace bundlegen {

// The ink drawing's stroke textures hatching_<set>_<k>.png (set "line" or
// "dot", k 0 to 6): 128 x 128 grey, tileable; k 0 the darkest tone, with
// the densest strokes.
void addArtImages(std::vector<GeneratedFile>& out);

}  // namespace bundlegen
