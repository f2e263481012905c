#include "filters/adjust/cpu_corrections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/image_wrapper.h"
#include "engine/math_utils.h"
#include "engine/texture.h"
#include "platform/foundation/log.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/golden.h"

using testsupport::pixelsOf;

namespace cpu_corrections_test {

using Bytes = std::vector<uint8_t>;
using Form = PXImageWrapper::Form;

using testsupport::bufferImage;

// width x height pixels from f(x, y) -> {R, G, B}, fourth byte 255.
Bytes makeBytes(int width, int height, const std::function<std::array<int, 3>(int, int)>& f) {
  Bytes bytes(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto rgb = f(x, y);
      uint8_t* p = &bytes[(size_t(y) * width + x) * 4];
      p[0] = uint8_t(rgb[0]), p[1] = uint8_t(rgb[1]), p[2] = uint8_t(rgb[2]), p[3] = 255;
    }
  }
  return bytes;
}

class CPUCorrections : public EngineGLTest {};

// ---------------------------------------------------------------- histogram matching

// Every level occurs in every channel (x, its mirror, and a permutation).
Bytes allLevels() {
  return makeBytes(256, 3, [](int x, int) { return std::array<int, 3>{x, 255 - x, (x * 7) % 256}; });
}

// Against its own distribution each level below 255 moves up by one: of the
// two levels that bracket a cumulative value, the farther one is taken.
TEST_F(CPUCorrections, HistogramMatchingAgainstItsOwnDistribution) {
  const Bytes input = allLevels();
  double cdf[PXHistogramMatchingFilter::kCDFEntries];
  ASSERT_TRUE(PXHistogramMatchingFilter::generateCDF_ofImage(cdf, *bufferImage(input, 256, 3)));
  EXPECT_DOUBLE_EQ(cdf[255], 1.0);
  EXPECT_DOUBLE_EQ(cdf[256], 1.0 / 256);

  PXHistogramMatchingFilter byTable;
  byTable.setReferenceCDF(cdf);
  PXHistogramMatchingFilter byImage;
  byImage.setReferenceImage(bufferImage(input, 256, 3));
  for (PXHistogramMatchingFilter* filter : {&byTable, &byImage}) {
    auto image = bufferImage(input, 256, 3);
    filter->process(*image);
    const Bytes output = pixelsOf(*image);
    ASSERT_EQ(output.size(), input.size());
    for (size_t i = 0; i < input.size(); ++i) {
      const int want = i % 4 == 3 ? 255 : std::min(int(input[i]) + 1, 255);
      ASSERT_EQ(output[i], want) << "byte " << i;
    }
  }
}

// The filter keeps its own copy of a reference table: a caller's table that
// changes or goes away after it was set does not reach the next process().
TEST_F(CPUCorrections, HistogramMatchingKeepsItsOwnReferenceTable) {
  const Bytes input = allLevels();
  auto table = std::make_unique<double[]>(PXHistogramMatchingFilter::kCDFEntries);
  ASSERT_TRUE(PXHistogramMatchingFilter::generateCDF_ofImage(table.get(), *bufferImage(input, 256, 3)));
  PXHistogramMatchingFilter matching;
  matching.setReferenceCDF(table.get());
  // Another sound table in the same memory, then the memory is gone.
  for (size_t i = 0; i < PXHistogramMatchingFilter::kCDFEntries; ++i) table[i] = 1.0;
  table.reset();

  auto image = bufferImage(input, 256, 3);
  matching.process(*image);
  const Bytes output = pixelsOf(*image);
  ASSERT_EQ(output.size(), input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    if (i % 4 == 3) continue;
    ASSERT_EQ(output[i], std::min(int(input[i]) + 1, 255)) << "byte " << i;
  }

  // nullptr clears it: with no reference the image is left as it is.
  matching.setReferenceCDF(nullptr);
  image = bufferImage(input, 256, 3);
  fnd::LogCapture log;
  matching.process(*image);
  EXPECT_EQ(pixelsOf(*image), input);
  EXPECT_EQ(log.countContaining("no reference"), 1u);
}

TEST(HistogramMatching, LevelChoiceAndUnmatchedLevels) {
  // Reference: 0.25 up to level 10, 0.75 from 11 to 254, and 0.875 at 255.
  double ref[256];
  for (int j = 0; j < 256; ++j) ref[j] = j <= 10 ? 0.25 : (j < 255 ? 0.75 : 0.875);
  double src[256];
  for (int i = 0; i < 256; ++i) src[i] = 0.9375;
  src[0] = 0.125;  // below every reference value: the first level
  src[1] = 0.625;  // nearer 11, so the farther 10 is taken
  src[2] = 0.5;    // halfway between 10 and 11: 11
  src[3] = 0.375;  // the search never goes back below the last choice
  int32_t lut[256];
  fnd::LogCapture log;
  PXHistogramMatchingFilter::histogram_matching_lut(src, ref, lut);
  EXPECT_EQ(lut[0], 0);
  EXPECT_EQ(lut[1], 10);
  EXPECT_EQ(lut[2], 11);
  EXPECT_EQ(lut[3], 11);
  for (int i = 4; i < 256; ++i) ASSERT_EQ(lut[i], PXHistogramMatchingFilter::kUnmatched) << i;
  ASSERT_EQ(log.countContaining("histogram matching error"), 252u);
  EXPECT_EQ(log.lines().front(), "histogram matching error 4");

  // An unmatched level is stored as the low byte of its int.
  int32_t table[PXHistogramMatchingFilter::kCDFEntries];
  for (int c = 0; c < 3; ++c) std::copy(lut, lut + 256, table + c * 256);
  auto image = PXImageWrapper::initWithPixelData_width_height(std::make_unique<uint8_t[]>(4), 1, 1);
  image->getPixelData()[0] = 200;
  PXHistogramMatchingFilter::remapImage_lut(*image, table);
  EXPECT_EQ(image->getPixelData()[0], 254);
  EXPECT_EQ(image->getPixelData()[1], 0);
}

TEST_F(CPUCorrections, HistogramMatchingWithoutAReferenceChangesNothing) {
  auto image = PXImageWrapper::initWithTexture(PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {256, 3}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, allLevels().data(), GL_CLAMP_TO_EDGE));
  const auto texture = image->getTexture();
  fnd::LogCapture log;
  PXHistogramMatchingFilter().process(*image);
  EXPECT_EQ(image->getTexture(), texture) << "the image was touched";
  EXPECT_EQ(log.countContaining("no reference"), 1u);
}

// ---------------------------------------------------------------- auto contrast and levels

// Red spans 10..250 and green and blue 30..200, 50 pixels per level column:
// 0.1 % of the 12 050 pixels is 12, less than one column.
Bytes spans() {
  return makeBytes(241, 50, [](int x, int) {
    const int narrow = 30 + x * 170 / 240;
    return std::array<int, 3>{10 + x, narrow, narrow};
  });
}

int stretched(int k, int lo, int hi) {
  if (k <= lo) return 0;
  if (k >= hi) return 255;
  return int(double(k - lo) / double(hi - lo) * 255.0);
}

TEST_F(CPUCorrections, AutoContrastSharesOneMapAutoLevelsStretchEachChannel) {
  const Bytes input = spans();
  auto contrast = bufferImage(input, 241, 50);
  PXAutoContrastFilter contrastFilter;
  contrastFilter.process(*contrast);
  EXPECT_EQ(contrastFilter.minCutIndex(), 10);
  EXPECT_EQ(contrastFilter.maxCutIndex(), 250);
  auto levels = bufferImage(input, 241, 50);
  PXAutoLevelFilter().process(*levels);

  const Bytes c = pixelsOf(*contrast);
  const Bytes l = pixelsOf(*levels);
  for (size_t i = 0; i < input.size(); i += 4) {
    ASSERT_EQ(c[i], stretched(input[i], 10, 250));
    ASSERT_EQ(c[i + 1], stretched(input[i + 1], 10, 250));
    ASSERT_EQ(c[i + 2], stretched(input[i + 2], 10, 250));
    ASSERT_EQ(l[i], stretched(input[i], 10, 250));
    ASSERT_EQ(l[i + 1], stretched(input[i + 1], 30, 200));
    ASSERT_EQ(l[i + 2], stretched(input[i + 2], 30, 200));
  }
}

// Cuts that meet would send the only level to black.
TEST_F(CPUCorrections, AutoCorrectionsLeaveFlatImagesAndFlatChannels) {
  const Bytes grey = makeBytes(40, 30, [](int, int) { return std::array<int, 3>{128, 128, 128}; });
  for (PXFilter* filter : std::initializer_list<PXFilter*>{new PXAutoContrastFilter, new PXAutoLevelFilter}) {
    std::unique_ptr<PXFilter> owned(filter);
    auto image = bufferImage(grey, 40, 30);
    filter->process(*image);
    EXPECT_EQ(pixelsOf(*image), grey) << filter->className();
  }
  // Auto levels with one flat channel stretches the others only.
  const Bytes mixed = makeBytes(241, 50, [](int x, int) { return std::array<int, 3>{10 + x, 77, 10 + x}; });
  auto image = bufferImage(mixed, 241, 50);
  PXAutoLevelFilter().process(*image);
  const Bytes out = pixelsOf(*image);
  for (size_t i = 0; i < out.size(); i += 4) {
    ASSERT_EQ(out[i + 1], 77);
    ASSERT_EQ(out[i], stretched(mixed[i], 10, 250));
  }
}

// ---------------------------------------------------------------- restrain colour, blue sky, vignette

TEST_F(CPUCorrections, RestrainColorPullsBlueTowardGreen) {
  struct Case {
    std::array<int, 3> in;
    int blue;
  } cases[] = {
      {{200, 100, 150}, 100}, {{0, 100, 50}, 80}, {{0, 100, 99}, 99}, {{9, 100, 100}, 100}, {{0, 255, 0}, 153},
  };
  Bytes input;
  for (const auto& c : cases) input.insert(input.end(), {uint8_t(c.in[0]), uint8_t(c.in[1]), uint8_t(c.in[2]), 40});
  auto image = bufferImage(input, int(std::size(cases)), 1);
  PXRestrainColorFilter filter;
  filter.parameterValueContainer()->setFloatValue_forParameter(1.0f, PXRestrainColorFilter::kBlendFactor);
  filter.process(*image);
  const Bytes out = pixelsOf(*image);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(out[i * 4], cases[i].in[0]);
    EXPECT_EQ(out[i * 4 + 1], cases[i].in[1]);
    EXPECT_EQ(out[i * 4 + 2], cases[i].blue) << "pixel " << i;
    EXPECT_EQ(out[i * 4 + 3], 40);
  }
  // Half strength lands between the input and the full result.
  auto half = bufferImage(input, int(std::size(cases)), 1);
  filter.parameterValueContainer()->setFloatValue_forParameter(0.5f, PXRestrainColorFilter::kBlendFactor);
  filter.process(*half);
  const Bytes mixed = pixelsOf(*half);
  EXPECT_NEAR(mixed[2], 125, 1);
  EXPECT_NEAR(mixed[6], 65, 1);
}

TEST_F(CPUCorrections, BlueSkyRaisesPaleBrightBluesOnly) {
  struct Case {
    std::array<int, 3> in, out;
  } cases[] = {
      // Hue 210, s 0.2, v 250: both weights 1, s tripled to 0.6 (in doubles
      // a hair above it, and the bytes are truncated).
      {{200, 225, 250}, {99, 175, 250}},
      {{200, 225, 235}, {200, 225, 235}},  // not bright enough
      // The band's edges blend into the pixels outside it, never to grey:
      // hue 200 (weight 0) at full brightness, and hue 210 at value 236.
      {{130, 210, 250}, {130, 210, 250}},
      {{189, 212, 236}, {189, 212, 236}},
      {{250, 225, 200}, {250, 225, 200}},  // an orange
      {{240, 240, 240}, {240, 240, 240}},  // grey
      {{100, 175, 250}, {100, 175, 250}},  // already saturated (s 0.6)
  };
  Bytes input;
  for (const auto& c : cases) input.insert(input.end(), {uint8_t(c.in[0]), uint8_t(c.in[1]), uint8_t(c.in[2]), 9});
  auto image = bufferImage(input, int(std::size(cases)), 1);
  PXBlueSkyFilter().process(*image);
  const Bytes out = pixelsOf(*image);
  for (size_t i = 0; i < std::size(cases); ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[i * 4 + c], cases[i].out[c]) << "pixel " << i << " channel " << c;
    EXPECT_EQ(out[i * 4 + 3], 9);
  }
}

TEST_F(CPUCorrections, VignetteDarkensTowardTheCorners) {
  const Bytes white = makeBytes(64, 48, [](int, int) { return std::array<int, 3>{255, 255, 255}; });
  // 0 leaves even a texture alone; a negative strength clamps to 1 everywhere.
  auto texture = PXImageWrapper::initWithTexture(PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {64, 48}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, white.data(), GL_CLAMP_TO_EDGE));
  PXVignetteFilter filter;
  EXPECT_EQ(filter.internalName(), "vignette");
  EXPECT_EQ(filter.getFilterParameterRegistryItemCount(), 0u);
  filter.parameterValueContainer()->setFloatValue_forParameter(0.0f, PXVignetteFilter::kStrength);
  filter.process(*texture);
  EXPECT_EQ(texture->form(), Form::Texture);
  auto image = bufferImage(white, 64, 48);
  filter.parameterValueContainer()->setFloatValue_forParameter(-0.7f, PXVignetteFilter::kStrength);
  filter.process(*image);
  EXPECT_EQ(pixelsOf(*image), white);

  // 0.5: full brightness out to half the way to a corner, a quarter at it.
  filter.parameterValueContainer()->setFloatValue_forParameter(0.5f, PXVignetteFilter::kStrength);
  filter.process(*image);
  const Bytes out = pixelsOf(*image);
  EXPECT_EQ(out[(size_t(24) * 64 + 32) * 4], 255);
  EXPECT_EQ(out[(size_t(24) * 64 + 48) * 4], 255);  // l = 0.4
  EXPECT_NEAR(out[0], 255 * 0.25, 1.5);
  EXPECT_LT(out[(size_t(24) * 64 + 63) * 4], 255);
}

TEST_F(CPUCorrections, TheFourthByteAndEmptyImagesAreLeftAlone) {
  // A pale sky blue in one corner; elsewhere ranges that leave every
  // correction something to do.
  Bytes input = makeBytes(61, 17, [](int x, int y) {
    if (x == 0 && y == 0) return std::array<int, 3>{200, 225, 250};
    return std::array<int, 3>{20 + x * 3, 60 + y * 10, 90 + x * 2};
  });
  for (size_t i = 3; i < input.size(); i += 4) input[i] = uint8_t(i * 13);
  double cdf[PXHistogramMatchingFilter::kCDFEntries];
  for (size_t i = 0; i < std::size(cdf); ++i) cdf[i] = double(i % 256 + 1) / 256;
  auto matching = std::make_shared<PXHistogramMatchingFilter>();
  matching->setReferenceCDF(cdf);
  auto restrain = std::make_shared<PXRestrainColorFilter>();
  restrain->parameterValueContainer()->setFloatValue_forParameter(1.0f, PXRestrainColorFilter::kBlendFactor);
  auto vignette = std::make_shared<PXVignetteFilter>();
  vignette->parameterValueContainer()->setFloatValue_forParameter(0.8f, PXVignetteFilter::kStrength);
  const std::shared_ptr<PXFilter> filters[] = {matching, std::make_shared<PXAutoContrastFilter>(),
                                               std::make_shared<PXAutoLevelFilter>(), restrain,
                                               std::make_shared<PXBlueSkyFilter>(), vignette};
  for (const auto& filter : filters) {
    auto image = bufferImage(input, 61, 17);
    filter->process(*image);
    const Bytes out = pixelsOf(*image);
    bool changed = false;
    for (size_t i = 0; i < input.size(); ++i) {
      if (i % 4 == 3) {
        ASSERT_EQ(out[i], input[i]) << filter->className() << " changed the fourth byte of pixel " << i / 4;
      } else {
        changed |= out[i] != input[i];
      }
    }
    EXPECT_TRUE(changed) << filter->className() << " did nothing to the fixture";
    PXImageWrapper empty;
    filter->process(empty);
    EXPECT_TRUE(empty.isEmpty());
  }
}

// ---------------------------------------------------------------- looks

// Pale blues around the sky band: hue 190..230 degrees left to right, value
// 215..255 top to bottom, saturation 0.3 (none of the test photos has a
// bright enough sky).
std::shared_ptr<PXImageWrapper> skySweep() {
  return bufferImage(makeBytes(200, 150, [](int x, int y) {
                       double r, g, b;
                       hsvToRgb(190 + x * 40.0 / 199, 0.3, 215 + y * 40.0 / 149, r, g, b);
                       return std::array<int, 3>{int(r), int(g), int(b)};
                     }),
                     200, 150);
}

TEST_F(CPUCorrections, Looks) {
  struct Case {
    const char* golden;
    std::function<std::shared_ptr<PXImageWrapper>()> source;
    std::function<void(PXImageWrapper&)> run;
  } cases[] = {
      {"cpu_corrections_blue_sky", skySweep, [](PXImageWrapper& image) { PXBlueSkyFilter().process(image); }},
      {"vignette_half", [] { return testsupport::photoCrop("chelsea.png", 100, 50, 200, 150); },
       [](PXImageWrapper& image) {
         PXVignetteFilter filter;
         filter.parameterValueContainer()->setFloatValue_forParameter(0.5f, PXVignetteFilter::kStrength);
         filter.process(image);
       }},
      {"cpu_corrections_auto_level", [] { return testsupport::photoCrop("coffee.png", 150, 100, 200, 150); },
       [](PXImageWrapper& image) { PXAutoLevelFilter().process(image); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    auto image = c.source();
    ASSERT_NE(image, nullptr);
    c.run(*image);
    EXPECT_TRUE(testsupport::matchesGolden(*image, c.golden, 0));
  }
}

}  // namespace
