/*
 * Applies tone curves to an image by way of a lookup texture. The curve filter collects a byte map
 * from its parameter container, four bytes per level, gives up if the map is missing or short,
 * skips the drawing if the map changes nothing, and otherwise draws through PXLookupFilter. The
 * fade filter turns its single amount into a curve, stores the resulting map in a temporary curve
 * filter and runs that, so both end in the same pass.
 */
#include "filters/adjust/curve.h"

#include <array>
#include <optional>
#include <span>

#include "engine/filter_descriptor.h"
#include "engine/curve_model.h"
#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "filters/lut/lookup.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace {

// The neutral 0 puts the black point in process() at 0, on the diagonal with the other two points;
// the default 0.5 puts it at 32 and the maximum at 64.
constexpr PXParameterRow kFadeParameters[] = {
    {.internalName = PXFadeFilter::kFadeAmount, .displayName = "", .controlType = kPXRegisteredSlider,
     .defaultValue = 0.5, .minValue = 0, .maxValue = 1, .neutralValue = 0, .minDisplayValue = 0,
     .maxDisplayValue = 100},
};

using ColorMap = std::array<uint8_t, PXCurveColorMapSize>;

// The map the container holds: "colormap" when it is there, else the four
// legacy maps interleaved. nullopt, with a log line, when neither is whole.
std::optional<ColorMap> colorMapOf(const PXFilterParameterValueContainer& parameters) {
  ColorMap map{};
  // A "colormap" that is present but too short is an error and does not fall back to the legacy
  // maps. Of a longer one only the leading bytes are used.
  if (parameters.doesParameterExist(PXCurveFilter::kColorMap)) {
    const auto bytes = parameters.getUnsignedCharCArrayValueForParameter(PXCurveFilter::kColorMap);
    if (!bytes || bytes->size() < map.size()) {
      fnd::logf("PXCurveFilter: \"colormap\" holds %zu bytes, not %zu; image left unchanged",
                bytes ? bytes->size() : size_t{0}, map.size());
      return std::nullopt;
    }
    std::copy_n(bytes->begin(), map.size(), map.begin());
    return map;
  }
  // Legacy order is all, red, green, blue; an entry of the map is red,
  // green, blue, all.
  constexpr int kSlot[PXCurveChannelCount] = {3, 0, 1, 2};
  for (int c = 0; c < PXCurveChannelCount; ++c) {
    const auto bytes = parameters.getUnsignedCharCArrayValueForParameter(PXCurveFilter::kLegacyColorMaps[c]);
    // One missing or short legacy map rejects the whole set; the channels already copied are
    // dropped with the local map.
    if (!bytes || bytes->size() < PXCurveChannelMapSize) {
      fnd::logf("PXCurveFilter: neither \"colormap\" nor a whole \"%s\"; image left unchanged",
                PXCurveFilter::kLegacyColorMaps[c]);
      return std::nullopt;
    }
    // Level 10 of the green map, the third legacy one, lands in byte 10 x 4 + 1 = 41.
    for (int i = 0; i < PXCurveChannelMapSize; ++i) map[i * 4 + kSlot[c]] = (*bytes)[i];
  }
  return map;
}

// True when every level comes out as it went in, the master curve applied
// after each channel's: the pass would change nothing.
bool isIdentity(const ColorMap& map) {
  for (int i = 0; i < PXCurveChannelMapSize; ++i) {
    for (int c = 0; c < 3; ++c) {
      // The inner lookup is the channel's curve, the outer the master's at that result. If red
      // takes 100 to 110 and the master takes 110 back to 100, map[400] is 110 and map[443] is
      // 100, so the level counts as unchanged although neither curve is straight.
      if (map[map[i * 4 + c] * 4 + 3] != i) return false;
    }
  }
  return true;
}

void applyColorMap(PXImageWrapper& image, const ColorMap& map) {
  // Returning here saves creating the texture as well as the pass.
  if (isIdentity(map)) return;
  // The table is one row of RGBA texels, four bytes for each of kLutEntries, so the map must hold
  // at least that many bytes. Clamping keeps a lookup at either end from wrapping round to the
  // opposite end.
  const auto table = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {double(PXTexture::kLutEntries), 1}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, map.data(), GL_CLAMP_TO_EDGE);
  PXLookupFilter().filter_byLUTTexture_blendFactor(image, table, 1);
}


}  // namespace

// ---------------------------------------------------------------- curve

namespace {

// The whole map, or the four legacy ones it replaced.
constexpr PXParameterRow kCurveRecord[] = {
    pxArrayParameter(PXCurveFilter::kColorMap, PXFilterParameterValueTypeUnsignedCharCArray, PXCurveColorMapSize,
                     PXCurveColorMapSize),
    pxArrayParameter(PXCurveFilter::kLegacyColorMaps[0], PXFilterParameterValueTypeUnsignedCharCArray,
                     PXCurveChannelMapSize, PXCurveChannelMapSize),
    pxArrayParameter(PXCurveFilter::kLegacyColorMaps[1], PXFilterParameterValueTypeUnsignedCharCArray,
                     PXCurveChannelMapSize, PXCurveChannelMapSize),
    pxArrayParameter(PXCurveFilter::kLegacyColorMaps[2], PXFilterParameterValueTypeUnsignedCharCArray,
                     PXCurveChannelMapSize, PXCurveChannelMapSize),
    pxArrayParameter(PXCurveFilter::kLegacyColorMaps[3], PXFilterParameterValueTypeUnsignedCharCArray,
                     PXCurveChannelMapSize, PXCurveChannelMapSize),
    // The editor's points, for a re-edit: no more than the editor can make.
    pxArrayParameter(PXCurveFilter::kInteractablePoints[0], PXFilterParameterValueTypeCGPointNSArray, 0,
                     int32_t(PXCurveMaxInteractablePoints)),
    pxArrayParameter(PXCurveFilter::kInteractablePoints[1], PXFilterParameterValueTypeCGPointNSArray, 0,
                     int32_t(PXCurveMaxInteractablePoints)),
    pxArrayParameter(PXCurveFilter::kInteractablePoints[2], PXFilterParameterValueTypeCGPointNSArray, 0,
                     int32_t(PXCurveMaxInteractablePoints)),
    pxArrayParameter(PXCurveFilter::kInteractablePoints[3], PXFilterParameterValueTypeCGPointNSArray, 0,
                     int32_t(PXCurveMaxInteractablePoints)),
};

// Both constructors find their row here by className, so these strings must match the names they
// pass.
constexpr PXFilterDescriptor kCurveFilters[] = {
    {.internalName = "curve",
     .className = "PXCurveFilter",
     .displayName = "Curve",
     .menu = {.group = "adjust", .position = 0, .ownPanel = true, .icon = "curve"},
     .parameters = kCurveRecord,
     .make = PXMakeFilter<PXCurveFilter>},
    {.internalName = "fade",
     .className = "PXFadeFilter",
     .displayName = "Fade",
     .menu = {.group = "adjust", .position = 4, .ownPanel = false, .icon = "fade"},
     .parameters = kFadeParameters,
     .make = PXMakeFilter<PXFadeFilter>},
};

}  // namespace

PXCurveFilter::PXCurveFilter() {
  applyDescriptor(PXDescriptorRow(kCurveFilters, "PXCurveFilter"));
}

void PXCurveFilter::process(PXImageWrapper& image) {
  const auto map = colorMapOf(*parameterValueContainer());
  // colorMapOf() has already logged the reason, so nothing is reported again.
  if (!map) return;
  applyColorMap(image, *map);
}

// ---------------------------------------------------------------- fade

PXFadeFilter::PXFadeFilter() {
  applyDescriptor(PXDescriptorRow(kCurveFilters, "PXFadeFilter"));
}

void PXFadeFilter::process(PXImageWrapper& image) {
  const float amount = parameterValueContainer()->getFloatValueForParameter(kFadeAmount);
  // An amount of 0.5 raises black to 32 of 255.
  const float black = amount * 64.0f;
  PXCurveModel curve;
  // Only the first point moves with the amount. The points at 70 and 255 sit on the diagonal and
  // hold the curve there, so the lift is aimed at the dark levels.
  curve.setInteractablePoints_ofCurveChannel({{0, black}, {70, 70}, {255, 255}}, PXCurveChannelAll);
  ColorMap map{};
  curve.getColorMap(map.data());
  // The map goes into the container of a local curve filter, which leaves the fade filter's own
  // parameters holding just the amount.
  PXCurveFilter inner;
  inner.parameterValueContainer()->setUnsignedCharCArrayValue_count_forParameter(map.data(), map.size(),
                                                                                  PXCurveFilter::kColorMap);
  inner.process(image);
}

std::span<const PXFilterDescriptor> curveFilterDescriptors() { return kCurveFilters; }
