#pragma once
// Small golden pictures of a filter's look: a crop of a test photo goes
// through the filter and is compared with a PNG kept beside the suite.
//
// The suite is given FOTAVIA_GOLDEN_DIR (its golden folder in the sources).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/image_wrapper.h"
#include "platform/graphics/codec.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/golden_picture.h"
#include "tests/support/test_support.h"

namespace testsupport {

// w x h pixels of a test photo from (x, y), opaque (fourth byte 255), as a
// pixel buffer wrapper; nullptr (and a failure) when the photo is missing or
// the crop does not fit.
inline std::shared_ptr<PXImageWrapper> photoCrop(const char* file, int x, int y, int w, int h) {
  const auto photo = gfx::decodeImageFile((testdataDir() / file).string());
  if (!photo) {
    ADD_FAILURE() << "no test photo " << file;
    return nullptr;
  }
  if (x < 0 || y < 0 || x + w > photo->pixelWidth() || y + h > photo->pixelHeight()) {
    ADD_FAILURE() << "the crop does not fit in " << file;
    return nullptr;
  }
  const fnd::Data all = photo->copyPixels(gfx::PixelLayout::RGBX);
  std::vector<uint8_t> crop(static_cast<size_t>(w) * h * 4);
  for (int row = 0; row < h; ++row) {
    const uint8_t* from = all.data() + (static_cast<size_t>(y + row) * photo->pixelWidth() + x) * 4;
    std::copy(from, from + static_cast<size_t>(w) * 4, crop.begin() + static_cast<std::ptrdiff_t>(row) * w * 4);
  }
  auto image = std::make_shared<PXImageWrapper>();
  image->copyPixelData_width_height(crop.data(), w, h);
  return image;
}

// The image against <FOTAVIA_GOLDEN_DIR>/<name>.png: same size, and every
// colour byte within tolerance (see golden_picture.h).
inline ::testing::AssertionResult matchesGolden(const PXImageWrapper& image, const std::string& name,
                                                int tolerance) {
#ifndef FOTAVIA_GOLDEN_DIR
  return ::testing::AssertionFailure() << "the suite has no FOTAVIA_GOLDEN_DIR";
#else
  const std::vector<uint8_t> pixels = pixelsOf(image);
  if (pixels.empty()) return ::testing::AssertionFailure() << name << ": the image has no pixels";
  auto copy = image.clone();
  const int w = copy->getWidth();
  const int h = copy->getHeight();
  const auto picture =
      gfx::Image::createFromPixels(pixels.data(), static_cast<size_t>(w) * 4, w, h, gfx::PixelLayout::RGBX);
  if (!picture) return ::testing::AssertionFailure() << name << ": the image cannot become a picture";
  return matchesGoldenPicture(*picture, std::filesystem::path(FOTAVIA_GOLDEN_DIR) / (name + ".png"), {tolerance});
#endif
}

// A picture (a screenshot) against <FOTAVIA_GOLDEN_DIR>/<name>.png, by the
// same rule.
inline ::testing::AssertionResult matchesGolden(const gfx::Image& picture, const std::string& name, int tolerance) {
#ifndef FOTAVIA_GOLDEN_DIR
  return ::testing::AssertionFailure() << "the suite has no FOTAVIA_GOLDEN_DIR";
#else
  return matchesGoldenPicture(picture, std::filesystem::path(FOTAVIA_GOLDEN_DIR) / (name + ".png"), {tolerance});
#endif
}

}  // namespace testsupport
