#pragma once
// Tone curves and fade: the adjustments built on the curve model
// (engine/curve_model.h).
//
// The curve filter turns a 1024-byte colour map (entry i: the red, green,
// blue and master outputs of level i) into a 256 x 1 table and runs the
// look-up pass; fade is a three-point master curve handed to a curve filter.
// A map that changes nothing returns at once, so the image keeps its form.
// Input that would give a wrong picture leaves the image as it was, with one
// log line.

#include <cstdint>
#include <span>

#include "engine/filter.h"

struct PXFilterDescriptor;

// Applies each colour channel's curve, then the master curve. Built by the
// curve panel, which stores the map and (for re-edits) the four point lists.
class PXCurveFilter : public PXFilter {
  PX_FILTER_CLASS(PXCurveFilter)

 public:
  static constexpr const char* kColorMap = "colormap";
  // Older records hold four 256-byte maps instead of "colormap", by channel.
  static constexpr const char* kLegacyColorMaps[4] = {"colormap_all", "colormap_red", "colormap_green",
                                                      "colormap_blue"};
  // The curve panel's points, in curve units, by channel; the filter does not read them.
  static constexpr const char* kInteractablePoints[4] = {"interactablePoints_all", "interactablePoints_red",
                                                         "interactablePoints_green", "interactablePoints_blue"};

  PXCurveFilter();
  void process(PXImageWrapper& image) override;
};

// Lifts the shadows: the master curve (0, 64 x "fadeAmount"), (70, 70),
// (255, 255). 0 is the identity, 1 lifts black to 64.
class PXFadeFilter : public PXFilter {
  PX_FILTER_CLASS(PXFadeFilter)

 public:
  static constexpr const char* kFadeAmount = "fadeAmount";

  PXFadeFilter();
  void process(PXImageWrapper& image) override;
};

// Registers the two classes under their class names.
std::span<const PXFilterDescriptor> curveFilterDescriptors();
