/*
 * Renders a photo through the colour map filter at factor 0.8 and compares a reduced copy of the
 * result with a stored golden picture.
 */
#include "filters/effect/color_map.h"

#include <gtest/gtest.h>

#include "engine/image_wrapper.h"
#include "tests/support/test_photos.h"
#include "tests/support/golden.h"

namespace color_map_test {

class ColorMap : public EngineGLTest {};

TEST_F(ColorMap, Looks) {
  auto image = effecttest::photoAtWidth("chelsea.png", 640);
  PXColorMapFilter colorMap;
  colorMap.parameterValueContainer()->setFloatValue_forParameter(0.8f, PXColorMapFilter::kFactor);
  colorMap.process(*image);
  EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*image, 160), "color_map", 3));
}

}  // namespace color_map_test
