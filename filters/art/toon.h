#pragma once
// The toon and pop-art looks.
//
// PXCartoonFilter: flat colour regions (the abstraction kernel, at full
// size) with dark outlines (the outline kernel, on a copy whose short side
// is at most 612 pixels, stretched back when mixed).
// PXPopArtFilter: the same kind of cartoon base with fixed settings,
// recoloured through a colour table chosen by "style" among
// PXArtLutFilenames. The base is kept while a panel previews and belongs to
// the texture it was made from: another texture (a new photo, another
// chain) or a run inside the edit stack's render builds it anew.
//
// Both leave the picture exactly as it was, with one log line, when a
// kernel, a program or the table cannot be had.

#include <array>
#include <map>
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
std::optional<gfx::Size> toonOutlineCopySize(gfx::Size size);

// The toon look of the texture with these settings: a new RGBA target of
// its size, or nullptr.
std::shared_ptr<PXRenderTarget> toonImageOf(const PXTexture& texture, double quantization, double detail,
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

class PXPopArtFilter : public PXFilter {
  PX_FILTER_CLASS(PXPopArtFilter)

 public:
  static constexpr std::string_view kStyle = "style";
  static constexpr std::string_view kOriginalColor = "originalColor";
  static constexpr std::string_view kColorShift = "colorShift";
  static constexpr std::string_view kSaturation = "saturation";

  PXPopArtFilter();
  ~PXPopArtFilter() override;
  static bool GPUSupported();
  void process(PXImageWrapper& image) override;
  void cleanCachedResources() override;

  // The cartoon base with fixed settings, or nullptr.
  static std::shared_ptr<PXRenderTarget> cartoonProcess(const PXTexture& texture);

  // The nine values of the saturation matrix for s, column order.
  static std::array<float, 9> saturationMatrixFor(float s);

  // How many times a base was built and a table loaded since construction.
  int baseBuildCount() const { return baseBuildCount_; }
  int tableLoadCount() const { return tableLoadCount_; }
  bool hasCachedBase() const { return cartoonTex_ != nullptr; }

 private:
  std::shared_ptr<PXTexture> cartoonTex_;
  // What the base was made from: the texture object (alive and the same),
  // its GL name and its size; a pooled name reused by a new texture does not
  // match, because the object differs.
  std::weak_ptr<PXTexture> cartoonSource_;
  GLuint cartoonSourceName_ = 0;
  gfx::Size cartoonSourceSize_;
  GLuint programPopart_ = 0;
  std::map<std::string, std::shared_ptr<PXTexture>, std::less<>> styleLookupTexDictionary_;
  int baseBuildCount_ = 0;
  int tableLoadCount_ = 0;
};

// True for a name of PXArtLutFilenames.
bool isKnownArtLutFilename(std::string_view name);

std::span<const PXFilterDescriptor> toonFilterDescriptors();
