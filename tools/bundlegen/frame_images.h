#pragma once
// The frame textures: the two border textures (light paper with stains,
// dark etching) and the film and sprocket strips with their end glows.
// Every one is computed pixel by pixel from a fixed seed, so each build
// makes the same bytes.

#include <vector>

#include "tools/bundlegen/bundle_builder.h"

namespace bundlegen {

// "grunge.jpg" and "etching.jpg" (1024 x 1024), "film_h.jpg" and
// "sprockets_h.jpg" (100 x 1024, a vertical strip: 200 / 2048 of its height
// wide, the ratio at which the frames draw it), "sprockets_left.jpg" and
// "sprockets_right.jpg" (128 x 1024, black where they add nothing).
void addFrameImages(std::vector<GeneratedFile>& out);

}  // namespace bundlegen
