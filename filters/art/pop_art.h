#pragma once
// The pop art look: the cartoon base with fixed settings, recoloured through
// a colour table chosen by "style" among PXArtLutFilenames. The base is kept
// while a panel previews and belongs to the texture it was made from:
// another texture (a new photo, another chain) or a run inside the edit
// stack's render builds it anew. It leaves the picture exactly as it was,
// with one log line, when a kernel, a program or the table cannot be had.

#include <array>
#include <map>
#include <memory>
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

std::span<const PXFilterDescriptor> popArtFilterDescriptors();
