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
std::span<const PXFilterDescriptor> colourFilterDescriptors();
std::span<const PXFilterDescriptor> curveFilterDescriptors();
std::span<const PXFilterDescriptor> presetLookFilterDescriptors();
std::span<const PXFilterDescriptor> blurFilterDescriptors();
std::span<const PXFilterDescriptor> cpuCorrectionFilterDescriptors();
std::span<const PXFilterDescriptor> shadowsHighlightsFilterDescriptors();
std::span<const PXFilterDescriptor> unsharpMaskFilterDescriptors();
std::span<const PXFilterDescriptor> polarBlurFilterDescriptors();
std::span<const PXFilterDescriptor> glowFilterDescriptors();
std::span<const PXFilterDescriptor> tiltShiftFilterDescriptors();
std::span<const PXFilterDescriptor> lensBlurFilterDescriptors();
std::span<const PXFilterDescriptor> miscEffectFilterDescriptors();
std::span<const PXFilterDescriptor> bokehFilterDescriptors();
std::span<const PXFilterDescriptor> halftoneFilterDescriptors();
std::span<const PXFilterDescriptor> toonFilterDescriptors();
std::span<const PXFilterDescriptor> inkFilterDescriptors();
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

std::span<const PXFilterDescriptor> engineToolDescriptors() { return kEngineTools; }

// The families, in registration order.
constexpr std::span<const PXFilterDescriptor> (*kFamilies[])() = {
    engineToolDescriptors,
    geometryFilterDescriptors,
    lookupFilterDescriptors,
    sliderAdjustmentFilterDescriptors,
    colourFilterDescriptors,
    curveFilterDescriptors,
    presetLookFilterDescriptors,
    blurFilterDescriptors,
    cpuCorrectionFilterDescriptors,
    shadowsHighlightsFilterDescriptors,
    unsharpMaskFilterDescriptors,
    polarBlurFilterDescriptors,
    glowFilterDescriptors,
    tiltShiftFilterDescriptors,
    lensBlurFilterDescriptors,
    miscEffectFilterDescriptors,
    bokehFilterDescriptors,
    halftoneFilterDescriptors,
    toonFilterDescriptors,
    inkFilterDescriptors,
    frameFilterDescriptors,
    stripFrameFilterDescriptors,
    maskFrameFilterDescriptors,
    drawnFrameFilterDescriptors,
    overlayFilterDescriptors,
};

}  // namespace

const std::vector<const PXFilterDescriptor*>& allFilterDescriptors() {
  static const std::vector<const PXFilterDescriptor*> rows = [] {
    std::vector<const PXFilterDescriptor*> all;
    for (const auto family : kFamilies) {
      for (const PXFilterDescriptor& row : family()) all.push_back(&row);
    }
    return all;
  }();
  return rows;
}

void registerAllFilterClasses() {
  static dispatch::OnceFlag once;
  dispatch::once(once, [] {
    registerEngineFilterClasses();
    registerDIYFilterBlend();
    for (const auto family : kFamilies) registerFilterDescriptors(family());
    registerShapeAndPatternClasses();
  });
}
