#pragma once
// The woodcut: an ink drawing, a pop art, a line halftone and a second pop
// art over the same picture.

#include <array>
#include <memory>
#include <span>
#include <string_view>

#include "engine/filter.h"
#include "platform/gl/gl.h"
#include "platform/graphics/geometry.h"

struct PXFilterDescriptor;
class PXImageWrapper;
class PXPopArtFilter;
class PXTexture;

class PXWoodcutFilter : public PXFilter {
  PX_FILTER_CLASS(PXWoodcutFilter)

 public:
  static constexpr std::string_view kDetail = "detail";
  static constexpr std::string_view kBrightness = "brightness";
  static constexpr std::string_view kContrast = "contrast";
  static constexpr std::string_view kCutSize = "cutSize";
  static constexpr std::string_view kSaturation = "saturation";
  static constexpr std::string_view kStyle = "style";

  PXWoodcutFilter();
  ~PXWoodcutFilter() override;
  static bool GPUSupported();
  void process(PXImageWrapper& image) override;
  void cleanCachedResources() override;

  // A panel's render filter keeps what a slider move can reuse, for as long
  // as it is given the same picture: the drawing's outlines of the photo,
  // the line cut for the same detail, brightness, contrast and cut size
  // (saturation and colour then only recolour the last base). Off by
  // default, and never inside the edit stack's render; a clone does not
  // keep.
  void setKeepsIntermediates(bool keeps) { keepsIntermediates_ = keeps; }
  bool keepsIntermediates() const { return keepsIntermediates_; }
  // How many times the photo's outlines and the line cut were made since
  // construction.
  int outlineBuildCount() const { return outlineBuildCount_; }
  int cutBuildCount() const { return cutBuildCount_; }

 private:
  void forgetKept();

  bool keepsIntermediates_ = false;
  std::weak_ptr<PXTexture> keptSource_;
  GLuint keptSourceName_ = 0;
  gfx::Size keptSourceSize_;
  std::shared_ptr<PXTexture> keptOutlines_;
  std::shared_ptr<PXTexture> keptCut_;
  std::array<float, 4> keptCutSettings_{};
  std::shared_ptr<PXPopArtFilter> finalPopArt_;
  int outlineBuildCount_ = 0;
  int cutBuildCount_ = 0;
};

std::span<const PXFilterDescriptor> woodcutFilterDescriptors();
