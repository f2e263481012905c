#include "tests/support/declared_size_jpeg.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"

namespace testsupport {

fnd::Data jpegDeclaringSize(int width, int height) {
  const std::vector<uint8_t> gray(64, 128);
  fnd::Data jpeg = gfx::encodeJPEG(*gfx::Image::createFromPixels(gray.data(), 8, 8, 8, gfx::PixelLayout::Gray), 90);
  // The baseline frame header: FF C0, its length (2), the precision (1),
  // then the height and the width (2 each, big-endian).
  for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = uint8_t(height >> 8), jpeg[i + 6] = uint8_t(height);
      jpeg[i + 7] = uint8_t(width >> 8), jpeg[i + 8] = uint8_t(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "the encoder wrote no baseline frame header";
  return jpeg;
}

}  // namespace testsupport
