#pragma once
// What the blurs' suites (stack_blur_test, gaussian_blur_test,
// blur_choice_test) share: noise, a photo's bytes, textures of bytes, the
// largest difference of two pictures and the GL fixture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "engine/texture.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/test_support.h"

namespace blur_checks {

using Bytes = std::vector<uint8_t>;

inline Bytes randomBytes(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size_t(width) * height * 4);
  for (auto& b : bytes) b = uint8_t(random());
  return bytes;
}

inline std::shared_ptr<PXTexture> textureOf(const Bytes& bytes, int width, int height) {
  return PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {double(width), double(height)}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data(), GL_CLAMP_TO_EDGE);
}

// A real photo's RGBX bytes at the given size.
inline Bytes photoBytes(int width, int height) {
  const auto image = gfx::decodeImageFile((testsupport::testdataDir() / "coffee.png").string());
  if (!image) return {};
  const auto scaled = gfx::scaleImage(*image, width, height, 1);
  const fnd::Data data = scaled->copyPixels(gfx::PixelLayout::RGBX);
  return Bytes(data.begin(), data.end());
}

inline int maxAbsoluteDifference(const Bytes& a, const Bytes& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); i += 4) {
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a[i + c]) - int(b[i + c])));
  }
  return worst;
}

class Blurs : public EngineGLTest {};

}  // namespace blur_checks
