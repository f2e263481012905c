/*
 * Checks the pop art filter: its colour matrix, which of its work it keeps between runs, which
 * table names it accepts, and one finished picture. The picture tests configure a filter through
 * setPopArt, run process on an image wrapper and compare the pixels read back. The caching test
 * also reads the filter's own counters, so it depends on the order of its renders: each expected
 * count includes those before it.
 */
#include "filters/art/pop_art.h"

#include <gtest/gtest.h>

#include "engine/filter.h"
#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "filters/lut/lut_names.h"
#include "platform/foundation/log.h"
#include "tests/support/test_photos.h"
#include "tests/support/golden.h"

using effecttest::Bytes;
using testsupport::pixelsOf;

namespace pop_art_test {

class PopArt : public EngineGLTest {};

// The defaults ask for saturation 1, original colour 1 and shift 0, so a test that names only a
// style varies nothing but the table.
void setPopArt(PXPopArtFilter& filter, std::string_view style, float saturation = 1, float original = 1,
               float shift = 0) {
  auto& c = *filter.parameterValueContainer();
  c.setStringValue_forParameter(style, PXPopArtFilter::kStyle);
  c.setFloatValue_forParameter(saturation, PXPopArtFilter::kSaturation);
  c.setFloatValue_forParameter(original, PXPopArtFilter::kOriginalColor);
  c.setFloatValue_forParameter(shift, PXPopArtFilter::kColorShift);
}

TEST(PopArtMatrix, SaturationTwoIsThePinnedMatrix) {
  // Entries three apart sum to 1, for example 1.6914 - 0.6094 - 0.082 = 1.
  const float pinned[9] = {1.6914f, -0.3086f, -0.3086f, -0.6094f, 1.3906f, -0.6094f, -0.082f, -0.082f, 1.918f};
  const auto m = PXPopArtFilter::saturationMatrixFor(2.0f);
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(m[i], pinned[i]) << i;
  const auto identity = PXPopArtFilter::saturationMatrixFor(1.0f);
  // Indices 0, 4 and 8 are the diagonal. The comparison is exact, so saturation 1 must give a true
  // identity without rounding residue.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(identity[i], i % 4 == 0 ? 1.0f : 0.0f) << i;
}


TEST_F(PopArt, KeepsItsBaseForItsOwnPictureOnly) {
  auto photo = effecttest::photoAtWidth("coffee.png", 120);
  ASSERT_NE(photo, nullptr);
  // Every preview wraps this same texture in a new image, so a kept base has to be found again by
  // the picture and not by the wrapper.
  const auto source = photo->getTexture();
  PXPopArtFilter popArt;
  const auto preview = [&](const std::shared_ptr<PXTexture>& texture, std::string_view style) {
    auto image = PXImageWrapper::initWithTexture(texture);
    setPopArt(popArt, style);
    popArt.process(*image);
    return pixelsOf(*image);
  };
  // A panel moving its controls: one base, each table loaded once.
  const Bytes brown = preview(source, PXHatchingBrownLutFilename);
  const Bytes original = preview(source, PXOriginalLutFilename);
  preview(source, PXHatchingBrownLutFilename);
  EXPECT_EQ(popArt.baseBuildCount(), 1);
  // Three renders but two loads: the second brown render takes its table from what the filter
  // kept.
  EXPECT_EQ(popArt.tableLoadCount(), 2);
  EXPECT_GT(effecttest::meanColourDifference(brown, original), 5);

  // Another picture of the same size gets its own base.
  auto other = effecttest::photoAtWidth("astronaut.png", 120);
  ASSERT_NE(other, nullptr);
  const Bytes otherLook = preview(other->getTexture(), PXOriginalLutFilename);
  EXPECT_EQ(popArt.baseBuildCount(), 2);
  EXPECT_GT(effecttest::meanColourDifference(otherLook, original), 10);

  // A run inside the edit stack's render keeps nothing for the next one.
  PXSetRenderingChainOnThisThread(true);
  // The count stays at 2 because this run can still use the base left by the preview above; it
  // then drops it, and the next preview has to build the third.
  preview(other->getTexture(), PXOriginalLutFilename);
  PXSetRenderingChainOnThisThread(false);
  EXPECT_EQ(popArt.baseBuildCount(), 2);
  EXPECT_FALSE(popArt.hasCachedBase());
  preview(other->getTexture(), PXOriginalLutFilename);
  EXPECT_EQ(popArt.baseBuildCount(), 3);
}


TEST_F(PopArt, EveryArtTableIsInTheBundle) {
  for (const std::string_view name : PXArtLutFilenames) {
    const auto table = PXTexture::loadLookupTable(name);
    ASSERT_NE(table, nullptr) << name;
    EXPECT_NE(table->texture(), 0u) << name;
  }
}


TEST_F(PopArt, TakesOnlyKnownTables) {
  for (const char* style : {"lut_missing.tex", "../lut_hatching_brown.tex", "/etc/passwd", "lut_b1.tex", ""}) {
    auto image = effecttest::flatImage(24, 16, 90, 120, 150);
    const Bytes before = pixelsOf(*image);
    // A new filter for each name, so the build count starts from zero.
    PXPopArtFilter popArt;
    setPopArt(popArt, style);
    fnd::LogCapture log;
    popArt.process(*image);
    EXPECT_EQ(pixelsOf(*image), before) << style;
    EXPECT_EQ(log.countContaining("unknown style"), 1u) << style;
    // The style is refused before the base is built, so a bad name costs no rendering.
    EXPECT_EQ(popArt.baseBuildCount(), 0) << style;
  }
}


TEST_F(PopArt, Look) {
  {
    auto image = effecttest::photoAtWidth("chelsea.png", 640);
    PXPopArtFilter popArt;
    setPopArt(popArt, PXHatchingBrownLutFilename, 1.2f, 0.6f, 0.1f);
    popArt.process(*image);
    // The picture is shrunk to 240 before it is compared, with a tolerance of 6.
    EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*image, 240), "pop_art", 6));
  }
}

}  // namespace
