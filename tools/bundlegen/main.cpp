// The bundle generator, run by the build:
//   fotavia_bundlegen --out DIR --manifest FILE [--shader FILE]... [--copy FILE RELATIVE]...

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filter_descriptor.h"
#include "filters/register_filters.h"
#include "platform/foundation/log.h"
#include "tools/bundlegen/bokeh_images.h"
#include "tools/bundlegen/bundle_builder.h"
#include "tools/bundlegen/camera_images.h"
#include "tools/bundlegen/camera_sounds.h"
#include "tools/bundlegen/controls_images.h"
#include "tools/bundlegen/frame_images.h"
#include "tools/bundlegen/frame_panel_images.h"
#include "filters/frame/shapes.h"
#include "tools/bundlegen/drawn_frame_images.h"
#include "tools/bundlegen/film_chains.h"
#include "tools/bundlegen/art_resources.h"
#include "tools/bundlegen/luts.h"
#include "tools/bundlegen/menu_images.h"
#include "tools/bundlegen/overlay_images.h"
#include "tools/bundlegen/shell_images.h"

int main(int argc, char** argv) {
  bundlegen::BundleJob job;
  job.luts = bundlegen::bundleLuts();
  bundlegen::addControlsImages(job.generated);
  bundlegen::addCameraImages(job.generated);
  bundlegen::addCameraSounds(job.generated);
  bundlegen::addShellImages(job.generated);
  // Every tool's button, as the filters' descriptor rows name them.
  std::vector<bundlegen::ToolIcon> tools;
  for (const PXFilterDescriptor* row : allFilterDescriptors()) {
    // A descriptor row with no menu group has no button, so it gets no picture.
    if (row->menu.group.empty()) continue;
    std::string name(row->internalName);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    tools.push_back({name, std::string(row->menu.icon)});
  }
  // A tool that names an unknown drawing stops the run here with code 1, before the arguments are
  // read or the bundle is built.
  if (!bundlegen::addMenuImages(job.generated, tools)) return 1;
  bundlegen::addBokehImages(job.generated);
  bundlegen::addBokehPanelIcons(job.generated);
  bundlegen::addArtImages(job.generated);
  bundlegen::addFrameImages(job.generated);
  // Registration comes first because the frame panel's pictures are drawn with the filters' shape
  // and pattern generators.
  registerShapeAndPatternClasses();
  bundlegen::addFramePanelImages(job.generated);  // with the filters' own shapes and patterns
  bundlegen::addDrawnFrameImages(job.generated);  // after the vertical strips it turns
  bundlegen::addOverlayImages(job.generated);
  if (!bundlegen::addOverlayIcons(job.generated)) return 1;
  bundlegen::addFilmChains(job.generated);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // How many arguments follow this one. With argc = 5 and i = 3 one is left, enough for --out
    // but not for --copy, which takes two.
    const int left = argc - i - 1;
    if (arg == "--out" && left >= 1) {
      job.outDir = argv[++i];
    } else if (arg == "--manifest" && left >= 1) {
      job.manifest = argv[++i];
    } else if (arg == "--shader" && left >= 1) {
      job.shaders.emplace_back(argv[++i]);
    } else if (arg == "--copy" && left >= 2) {
      job.copies.push_back({argv[i + 1], argv[i + 2]});
      // Skips the two values; the loop's own ++i then moves on to the next option.
      i += 2;
    } else {
      // A known option with too few values after it ends up here as well.
      fnd::logf("bundlegen: unexpected argument %s", argv[i]);
      return 2;
    }
  }
  // Code 2 means a bad command line, code 1 a drawing or build that failed. When an option such as
  // --out is repeated, the last value wins.
  if (job.outDir.empty() || job.manifest.empty()) {
    fnd::log("bundlegen: --out and --manifest are required");
    return 2;
  }
  return bundlegen::buildBundle(job) ? 0 : 1;
}
