#pragma once
// The cartoon look: flat colour regions (the abstraction kernel, at full
// size) with dark outlines (the outline kernel, on a copy whose short side
// is at most 612 pixels, stretched back when mixed). It leaves the picture
// exactly as it was, with one log line, when a kernel or a program cannot
// be had.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/filter.h"
#include "platform/gl/gl.h"
#include "platform/graphics/geometry.h"

struct PXFilterDescriptor;
class PXImageWrapper;
class PXRenderTarget;
class PXTexture;

// The size of the reduced copy the outlines are computed on, or nothing
// when the picture's short side is 612 pixels or less.
std::optional<gfx::Size> cartoonOutlineCopySize(gfx::Size size);

// The cartoon look of the texture with these settings: a new RGBA target of
// its size, or nullptr.
std::shared_ptr<PXRenderTarget> cartoonImageOf(const PXTexture& texture, double quantization, double detail,
                                            double outlineWidth, double outlineBlackness, double outlineDetail);

class PXCartoonFilter : public PXFilter {
  PX_FILTER_CLASS(PXCartoonFilter)

 public:
  static constexpr std::string_view kOutlineWidth = "outlineWidth";
  static constexpr std::string_view kOutlineBlackness = "outlineBlackness";
  static constexpr std::string_view kOutlineDetail = "outlineDetail";
  static constexpr std::string_view kBackgroundQuantization = "backgroundQuantization";
  static constexpr std::string_view kBackgroundDetail = "backgroundDetail";

  PXCartoonFilter();
  static bool GPUSupported();
  void process(PXImageWrapper& image) override;
};



std::span<const PXFilterDescriptor> cartoonFilterDescriptors();
