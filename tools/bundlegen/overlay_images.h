#pragma once
// The images the overlay filter lays over a photo: tileable paper textures
// (512 x 512, so that a repeating texture has power-of-two sides), grunge
// textures stretched over the whole photo, warm light leaks on black and
// radial vignettes. Computed pixel by pixel from integer hashes with fixed
// seeds, so the same build makes the same bytes.
//
// Each is meant for the blend mode the overlay panels pair it with (the
// overlay filter's 1 multiply, 2 add, 3 screen, 4 overlay): paper,
// "peeling", "ink" and the first two vignettes are light and darken by
// multiplying; "grunge01" to "grunge05" sit around mid grey, where the
// overlay mode changes nothing; the light leaks, "grunge06" and the last two
// vignettes are light on black and brighten by screening or adding.
// "grunge" and "etching", which the panels offer too, are the frames'
// images (frame_images.h).

#include <vector>

#include "tools/bundlegen/bundle_builder.h"

namespace bundlegen {

// Adds the overlay images ("canvas1.jpg" ... "vignette4.png") but the frames' two. One that
// cannot be made is left out (one log line), and the bundle test then finds
// it missing.
void addOverlayImages(std::vector<GeneratedFile>& files);

// The item icons of the overlay panels' bars, at @2x and @3x: "icon_none",
// and "icon_" plus each overlay's lower-cased name, a small crop of that
// overlay's image from `files` (so the overlay images, the frames' two
// included, are added first). False (one log line each) when an image is
// missing.
bool addOverlayIcons(std::vector<GeneratedFile>& files);

}  // namespace bundlegen
