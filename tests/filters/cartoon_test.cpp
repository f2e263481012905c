/*
 * Checks the size rule for the cartoon filter's outline copy as plain arithmetic, then renders two
 * pictures through the filter: a flat one that must come back almost unchanged and a photo
 * compared with a stored golden. Both renders take their settings from setCartoon, so changing a
 * value there can change the golden result too.
 */
#include "filters/art/cartoon.h"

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

namespace cartoon_test {

class Cartoon : public EngineGLTest {};

void setCartoon(PXCartoonFilter& filter) {
  auto& c = *filter.parameterValueContainer();
  c.setFloatValue_forParameter(1.0f, PXCartoonFilter::kOutlineWidth);
  c.setFloatValue_forParameter(2.24f, PXCartoonFilter::kOutlineBlackness);
  c.setFloatValue_forParameter(3.24f, PXCartoonFilter::kOutlineDetail);
  c.setFloatValue_forParameter(10.0f, PXCartoonFilter::kBackgroundQuantization);
  c.setFloatValue_forParameter(2.0f, PXCartoonFilter::kBackgroundDetail);
}

TEST(CartoonOutlines, OnlyLargePicturesGetAReducedCopy) {
  // A copy is expected only when the shorter side exceeds 612. That side becomes 612 and the other
  // keeps the ratio: 3000 x 2000 gives 612 x 1.5 = 918. The rows with 612 and 613 pin the edge.
  struct Case {
    double w, h;
    std::optional<gfx::Size> copy;
  } cases[] = {{3000, 2000, gfx::Size{918, 612}}, {2000, 3000, gfx::Size{612, 918}},
               {1000, 1000, gfx::Size{612, 612}}, {612, 1000, std::nullopt},
               {500, 400, std::nullopt},          {613, 613, gfx::Size{612, 612}}};
  for (const auto& c : cases) EXPECT_EQ(cartoonOutlineCopySize({c.w, c.h}), c.copy) << c.w << "x" << c.h;
}


TEST_F(Cartoon, FlatColourHasNoOutlines) {
  auto image = effecttest::flatImage(64, 48, 200, 120, 40);
  // Copied first, since process rewrites the image in place.
  const Bytes before = pixelsOf(*image);
  PXCartoonFilter cartoon;
  setCartoon(cartoon);
  cartoon.process(*image);
  EXPECT_LE(effecttest::maxColourDifference(pixelsOf(*image), before), 3);
  EXPECT_TRUE(cartoon.needLimitResolution());
}


TEST_F(Cartoon, Look) {
  {
    auto image = effecttest::photoAtWidth("chelsea.png", 640);
    ASSERT_NE(image, nullptr);
    PXCartoonFilter cartoon;
    setCartoon(cartoon);
    cartoon.process(*image);
    EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*image, 240), "cartoon", 6));
  }
}

}  // namespace
