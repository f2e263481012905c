#pragma once
// Base fixture of the suites that draw: both GL contexts exist (made once per
// process, as at launch) and the UI context is current on the test's thread.
// Beside it, the read-backs those suites share.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core_data_manager.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"

class EngineGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PXCoreDataManager& manager = PXCoreDataManager::sharedSingleton();
    if (!manager.UIGLContext()) manager.initOpenGLES();
    ASSERT_NE(useUIGLContext(), nullptr);
  }
};

namespace testsupport {

// The RGBA bytes of a texture, first row first; empty when it cannot be read.
inline std::vector<uint8_t> readTexels(const PXTexture& texture) {
  std::vector<uint8_t> texels(static_cast<size_t>(texture.size().width) *
                              static_cast<size_t>(texture.size().height) * 4);
  EXPECT_TRUE(PXRenderTarget::readPixelsOfTexture_toBuffer(texture, texels.data()));
  return texels;
}

// The wrapper's bytes, read through a clone so the wrapper keeps its form.
inline std::vector<uint8_t> pixelsOf(const PXImageWrapper& image) {
  auto copy = image.clone();
  const uint8_t* pixels = copy->getPixelData();
  if (!pixels) return {};
  return std::vector<uint8_t>(pixels, pixels + static_cast<size_t>(copy->getWidth()) * copy->getHeight() * 4);
}

// A pixel-buffer wrapper over a copy of width x height RGBA bytes.
inline std::shared_ptr<PXImageWrapper> bufferImage(const std::vector<uint8_t>& bytes, int width, int height) {
  auto copy = std::make_unique<uint8_t[]>(bytes.size());
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  return PXImageWrapper::initWithPixelData_width_height(std::move(copy), width, height);
}

// The mean difference of the colour bytes of two RGBA runs of one length
// (the fourth byte is not compared).
inline double meanAbsoluteDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double total = 0;
  size_t count = 0;
  for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
    for (int c = 0; c < 3; ++c, ++count) total += std::abs(int(a[i + c]) - int(b[i + c]));
  }
  return count == 0 ? 0 : total / double(count);
}

}  // namespace testsupport
