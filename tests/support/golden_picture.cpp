/*
 * Judges a picture against a stored PNG in two stages: each pixel by its worst colour byte, then
 * the count of pixels beyond the tolerance against a share of the whole picture. A missing golden
 * or a different size fails before any pixels are copied, so one offset can index both buffers.
 * The largest single difference serves only the failure message, not the verdict.
 */
#include "tests/support/golden_picture.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"

namespace testsupport {

::testing::AssertionResult matchesGoldenPicture(const gfx::Image& picture, const std::filesystem::path& png,
                                                GoldenRule rule) {
  const std::string name = png.stem().string();
  const char* update = std::getenv("FOTAVIA_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    const fnd::Data bytes = gfx::encodePNG(picture);
    std::filesystem::create_directories(png.parent_path());
    std::ofstream out(png, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return ::testing::AssertionFailure() << "wrote " << png << "; look at it, then run without FOTAVIA_UPDATE_GOLDEN";
  }
  const auto golden = gfx::decodeImageFile(png.string());
  if (!golden) return ::testing::AssertionFailure() << "no golden picture " << png;
  const int w = picture.pixelWidth(), h = picture.pixelHeight();
  if (golden->pixelWidth() != w || golden->pixelHeight() != h) {
    return ::testing::AssertionFailure() << name << ": " << w << " x " << h << " vs the golden "
                                         << golden->pixelWidth() << " x " << golden->pixelHeight();
  }
  const fnd::Data got = picture.copyPixels(gfx::PixelLayout::RGBX);
  const fnd::Data want = golden->copyPixels(gfx::PixelLayout::RGBX);
  int worst = 0;
  size_t worstAt = 0, off = 0;
  for (size_t i = 0; i < got.size(); i += 4) {
    // Several bad channels make one bad pixel: differences of 5, 9 and 0 under a tolerance of 3
    // add 1 to off, not 2.
    int pixelWorst = 0;
    for (size_t k = 0; k < 3; ++k) {
      const int d = std::abs(int(got[i + k]) - int(want[i + k]));
      if (d > pixelWorst) pixelWorst = d;
      if (d > worst) {
        worst = d;
        worstAt = i + k;
      }
    }
    off += pixelWorst > rule.tolerance;
  }
  const size_t pixels = got.size() / 4;
  // The cast rounds down: 150 pixels with a share of 0.01 allow 1.
  const auto allowed = static_cast<size_t>(static_cast<double>(pixels) * rule.offShare);
  if (off > allowed) {
    // worstAt is a byte offset: 93 in a picture 10 wide is pixel 23, reported as (3, 2), channel
    // 1.
    return ::testing::AssertionFailure() << name << ": " << off << " of " << pixels << " pixels off by more than "
                                         << rule.tolerance << " (" << allowed << " allowed); the worst, pixel ("
                                         << (worstAt / 4) % w << ", " << (worstAt / 4) / w << ") channel "
                                         << worstAt % 4 << ", by " << worst;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testsupport
