/*
 * Checks a woodcut filter's picture and the work it repeats between renders. The first case
 * compares a 640 wide render, shrunk to 320, with a stored picture. The second sends one filter
 * that keeps its intermediates through a table of moves: comparing each result with a fresh
 * filter's shows stale intermediates, and the build counters show needless rebuilding.
 */
#include "filters/art/woodcut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/image_wrapper.h"
#include "filters/lut/lut_names.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"
#include "tests/support/test_photos.h"
#include "tests/support/golden.h"

using effecttest::Bytes;
using testsupport::pixelsOf;

namespace woodcut_test {

class Woodcut : public EngineGLTest {};

TEST_F(Woodcut, Look) {
  {
    auto image = effecttest::photoAtWidth("chelsea.png", 640);
    PXWoodcutFilter woodcut;
    auto& c = *woodcut.parameterValueContainer();
    c.setFloatValue_forParameter(4.0f, PXWoodcutFilter::kDetail);
    c.setFloatValue_forParameter(1.0f, PXWoodcutFilter::kBrightness);
    c.setFloatValue_forParameter(1.0f, PXWoodcutFilter::kContrast);
    c.setFloatValue_forParameter(0.01f, PXWoodcutFilter::kCutSize);
    c.setFloatValue_forParameter(1.0f, PXWoodcutFilter::kSaturation);
    c.setStringValue_forParameter(PXHatchingBrownLutFilename, PXWoodcutFilter::kStyle);
    woodcut.process(*image);
    EXPECT_TRUE(woodcut.needLimitResolution());
    EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*image, 320), "woodcut", 8));
  }
}

// A slider move through a render filter that keeps what it can: each
// result is the one a fresh filter draws with the same settings, and only
// what the move changes is made again (the photo's outlines once per
// photo, the line cut once per detail, brightness, contrast and cut size).
TEST_F(Woodcut, AFilterThatKeepsRedrawsOnlyWhatAMoveChanges) {
  const auto photo = effecttest::photoAtWidth("chelsea.png", 160);
  const auto other = effecttest::photoAtWidth("chelsea.png", 128);
  ASSERT_NE(photo, nullptr);
  ASSERT_NE(other, nullptr);
  const auto photoTexture = photo->getTexture();
  const auto otherTexture = other->getTexture();
  // The two counts are running totals of the one kept filter, not builds per move: "brightness"
  // adds a cut (1, 2) and "another photo" adds both (2, 3). The rows therefore depend on their
  // order.
  struct Move {
    const char* what;
    std::shared_ptr<PXTexture> texture;
    float brightness;
    float saturation;
    std::string_view style;
    int outlineBuilds;
    int cutBuilds;
  } moves[] = {
      {"first render", photoTexture, 1.5f, 1.0f, PXHatchingBrownLutFilename, 1, 1},
      {"saturation", photoTexture, 1.5f, 0.4f, PXHatchingBrownLutFilename, 1, 1},
      {"colour", photoTexture, 1.5f, 0.4f, PXArtLutFilenames[2], 1, 1},
      {"brightness", photoTexture, 2.2f, 0.4f, PXArtLutFilenames[2], 1, 2},
      {"same settings", photoTexture, 2.2f, 0.4f, PXArtLutFilenames[2], 1, 2},
      {"another photo", otherTexture, 2.2f, 0.4f, PXArtLutFilenames[2], 2, 3},
  };
  // Lives through all the rows; made inside the loop it would start each move with nothing kept.
  PXWoodcutFilter kept;
  kept.setKeepsIntermediates(true);
  const auto set = [](PXWoodcutFilter& filter, const Move& m) {
    auto& c = *filter.parameterValueContainer();
    c.setFloatValue_forParameter(4.0f, PXWoodcutFilter::kDetail);
    c.setFloatValue_forParameter(m.brightness, PXWoodcutFilter::kBrightness);
    c.setFloatValue_forParameter(1.0f, PXWoodcutFilter::kContrast);
    c.setFloatValue_forParameter(0.01f, PXWoodcutFilter::kCutSize);
    c.setFloatValue_forParameter(m.saturation, PXWoodcutFilter::kSaturation);
    c.setStringValue_forParameter(m.style, PXWoodcutFilter::kStyle);
  };
  for (const auto& m : moves) {
    set(kept, m);
    // The same texture is wrapped again for each render, so the checks need process() to leave the
    // source pixels as they were.
    auto image = PXImageWrapper::initWithTexture(m.texture);
    kept.process(*image);
    PXWoodcutFilter fresh;
    set(fresh, m);
    auto expected = PXImageWrapper::initWithTexture(m.texture);
    fresh.process(*expected);
    EXPECT_EQ(pixelsOf(*image), pixelsOf(*expected)) << m.what;
    // Equal results would also come from two filters that draw nothing, so the picture must differ
    // from its source.
    EXPECT_NE(pixelsOf(*image), pixelsOf(*PXImageWrapper::initWithTexture(m.texture))) << m.what;
    EXPECT_EQ(kept.outlineBuildCount(), m.outlineBuilds) << m.what;
    EXPECT_EQ(kept.cutBuildCount(), m.cutBuilds) << m.what;
    EXPECT_EQ(fresh.cutBuildCount(), 1) << m.what;
  }
  // A filter that does not keep (an export, a clone) makes everything each time.
  PXWoodcutFilter plain;
  set(plain, moves[0]);
  // Photo and settings are the same both times, so a filter that keeps would stay at one build of
  // each.
  for (int i = 0; i < 2; ++i) plain.process(*PXImageWrapper::initWithTexture(photoTexture));
  EXPECT_EQ(plain.outlineBuildCount(), 2);
  EXPECT_EQ(plain.cutBuildCount(), 2);
  // The clone is taken from the filter that keeps, which shows that the setting is not carried
  // over.
  EXPECT_FALSE(std::static_pointer_cast<PXWoodcutFilter>(kept.clone())->keepsIntermediates());
}

}  // namespace
