#pragma once
// Film grain: one GPU pass through the "filmgrain" programs. No amount
// returns at once, so the image keeps its form; a program that cannot be
// built leaves the image as it was, with one log line.

#include <span>

#include "engine/filter.h"

struct PXFilterDescriptor;

// Noise grain over every pixel: "grainAmount" the strength (0 none),
// "grainSize" the grain in pixels of the image. The pattern depends on the
// settings alone, so the same settings give the same image.
class PXFilmGrainFilter : public PXFilter {
  PX_FILTER_CLASS(PXFilmGrainFilter)

 public:
  static constexpr const char* kGrainAmount = "grainAmount";
  static constexpr const char* kGrainSize = "grainSize";

  PXFilmGrainFilter();
  static bool GPUSupported() { return true; }
  void process(PXImageWrapper& image) override;
};

// Registers the class under its class name.
std::span<const PXFilterDescriptor> filmGrainFilterDescriptors();
