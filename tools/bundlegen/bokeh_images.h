#pragma once
// The sprites of the bokeh filters: six light shapes (anti-aliased,
// each touching its box on its wider axis), the soft glow behind a light,
// the hue ramp of the colour fringes and the round sprite of the lens blur.
// Computed pixel by pixel, so the same build makes the same bytes.

#include <vector>

#include "tools/bundlegen/bundle_builder.h"

namespace bundlegen {

// Adds "bokeh_<shape>.tif" for the six shapes, "bokeh_glow.png",
// "color_dispersion.png" and "lensblur_bokeh.tif". One that cannot be made
// is left out (one log line), and the bundle test then finds it missing.
void addBokehImages(std::vector<GeneratedFile>& files);

// The bokeh panel's pictures at @2x and @3x: "bokeh_0" to "bokeh_5" (the
// shapes), "bokeh_distribution_0" to "bokeh_distribution_5" (where each
// placement puts its lights) and the bar icons "icon_parameters" and
// "icon_lenseffect".
void addBokehPanelIcons(std::vector<GeneratedFile>& files);

}  // namespace bundlegen
