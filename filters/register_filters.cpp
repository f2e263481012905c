/*
 * Gathers the descriptor rows of the filter families into one ordered table and serves it in three
 * forms: a flat list of rows, a list of families, and the input to class registration. The table
 * holds a function per entry instead of the rows themselves, and the three public functions walk
 * it from top to bottom, so its order is the order callers see. Both lists are built on first use
 * and kept for the life of the program; registration reads the table directly and needs neither
 * list. A new family reaches all three through one declaration and one table line.
 */
#include "filters/register_filters.h"

#include <span>

#include "engine/diy_filter.h"
#include "engine/filter.h"
#include "engine/filter_descriptor.h"
#include "filters/frame/shapes.h"
#include "platform/dispatch/once.h"

// Each family's rows, defined beside its classes.
std::span<const PXFilterDescriptor> geometryFilterDescriptors();
std::span<const PXFilterDescriptor> lookupFilterDescriptors();
std::span<const PXFilterDescriptor> sliderAdjustmentFilterDescriptors();
std::span<const PXFilterDescriptor> selectiveColorFilterDescriptors();
std::span<const PXFilterDescriptor> channelMixerFilterDescriptors();
std::span<const PXFilterDescriptor> colorBalanceFilterDescriptors();
std::span<const PXFilterDescriptor> monochromeFilterDescriptors();
std::span<const PXFilterDescriptor> curveFilterDescriptors();
std::span<const PXFilterDescriptor> filmGrainFilterDescriptors();
std::span<const PXFilterDescriptor> presetLookFilterDescriptors();
std::span<const PXFilterDescriptor> gaussianBlurFilterDescriptors();
std::span<const PXFilterDescriptor> cpuCorrectionFilterDescriptors();
std::span<const PXFilterDescriptor> shadowsHighlightsFilterDescriptors();
std::span<const PXFilterDescriptor> unsharpMaskFilterDescriptors();
std::span<const PXFilterDescriptor> polarBlurFilterDescriptors();
std::span<const PXFilterDescriptor> glowFilterDescriptors();
std::span<const PXFilterDescriptor> tiltShiftFilterDescriptors();
std::span<const PXFilterDescriptor> lensBlurFilterDescriptors();
std::span<const PXFilterDescriptor> absurdFilterDescriptors();
std::span<const PXFilterDescriptor> redBlueFilterDescriptors();
std::span<const PXFilterDescriptor> colorMapFilterDescriptors();
std::span<const PXFilterDescriptor> bokehFilterDescriptors();
// A second set of lens blur rows with its own function; the table lists it and
// lensBlurFilterDescriptors under the same stem.
std::span<const PXFilterDescriptor> lensBlurSpotFilterDescriptors();
std::span<const PXFilterDescriptor> halftoneFilterDescriptors();
std::span<const PXFilterDescriptor> cartoonFilterDescriptors();
std::span<const PXFilterDescriptor> popArtFilterDescriptors();
std::span<const PXFilterDescriptor> hatchingFilterDescriptors();
std::span<const PXFilterDescriptor> woodcutFilterDescriptors();
std::span<const PXFilterDescriptor> frameFilterDescriptors();
std::span<const PXFilterDescriptor> stripFrameFilterDescriptors();
std::span<const PXFilterDescriptor> maskFrameFilterDescriptors();
std::span<const PXFilterDescriptor> drawnFrameFilterDescriptors();
std::span<const PXFilterDescriptor> overlayFilterDescriptors();

namespace {

// The engine's own filters that stand in a menu (their classes are the
// engine's to register).
constexpr PXFilterDescriptor kEngineTools[] = {
    {.internalName = "DIYFilter",
     .displayName = "DIY Filters",
     .menu = {.group = "filter", .position = 3, .ownPanel = true, .icon = "diyfilter"}},
};

// Gives the engine's row the same function form as the other families, so it fits the table. The
// span stays valid because the array has static storage.
std::span<const PXFilterDescriptor> engineToolDescriptors() { return kEngineTools; }

// The families, in registration order, each under the stem its files carry.
constexpr struct {
  // Not a unique key: "lens_blur" stands on two lines and "frame2" on three, so a search by name
  // has to expect several entries.
  std::string_view name;
  // A pointer to the function, not its result: the table is constexpr, and functions that are only
  // declared here cannot be called in a constant expression.
  std::span<const PXFilterDescriptor> (*rows)();
} kFamilies[] = {
    {"", engineToolDescriptors},
    {"geometry_filters", geometryFilterDescriptors},
    {"lookup", lookupFilterDescriptors},
    {"slider_adjustments", sliderAdjustmentFilterDescriptors},
    {"selective_color", selectiveColorFilterDescriptors},
    {"channel_mixer", channelMixerFilterDescriptors},
    {"color_balance", colorBalanceFilterDescriptors},
    {"monochrome", monochromeFilterDescriptors},
    {"curve", curveFilterDescriptors},
    {"film_grain", filmGrainFilterDescriptors},
    {"presets", presetLookFilterDescriptors},
    {"gaussian_blur", gaussianBlurFilterDescriptors},
    {"cpu_corrections", cpuCorrectionFilterDescriptors},
    {"shadows_highlights", shadowsHighlightsFilterDescriptors},
    {"unsharp_mask", unsharpMaskFilterDescriptors},
    {"polar_blurs", polarBlurFilterDescriptors},
    {"glow", glowFilterDescriptors},
    {"tilt_shift", tiltShiftFilterDescriptors},
    {"lens_blur", lensBlurFilterDescriptors},
    {"absurd", absurdFilterDescriptors},
    {"red_blue", redBlueFilterDescriptors},
    {"color_map", colorMapFilterDescriptors},
    {"bokeh", bokehFilterDescriptors},
    {"lens_blur", lensBlurSpotFilterDescriptors},
    {"halftone", halftoneFilterDescriptors},
    {"cartoon", cartoonFilterDescriptors},
    {"pop_art", popArtFilterDescriptors},
    {"hatching", hatchingFilterDescriptors},
    {"woodcut", woodcutFilterDescriptors},
    {"frame2", frameFilterDescriptors},
    {"frame2", stripFrameFilterDescriptors},
    {"frame2", maskFrameFilterDescriptors},
    {"frame", drawnFrameFilterDescriptors},
    {"overlay", overlayFilterDescriptors},
};

}  // namespace

// Flattens the table on the first call. The language makes the initialisation of a local static
// run once even when threads arrive together, and later calls return the same vector.
const std::vector<const PXFilterDescriptor*>& allFilterDescriptors() {
  static const std::vector<const PXFilterDescriptor*> rows = [] {
    std::vector<const PXFilterDescriptor*> all;
    for (const auto& family : kFamilies) {
      // The row must be bound by reference: the stored address is then that of the element in the
      // family's own array. A loop copy would leave every pointer dangling. The arrays behind the
      // spans must therefore live as long as the program.
      for (const PXFilterDescriptor& row : family.rows()) all.push_back(&row);
    }
    return all;
  }();
  return rows;
}

// One entry per table line, without merging equal names: the three "frame2" lines stay three
// families, each with its own rows.
const std::vector<PXFilterFamily>& allFilterFamilies() {
  static const std::vector<PXFilterFamily> families = [] {
    std::vector<PXFilterFamily> all;
    for (const auto& family : kFamilies) all.push_back({family.name, family.rows()});
    return all;
  }();
  return families;
}

void registerAllFilterClasses() {
  // Static so that all calls share one flag; a flag made anew for each call would let the
  // registration run again.
  static dispatch::OnceFlag once;
  dispatch::once(once, [] {
    registerEngineFilterClasses();
    registerDIYFilterBlend();
    // The first family's row sets neither className nor make, as DIYFilter's class is not
    // registered from its row.
    for (const auto& family : kFamilies) registerFilterDescriptors(family.rows());
    registerShapeAndPatternClasses();
  });
}
