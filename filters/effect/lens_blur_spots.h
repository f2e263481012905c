#pragma once
// The lens blur's bright spots (PXLensBlurFilter, "lensblur"), beside the
// lens blur itself (PXLensBlur2Filter, "lensBlur2", in lens_blur.h). The two
// differ in what they make: PXLensBlur2Filter blurs the picture (samples on
// rings around each pixel, highlights weighted up), and it is what the
// program's lens blur runs: its panel and the tilt shift's lens mode.
// PXLensBlurFilter leaves the picture as it was: it finds the
// bright spots and prepares a sprite for each, drawn over a picture by
// whoever calls drawFaculas; the program makes it only by its name, from a
// stored step, and has no tool of its own for it.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/filter.h"
#include "platform/gl/gl.h"
#include "platform/graphics/geometry.h"

struct PXFilterDescriptor;
class PXDilationFilter;
class PXImageWrapper;
class PXRenderTarget;
class PXTexture;

// PXLensBlurFilter finds the bright spots (faculas) of an image and prepares
// one round sprite per spot, coloured like the spot, for drawFaculas to draw
// over a picture. process() leaves the image as it was.
//
// The spots come from the dilation's bright-spot map at a short side of at
// most 640 pixels, read back once; a map pixel counts when its alpha is not
// 0 and R + G + B is at least 600, and the spots are ordered by brightness,
// dimmest first, so brighter sprites are drawn later. Their positions are
// the map pixels carried onto the image (pixels from the image centre), so
// a reduced map still places them on the image. At most kMaxFaculas spots are
// kept, the brightest: a bright 12-megapixel photo gives several hundred
// thousand map pixels, which would otherwise cost a hundred megabytes of
// vertex data.
class PXLensBlurFilter : public PXFilter {
  PX_FILTER_CLASS(PXLensBlurFilter)

 public:
  static constexpr int32_t kMaxFaculas = 20000;
  static constexpr int32_t kMapShortSide = 640;
  static constexpr int32_t kThresholdSum = 600;
  static constexpr double kBokehSize = 30;

  PXLensBlurFilter();
  ~PXLensBlurFilter() override;

  static bool GPUSupported();
  void process(PXImageWrapper& image) override;
  // Nothing: the composed lens-blur picture is not made by this filter.
  void generateLensBlurImage(const std::shared_ptr<PXTexture>& texture) { (void)texture; }
  // The map of the texture (of _originalImageSize) read back and counted.
  void generateFaculaData(const std::shared_ptr<PXTexture>& texture);
  // The counting of generateFaculaData over a read-back map of w x h RGBA
  // pixels, first row first.
  void generateFaculaDataFromMap(const uint8_t* rgba, int32_t w, int32_t h);
  // One sprite per spot into the current target.
  void drawFaculas(PXRenderTarget& target);

  // The factor that brings the short side down to at most kMapShortSide.
  static double mapScaleForImageSize(gfx::Size size);

  int32_t faculaCount() const { return faculaCount_; }
  gfx::Size originalImageSize() const { return originalImageSize_; }
  gfx::Size faculaMapSize() const { return faculaMapSize_; }
  double bokehSize() const { return bokehSize_; }
  const std::vector<float>& vertexData() const { return vertexData_; }
  const std::vector<float>& positionData() const { return positionData_; }
  const std::vector<float>& texcoordData() const { return texcoordData_; }
  const std::vector<float>& colorData() const { return colorData_; }
  const std::vector<float>& scaleData() const { return scaleData_; }
  const std::shared_ptr<PXDilationFilter>& dilationFilter() const { return dilationFilter_; }

 private:
  std::shared_ptr<PXDilationFilter> dilationFilter_;
  gfx::Size originalImageSize_;
  gfx::Size faculaMapSize_;
  double bokehSize_ = 0;
  int32_t faculaCount_ = 0;
  std::vector<float> vertexData_;
  std::vector<float> positionData_;
  std::vector<float> texcoordData_;
  std::vector<float> colorData_;
  std::vector<float> scaleData_;
  // The read-back map, kept so a render of the same size allocates nothing.
  std::vector<uint8_t> mapPixels_;
  GLuint programBokeh_ = 0;
  std::shared_ptr<PXTexture> bokehImageTexture_;
};

std::span<const PXFilterDescriptor> lensBlurSpotFilterDescriptors();
