/*
 * Checks a hatching filter that redraws a picture as pen strokes chosen by tone, optionally
 * coloured through a table. Plain tests cover the stroke geometry and how the stroke set is split
 * when few texture units are available. The drawing tests configure a filter with setDrawing(),
 * run process() in place and read the pixels back. The texture unit limit is state shared by the
 * whole process, so the test that overrides it must also restore it.
 */
#include "filters/art/hatching.h"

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

namespace hatching_test {

class Hatching : public EngineGLTest {};

void setDrawing(PXHatchingFilter& filter, std::string_view style, std::string_view lut) {
  auto& c = *filter.parameterValueContainer();
  c.setStringValue_forParameter(style, PXHatchingFilter::kStyle);
  c.setStringValue_forParameter(lut, PXHatchingFilter::kLutTexFile);
  c.setFloatValue_forParameter(4.0f, PXHatchingFilter::kDetail);
  c.setFloatValue_forParameter(1.0f, PXHatchingFilter::kBrightness);
  c.setFloatValue_forParameter(1.0f, PXHatchingFilter::kContrast);
  c.setFloatValue_forParameter(45.0f, PXHatchingFilter::kRotation);
}

TEST(HatchingStrokes, DetailFollowsTheAspectAndTheAngleIsInRadians) {
  const auto s = PXHatchingFilter::strokesFor(4.0, 90, 1200, 800);
  EXPECT_EQ(s.detailX, 4.0f);
  // The vertical detail is scaled by height over width, 4 * 800 / 1200 = 2.6667.
  EXPECT_NEAR(s.detailY, 2.6667f, 1e-4);
  EXPECT_EQ(s.rotation, 1.5707964f);
  EXPECT_EQ(PXHatchingFilter::mixProgramFor("original"), "mix");
  EXPECT_EQ(PXHatchingFilter::mixProgramFor(PXHatchingBrownLutFilename), "mix_lookup");
}

TEST(HatchingStrokes, FewerTextureUnitsSplitTheStrokeSetIntoOverlappingRuns) {
  using Run = PXHatchingFilter::StrokeRun;
  const struct {
    int units;
    std::vector<Run> runs;
  } cases[] = {{8, {{0, 6}}},
               {32, {{0, 6}}},
               {7, {{0, 5}, {5, 6}}},
               {5, {{0, 3}, {3, 6}}},
               {4, {{0, 2}, {2, 4}, {4, 6}}},
               {3, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}},
               {2, {}},
               {0, {}}};
  for (const auto& c : cases) {
    // Each run spans at most units - 2 steps and starts where the previous one ended: 5 units give
    // {0, 3} and {3, 6}, while 7 units give {0, 5} and the remainder {5, 6}. With 2 units the span
    // would be zero and could never advance, so no runs are returned.
    const auto runs = PXHatchingFilter::strokeRunsFor(c.units);
    EXPECT_EQ(runs.size(), c.runs.size()) << c.units;
    // The shorter length bounds the loop, so a wrong run count is reported above without indexing
    // past either list.
    for (size_t r = 0; r < std::min(runs.size(), c.runs.size()); ++r) {
      EXPECT_EQ(runs[r], c.runs[r]) << c.units << " run " << r;
    }
  }
}

// A grey ramp across every tone, so every run and every seam between two
// runs is drawn.
std::shared_ptr<PXImageWrapper> toneRamp(int w, int h) {
  Bytes bytes(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &bytes[(size_t(y) * w + x) * 4];
      // Dividing by w - 1 makes the last column exactly 255, so w must be at least 2. At w = 512
      // the step is below one level, so all 256 greys occur.
      p[0] = p[1] = p[2] = uint8_t(x * 255 / (w - 1));
      p[3] = 255;
    }
  }
  auto image = std::make_shared<PXImageWrapper>();
  image->copyPixelData_width_height(bytes.data(), w, h);
  return image;
}

TEST_F(Hatching, FewerTextureUnitsDrawTheSameStrokesInSeveralPasses) {
  // The destructor also runs when an ASSERT returns early; otherwise the override would leak into
  // later tests.
  struct ResetCaps {
    ~ResetCaps() { gl::Caps::resetOverrides(); }
  } reset;
  const auto drawn = [](std::shared_ptr<PXImageWrapper> image, const char* lut) {
    PXHatchingFilter drawing;
    setDrawing(drawing, "line", lut);
    drawing.process(*image);
    return pixelsOf(*image);
  };
  for (const char* lut : {"original", PXHatchingBrownLutFilename.data()}) {
    for (const auto& input : {toneRamp(512, 96), effecttest::photoAtWidth("chelsea.png", 320)}) {
      ASSERT_NE(input, nullptr);
      const Bytes before = pixelsOf(*input);
      // The previous input left the limit at 2, under which nothing is drawn, so it is cleared
      // before the reference is made.
      gl::Caps::resetOverrides();
      const Bytes onePass = drawn(input->clone(), lut);
      // Without this, a filter that drew nothing would agree with itself at every unit count.
      ASSERT_NE(onePass, before);
      for (const int units : {7, 5, 4, 3}) {
        // These limits split the strokes into 2, 2, 3 and 6 runs. Each drawing gets its own clone
        // because process() changes the image it is given.
        gl::Caps::overrideMaxTextureImageUnits(units);
        const Bytes passes = drawn(input->clone(), lut);
        EXPECT_LE(effecttest::maxColourDifference(passes, onePass), 2) << units << " units, " << lut;
      }
      gl::Caps::overrideMaxTextureImageUnits(2);
      fnd::LogCapture log;
      EXPECT_EQ(drawn(input->clone(), lut), before);
      EXPECT_EQ(log.countContaining("fewer than three texture units"), 1u);
    }
  }
}

TEST_F(Hatching, DarkerTonesGetMoreInkAndWhiteStaysPaper) {
  // Above any possible byte mean, so the first and lightest grey passes the comparison.
  double previous = 256;
  for (const uint8_t grey : {250, 170, 90, 20}) {
    auto image = effecttest::flatImage(128, 96, grey, grey, grey);
    PXHatchingFilter drawing;
    setDrawing(drawing, "line", "original");
    drawing.process(*image);
    const Bytes after = pixelsOf(*image);
    double mean = 0;
    for (size_t i = 0; i < after.size(); i += 4) mean += after[i];
    mean /= double(after.size() / 4);
    EXPECT_LT(mean, previous) << int(grey);
    if (grey == 250) {
      EXPECT_NEAR(mean, 245, 3);
    }
    previous = mean;
  }
}

TEST_F(Hatching, OnlyKnownStrokeSetsAndTablesRun) {
  // The first two cases pair an unknown style with a table that draws elsewhere, and the third
  // does the reverse, so both checks are exercised on their own. Searching the log for just
  // "unknown" matches either refusal.
  const struct {
    const char* style;
    const char* lut;
  } cases[] = {{"../line", "original"}, {"hatch", "original"}, {"line", "lut_missing.tex"}, {"dot", "/tmp/x.tex"}};
  for (const auto& c : cases) {
    auto image = effecttest::flatImage(16, 16, 90, 120, 150);
    const Bytes before = pixelsOf(*image);
    PXHatchingFilter drawing;
    setDrawing(drawing, c.style, c.lut);
    fnd::LogCapture log;
    drawing.process(*image);
    EXPECT_EQ(pixelsOf(*image), before) << c.style << " " << c.lut;
    EXPECT_EQ(log.countContaining("unknown"), 1u) << c.style << " " << c.lut;
  }
}

TEST_F(Hatching, Look) {
  {
    auto image = effecttest::photoAtWidth("chelsea.png", 640);
    ASSERT_NE(image, nullptr);
    PXHatchingFilter drawing;
    // mixProgramFor() picks mix_lookup for this table, so the stored picture covers the coloured
    // result rather than the plain mix.
    setDrawing(drawing, "line", PXHatchingBrownLutFilename);
    drawing.process(*image);
    EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*image, 320), "hatching", 8));
  }
}

}  // namespace
