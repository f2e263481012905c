#include "filters/adjust/selective_color.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "tests/filters/colour_checks.h"

namespace selective_color_test {

using namespace colour_checks;

std::shared_ptr<PXSelectiveColorFilter> selectiveColor(size_t range = 0, std::array<float, 4> shift = {}) {
  auto filter = std::make_shared<PXSelectiveColorFilter>();
  std::vector<std::array<float, 4>> rows(9, std::array<float, 4>{});
  rows[range] = shift;
  setRows(*filter, PXSelectiveColorFilter::kRangeParameterNames, rows);
  return filter;
}

class SelectiveColorTest : public ColourFilterTest {};

TEST_F(SelectiveColorTest, NeutralSettingsStillDrawButKeepEveryColourWithinOne) {
  expectNeutralDrawsWithinOne([] { return selectiveColor(); });  // all 36 values 0
}

TEST_F(SelectiveColorTest, ShiftsOnlyThePixelsOfItsRange) {
  // A pixel with three different channels belongs to one primary family (its
  // largest channel) and one secondary family (its smallest): red-yellow,
  // green-cyan, blue-cyan, red-magenta here.
  const Rgb redYellow{200, 90, 40};
  const Rgb greenCyan{40, 200, 90};
  const Rgb blueCyan{40, 90, 200};
  const Rgb redMagenta{200, 40, 90};
  const Rgb light{240, 230, 235};
  const Rgb mid{128, 128, 128};
  const Rgb dark{30, 30, 30};
  const Rgb white{255, 255, 255};
  const struct {
    const char* range;
    Rgb inside;
    Rgb outside;
  } cases[] = {
      {"red", redYellow, greenCyan},  {"yellow", redYellow, blueCyan}, {"green", greenCyan, redYellow},
      {"cyan", greenCyan, redYellow}, {"blue", blueCyan, redYellow},   {"magenta", redMagenta, greenCyan},
      {"whites", light, dark},        {"neutrals", mid, white},        {"blacks", dark, light},
  };
  for (size_t range = 0; range < 9; ++range) {
    const auto& c = cases[range];
    // Toward red, toward magenta, toward blue.
    auto filter = selectiveColor(range, {0.5f, -0.5f, 0.5f, 0});
    const Rgb in = runOn(*filter, c.inside);
    EXPECT_GE(in.r, c.inside.r) << c.range;
    EXPECT_LE(in.g, c.inside.g) << c.range;
    EXPECT_GE(in.b, c.inside.b) << c.range;
    EXPECT_GT(in.r - c.inside.r + c.inside.g - in.g + in.b - c.inside.b, 10) << c.range << ": barely moved";
    const Rgb out = runOn(*filter, c.outside);
    EXPECT_NEAR(out.r, c.outside.r, 1) << c.range;
    EXPECT_NEAR(out.g, c.outside.g, 1) << c.range;
    EXPECT_NEAR(out.b, c.outside.b, 1) << c.range;
  }

  // A shift moves a channel in proportion to the room it has: red 200 of a
  // red with membership (200 - 60) / 255 gains 0.5 x 0.549 of the 55 above it,
  // or loses that share of its 200.
  const Rgb red{200, 60, 60};
  EXPECT_NEAR(runOn(*selectiveColor(0, {0.5f, 0, 0, 0}), red).r, 215, 1);
  EXPECT_NEAR(runOn(*selectiveColor(0, {-0.5f, 0, 0, 0}), red).r, 145, 1);

  // The black amount darkens (positive) or lightens (negative) every channel alike.
  const Rgb darker = runOn(*selectiveColor(8, {0, 0, 0, 0.5f}), dark);
  EXPECT_LT(darker.r, dark.r - 5);
  EXPECT_EQ(darker.r, darker.g);
  EXPECT_EQ(darker.r, darker.b);
  const Rgb lighter = runOn(*selectiveColor(6, {0, 0, 0, -0.5f}), light);
  EXPECT_GT(lighter.r, light.r + 3);
  EXPECT_GT(lighter.b, light.b + 3);
}

TEST_F(SelectiveColorTest, ARangeShortOrMissingLeavesTheImageAsItWasWithOneLogLine) {
  const BadInput cases[] = {
      {"short selective-colour array",
       [] {
         auto f = selectiveColor();
         const float three[3] = {0.5f, 0.5f, 0.5f};
         f->parameterValueContainer()->setFloat32CArrayValue_count_forParameter(three, 3, "greenParameters");
         return f;
       },
       "greenParameters"},
      {"missing selective-colour array",
       [] {
         auto f = selectiveColor(0, {1, 1, 1, 1});
         f->parameterValueContainer()->removeParameter("blackParameters");
         return f;
       },
       "blackParameters"},
  };
  expectBadInputLeavesTheImage(cases);
}

TEST_F(SelectiveColorTest, BuiltByClassNameWithItsNames) {
  expectBuiltByClassName("PXSelectiveColorFilter", "selectiveColor", "Selective Color");
}

}  // namespace selective_color_test
