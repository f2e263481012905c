#pragma once
// Channel mixer: each output channel rebuilt from the input channels, in one
// GPU pass whatever the settings (the identity rows still draw it). Its
// panel writes the container under the keys below; a row shorter than the
// filter reads leaves the image exactly as it was, with one log line, as
// does a program that cannot be built.

#include <array>
#include <span>
#include <string_view>

#include "engine/filter.h"

struct PXFilterDescriptor;

// Rebuilds each output channel from the input channels: out.c = row_c[0] R
// + row_c[1] G + row_c[2] B + row_c[3]. The identity rows are neutral.
class PXChannelMixerFilter : public PXFilter {
  PX_FILTER_CLASS(PXChannelMixerFilter)

 public:
  static constexpr size_t kValuesPerRow = 4;
  // The red, green and blue output rows.
  static constexpr std::array<std::string_view, 3> kRowParameterNames = {
      "redParameters",
      "greenParameters",
      "blueParameters",
  };

  PXChannelMixerFilter();
  static bool GPUSupported();
  void process(PXImageWrapper& image) override;
};

// Registers the class under its class name.
std::span<const PXFilterDescriptor> channelMixerFilterDescriptors();
