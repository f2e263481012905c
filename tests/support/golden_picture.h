#pragma once
// The one golden comparison of the suites: a picture against a PNG kept in
// the sources, colour bytes compared (the fourth byte is not: pictures are
// stored opaque).
//
// With FOTAVIA_UPDATE_GOLDEN=1 in the environment a comparison writes the
// picture instead and fails, so a refreshed golden is never taken for a pass:
// look at the new PNG, then run again without the variable.

#include <gtest/gtest.h>

#include <filesystem>

namespace gfx {
class Image;
}

namespace testsupport {

struct GoldenRule {
  // The most a colour byte may be off.
  int tolerance = 0;
  // The share of pixels allowed beyond it (antialiased edges that move by a
  // shade between drivers); 0: none.
  double offShare = 0;
};

::testing::AssertionResult matchesGoldenPicture(const gfx::Image& picture, const std::filesystem::path& png,
                                                GoldenRule rule);

}  // namespace testsupport
