#pragma once
// What every filter drawn against a blurred copy of the image must hold
// (shadows/highlights, the HDR look, the unsharp mask): shared by their
// suites.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/filter.h"
#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "filters/shared/blur_choice.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/test_support.h"

namespace testsupport {

// A neutral setting leaves a pixel buffer exactly as it was, in its form,
// and a texture image holding the very same texture.
inline void expectLeavesTheImageAsItWas(PXFilter& filter, const std::vector<uint8_t>& bytes, int width, int height) {
  auto buffer = bufferImage(bytes, width, height);
  filter.process(*buffer);
  EXPECT_EQ(buffer->form(), PXImageWrapper::Form::PixelData) << filter.className();
  EXPECT_EQ(pixelsOf(*buffer), bytes) << filter.className();
  auto texture = PXImageWrapper::initWithTexture(PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {double(width), double(height)}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data(), GL_CLAMP_TO_EDGE));
  const auto before = texture->getTexture();
  filter.process(*texture);
  EXPECT_EQ(texture->getTexture(), before) << filter.className();
}

// The panels' radii blur the preview (640 wide: 5 pixels) on the GPU and a
// 12-megapixel export (31 pixels) on the CPU. Scaled to the same size the
// two must differ little more than the unfiltered photo does (a stack blur
// at the Gaussian's radius, 3 times the variance, is 0.5 to 1.5 further off).
inline void expectExportLooksLikeThePreview(std::span<const std::shared_ptr<PXFilter>> filters) {
  const auto photo = gfx::decodeImageFile((testdataDir() / "coffee.png").string());
  ASSERT_NE(photo, nullptr);
  auto previewPhoto = PXImageWrapper::initWithCGImage(gfx::scaleImage(*photo, 640, 427, 1));
  auto exportPhoto = PXImageWrapper::initWithCGImage(gfx::scaleImage(*photo, 4000, 2669, 1));
  ASSERT_TRUE(blurRunsOnCPU(blurRadiusForFraction(5.0 / 640, 4000)));
  ASSERT_FALSE(blurRunsOnCPU(blurRadiusForFraction(5.0 / 640, 640)));

  auto shrink = [](PXImageWrapper& image) {
    image.scaleToFitMaxSize({640, 427});
    return pixelsOf(image);
  };
  auto exportOriginal = exportPhoto->clone();
  const double baseline = meanAbsoluteDifference(shrink(*exportOriginal), pixelsOf(*previewPhoto));

  for (const auto& filter : filters) {
    auto preview = previewPhoto->clone();
    auto exported = exportPhoto->clone();
    filter->process(*preview);
    filter->process(*exported);
    const std::vector<uint8_t> previewBytes = pixelsOf(*preview);
    const double apart = meanAbsoluteDifference(shrink(*exported), previewBytes);
    EXPECT_LT(apart, baseline + 0.5) << filter->className() << " (the unfiltered photo: " << baseline << ")";
    EXPECT_GT(meanAbsoluteDifference(previewBytes, pixelsOf(*previewPhoto)), 3) << filter->className();
  }
}

}  // namespace testsupport
