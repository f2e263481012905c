#include "filters/adjust/color_balance.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "tests/filters/colour_checks.h"

namespace color_balance_test {

using namespace colour_checks;

std::shared_ptr<PXColorBalanceFilter> colorBalance(std::string_view factor = {}, float value = 0,
                                                   float shadowsUpper = 85.0f / 255,
                                                   float highlightsLower = 170.0f / 255) {
  auto filter = std::make_shared<PXColorBalanceFilter>();
  auto& container = *filter->parameterValueContainer();
  container.setFloatValue_forParameter(shadowsUpper, PXColorBalanceFilter::kShadowsUpperBoundary);
  container.setFloatValue_forParameter(highlightsLower, PXColorBalanceFilter::kHighlightsLowerBoundary);
  for (const auto name : PXColorBalanceFilter::kFactorParameterNames) {
    container.setFloatValue_forParameter(name == factor ? value : 0.0f, name);
  }
  return filter;
}

class ColorBalanceTest : public ColourFilterTest {};

TEST_F(ColorBalanceTest, NeutralSettingsStillDrawButKeepEveryColourWithinOne) {
  expectNeutralDrawsWithinOne([] { return colorBalance(); });  // all factors 0
}

TEST_F(ColorBalanceTest, TintsTheToneItIsSetFor) {
  const Rgb dark{40, 40, 40};
  const Rgb mid{128, 128, 128};
  const Rgb light{230, 230, 230};
  auto expectKept = [&](PXColorBalanceFilter& filter, Rgb colour) {
    const Rgb out = runOn(filter, colour);
    EXPECT_NEAR(out.r, colour.r, 1);
    EXPECT_NEAR(out.g, colour.g, 1);
    EXPECT_NEAR(out.b, colour.b, 1);
  };

  // Shadows toward red: a dark grey turns red at about the same brightness; lights keep.
  auto shadowsRed = colorBalance("shadowsCyanRedFactor", 1);
  const Rgb warmed = runOn(*shadowsRed, dark);
  EXPECT_GT(warmed.r, dark.r + 40);
  EXPECT_LT(warmed.g, dark.g - 20);
  EXPECT_EQ(warmed.g, warmed.b);
  EXPECT_NEAR((warmed.r + warmed.g + warmed.b) / 3, dark.r, 3);
  expectKept(*shadowsRed, light);

  // Highlights toward yellow (negative yellow-blue): blue drops in the lights only.
  auto highlightsYellow = colorBalance("highlightsYellowBlueFactor", -1);
  const Rgb yellowed = runOn(*highlightsYellow, light);
  EXPECT_LT(yellowed.b, light.b - 40);
  EXPECT_GT(yellowed.r, light.r);
  expectKept(*highlightsYellow, dark);

  // Midtones toward magenta: green drops in the middle grey.
  const Rgb magenta = runOn(*colorBalance("midtonesMagentaGreenFactor", -0.5f), mid);
  EXPECT_LT(magenta.g, mid.g - 15);
  EXPECT_GT(magenta.r, mid.r);
  EXPECT_EQ(magenta.r, magenta.b);

  // The boundaries decide the tones: with the shadows reaching to white, the
  // light grey is a shadow too.
  const Rgb allShadows = runOn(*colorBalance("shadowsCyanRedFactor", 1, 1.0f, 1.0f), light);
  EXPECT_GT(allShadows.r, allShadows.g + 40);
}

TEST_F(ColorBalanceTest, BuiltByClassNameWithItsNames) {
  expectBuiltByClassName("PXColorBalanceFilter", "colorBalance", "Color Balance");
}

}  // namespace color_balance_test
