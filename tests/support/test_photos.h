#pragma once
// What the light and lens effect suites share: a test photo at the width a
// look is judged at, the result shrunk to a small golden picture, flat
// images, and byte comparisons.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/image_wrapper.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/test_support.h"

namespace effecttest {

using Bytes = std::vector<uint8_t>;

// The photo stretched to `width` pixels wide (its aspect kept), opaque, as
// a pixel buffer.
inline std::shared_ptr<PXImageWrapper> photoAtWidth(const char* file, int width) {
  const auto photo = gfx::decodeImageFile((testsupport::testdataDir() / file).string());
  if (!photo) {
    ADD_FAILURE() << "no test photo " << file;
    return nullptr;
  }
  const int height = photo->pixelHeight() * width / photo->pixelWidth();
  const auto scaled = gfx::scaleImage(*photo, width, height, 1);
  const fnd::Data data = scaled->copyPixels(gfx::PixelLayout::RGBX);
  auto image = std::make_shared<PXImageWrapper>();
  image->copyPixelData_width_height(data.data(), width, height);
  return image;
}

// The image stretched to `width` (aspect kept): what a golden picture keeps.
inline std::shared_ptr<PXImageWrapper> shrunk(const PXImageWrapper& image, int width) {
  const Bytes pixels = testsupport::pixelsOf(image);
  const auto clone = image.clone();
  const int w = clone->getWidth(), h = clone->getHeight();
  const auto picture = gfx::Image::createFromPixels(pixels.data(), size_t(w) * 4, w, h, gfx::PixelLayout::RGBX);
  const auto small = gfx::scaleImage(*picture, width, h * width / w, 1);
  const fnd::Data data = small->copyPixels(gfx::PixelLayout::RGBX);
  auto result = std::make_shared<PXImageWrapper>();
  result->copyPixelData_width_height(data.data(), width, h * width / w);
  return result;
}

inline std::shared_ptr<PXImageWrapper> flatImage(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  Bytes bytes(size_t(width) * height * 4);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    bytes[i] = r;
    bytes[i + 1] = g;
    bytes[i + 2] = b;
    bytes[i + 3] = 255;
  }
  auto image = std::make_shared<PXImageWrapper>();
  image->copyPixelData_width_height(bytes.data(), width, height);
  return image;
}

// The largest difference of a colour byte between two buffers of one size.
inline int maxColourDifference(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i % 4 != 3) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  }
  return worst;
}

inline double meanColourDifference(const Bytes& a, const Bytes& b) {
  double total = 0;
  size_t count = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (i % 4 == 3) continue;
    total += std::abs(int(a[i]) - int(b[i]));
    ++count;
  }
  return count ? total / double(count) : 0;
}

}  // namespace effecttest
