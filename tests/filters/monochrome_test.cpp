/*
 * Checks a filter that turns a picture grey, sends the grey through a tone table and then a tint
 * table, and mixes the result with the input by a strength. The tests write small table files of
 * their own, name them in the filter's parameters and run it over a sweep of colours. What each
 * pixel should become is worked out from its luma alone. Tables that cannot be used must leave the
 * picture unchanged.
 */
#include "filters/adjust/monochrome.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "tests/filters/colour_checks.h"

#include "filters/lut/lut_names.h"

namespace monochrome_test {

using namespace colour_checks;

// The name "none" stands for no tone table. Without a tint argument the tint parameter is not set
// at all, which the first case below shows to be the same as an identity tint.
std::shared_ptr<PXMonochromeFilter> monochrome(float blendFactor, std::string_view lut,
                                               std::optional<std::string_view> tint = std::nullopt) {
  auto filter = std::make_shared<PXMonochromeFilter>();
  auto& container = *filter->parameterValueContainer();
  container.setFloatValue_forParameter(blendFactor, PXMonochromeFilter::kBlendFactor);
  container.setStringValue_forParameter(lut, PXMonochromeFilter::kLutFilename);
  if (tint) container.setStringValue_forParameter(*tint, PXMonochromeFilter::kTintLutFilename);
  return filter;
}

class MonochromeTest : public ColourFilterTest {};

TEST_F(MonochromeTest, GivesGreyThenAppliesToneTintAndStrength) {
  const Pixels input = sweep();
  // Tone table: the channel curves invert, the master keeps. Tint: a sepia ramp.
  writeTable("lut_test_invert.tex", [](int i) {
    return std::array<uint8_t, 4>{uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i), uint8_t(i)};
  });
  // Here only the alpha column inverts. The expected colours match those of the inverting channel
  // curves, so the test fails if the filter ignores the master column.
  writeTable("lut_test_master.tex", [](int i) {
    return std::array<uint8_t, 4>{uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(255 - i)};
  });
  writeTable("lut_test_sepia.tex", [](int i) {
    return std::array<uint8_t, 4>{uint8_t(i), uint8_t(i / 2), 0, uint8_t(i)};
  });

  const struct {
    const char* name;
    std::shared_ptr<PXMonochromeFilter> filter;
    // Takes the luma of an input pixel and gives the colour wanted at full strength.
    std::function<Rgb(int grey)> expected;
  } cases[] = {
      {"none, no tint", monochrome(1, "none"),
       [](int g) {
         return Rgb{g, g, g};
       }},
      {"none, identity tint", monochrome(1, "none", PXMonochromeTintLutFilenames[0]),
       [](int g) {
         return Rgb{g, g, g};
       }},
      {"channel tables", monochrome(1, "lut_test_invert.tex"),
       [](int g) {
         return Rgb{255 - g, 255 - g, 255 - g};
       }},
      {"master table", monochrome(1, "lut_test_master.tex"),
       [](int g) {
         return Rgb{255 - g, 255 - g, 255 - g};
       }},
      {"tint", monochrome(1, "none", "lut_test_sepia.tex"),
       [](int g) {
         return Rgb{g, g / 2, 0};
       }},
      {"tone, then tint", monochrome(1, "lut_test_invert.tex", "lut_test_sepia.tex"),
       [](int g) {
         // The order matters: grey 100 becomes 155 in the tone table and then 155, 77, 0. With the
         // tint first it would be 100, 50, 0 and then 155, 205, 255.
         return Rgb{255 - g, (255 - g) / 2, 0};
       }},
  };
  for (const auto& c : cases) {
    fnd::LogCapture log;
    const Pixels out = run(*c.filter, input);
    EXPECT_EQ(log.count(), 0u) << c.name << ": " << (log.count() ? log.lines()[0] : "");
    // The loop reads both pictures at the same index, so the test stops here if their sizes
    // differ.
    ASSERT_EQ(out.count(), input.count()) << c.name;
    for (size_t i = 0; i < out.count(); ++i) {
      const Rgb want = c.expected(luma(input.at(i)));
      const Rgb got = out.at(i);
      ASSERT_NEAR(got.r, want.r, 1) << c.name << ", pixel " << i;
      ASSERT_NEAR(got.g, want.g, 1) << c.name << ", pixel " << i;
      ASSERT_NEAR(got.b, want.b, 1) << c.name << ", pixel " << i;
    }
  }

  // The strength mixes the grey with the input.
  EXPECT_LE(maxColourDifference(input, run(*monochrome(0, "none"), input).bytes.data()), 1);
  const Rgb colour{200, 100, 40};
  const Rgb half = runOn(*monochrome(0.5f, "none"), colour);
  const int g = luma(colour);
  // With a strength of 0.5 each channel ends half way between the colour and its luma, give or
  // take one level for rounding.
  EXPECT_NEAR(half.r, (colour.r + g) / 2, 1);
  EXPECT_NEAR(half.b, (colour.b + g) / 2, 1);
}

TEST_F(MonochromeTest, ATableThatCannotBeUsedLeavesTheImageAsItWasWithOneLogLine) {
  writeTable("lut_test_identity.tex", [](int i) {
    return std::array<uint8_t, 4>{uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(i)};
  });
  // Five bytes are far too few for 256 entries of four bytes each, so the file exists but cannot
  // be read as a table.
  ASSERT_TRUE(
      fnd::writeFileAtomically(fnd::documentsRoot() / "lut_test_broken.tex", fnd::Data{'P', 'X', 'L', 'U', 'T'}));
  // The same 256 entries as 16 x 16: sampled as one row they would flatten
  // every grey to a few levels.
  writeTable(
      "lut_test_square.tex",
      [](int i) { return std::array<uint8_t, 4>{uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(i)}; }, 16, 16);

  // Each row names the file at fault. The broken tone table comes with a good tint table, so a
  // filter that skipped the bad one and still applied the tint would be caught.
  const BadInput cases[] = {
      {"missing tone table", [] { return monochrome(1, "lut_test_missing.tex"); }, "lut_test_missing.tex"},
      {"missing tint table", [] { return monochrome(1, "none", "lut_test_missing.tex"); }, "lut_test_missing.tex"},
      {"unreadable tone table", [] { return monochrome(1, "lut_test_broken.tex", "lut_test_identity.tex"); },
       "lut_test_broken.tex"},
      {"tone table of 16 x 16", [] { return monochrome(1, "lut_test_square.tex"); }, "lut_test_square.tex"},
      {"tint table of 16 x 16", [] { return monochrome(1, "none", "lut_test_square.tex"); }, "lut_test_square.tex"},
      {"table name that is a path", [] { return monochrome(1, "../lut_test_identity.tex"); },
       "../lut_test_identity.tex"},
  };
  expectBadInputLeavesTheImage(cases);
}

TEST_F(MonochromeTest, BuiltByClassNameNamedByItsPanel) {
  expectBuiltByClassName("PXMonochromeFilter", "", "");
}

}  // namespace monochrome_test
