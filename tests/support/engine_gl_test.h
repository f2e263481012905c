#pragma once
// Base fixture of the suites that draw: both GL contexts exist (made once per
// process, as at launch) and the UI context is current on the test's thread.
// Beside it, the read-backs those suites share.

#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace testsupport
