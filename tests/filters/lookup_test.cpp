/*
 * Checks that a look-up through 256-entry tables gives the expected bytes on the CPU and on the
 * GPU, and that a 3 x 3 colour matrix multiplies, clamps and truncates as it should. Most tests
 * wrap a small ramp in an image, run a filter on it in place, and compare the pixels read back
 * with bytes that mapped() and mixed() work out from the same tables. The image's form tells which
 * path ran: Texture after a GPU pass, PixelData after a CPU step or after a filter that left the
 * image alone. The tests look at the form first and read the pixels afterwards. The last test
 * reads the bundled table files themselves and checks their layout.
 */
#include "filters/lut/lookup.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "engine/curve_model.h"
#include "filters/adjust/curve.h"
#include "filters/adjust/slider_adjustments.h"
#include "filters/lut/lut_names.h"
#include "platform/foundation/log.h"
#include "tests/support/test_photos.h"
#include "tests/support/test_pictures.h"
#include "tests/support/engine_gl_test.h"
#include "tests/filters/tone_tables.h"

namespace lookup_test {

using Bytes = std::vector<uint8_t>;
using namespace tonetables;

// The width equals the number of entries in a look-up table, and kH gives more than one row so
// that stepping from row to row is covered too.
constexpr int kW = 256;
constexpr int kH = 3;

Bytes ramp() { return testsupport::levelRamp(kW, kH, testsupport::RampAlpha::Varying); }

// The GPU keeps alpha as it is, but a texture read back is only exact where
// the fourth byte carries no meaning: the GPU cases use opaque pixels.
Bytes opaque(Bytes p) {
  // Alpha is the byte at offset 3 of each four-byte pixel. The vector is taken by value, so the
  // caller's own pixels stay as they were.
  for (size_t i = 3; i < p.size(); i += 4) p[i] = 255;
  return p;
}

// The wrapper receives only a pointer and a size, so pixels must hold w * h * 4 bytes. Each call
// makes a separate image, which lets a test run two paths from the same input.
std::shared_ptr<PXImageWrapper> imageOf(const Bytes& pixels, int w = kW, int h = kH) {
  auto image = std::make_shared<PXImageWrapper>();
  image->copyPixelData_width_height(pixels.data(), w, h);
  return image;
}

// Returns a copy, so the bytes stay valid when the image is changed later. An image without pixel
// data gives an empty vector, which then fails near() on its size. Rows are taken as packed, with
// no padding between them.
Bytes pixelsOf(PXImageWrapper& image) {
  const uint8_t* p = image.getPixelData();
  if (!p) return {};
  return Bytes(p, p + static_cast<size_t>(image.getWidth()) * image.getHeight() * 4);
}

// Integer division truncates: 128 gives 16384 / 255 = 64, while 0 and 255 map to themselves. The
// middle levels therefore move far beyond the tolerances used below.
const Table kSquare = tableOf([](int i) { return i * i / 255; });

// Every byte of a and b within tolerance; the first difference is reported.
::testing::AssertionResult near(const Bytes& a, const Bytes& b, int tolerance) {
  // The sizes have to agree before the loop, because it indexes b with positions that are only
  // checked against a.
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " bytes vs " << b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::abs(int(a[i]) - int(b[i])) > tolerance) {
      return ::testing::AssertionFailure() << "byte " << i << " (pixel " << i / 4 << ", channel " << i % 4
                                           << "): " << int(a[i]) << " vs " << int(b[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// What a look-up gives: each channel through its table, then through all,
// the fourth byte kept.
Bytes mapped(Bytes p, const Table& all, const Table& red, const Table& green, const Table& blue) {
  for (size_t i = 0; i < p.size(); i += 4) {
    // The channel's own table is read first and its result is the index into all. If red holds 245
    // at entry 10 and all is kSquare, a byte of 10 becomes 245 * 245 / 255 = 235.
    p[i] = all[red[p[i]]];
    p[i + 1] = all[green[p[i + 1]]];
    p[i + 2] = all[blue[p[i + 2]]];
  }
  return p;
}

Bytes mixed(const Bytes& from, const Bytes& to, double f) {
  Bytes out(from.size());
  // Adding 0.5 before the truncating cast rounds to the nearest level: 100 and 201 at f = 0.5 give
  // 150.5 + 0.5 = 151. With f from 0 to 1 the sum stays within a byte. The vector to must be at
  // least as long as from.
  for (size_t i = 0; i < from.size(); ++i) out[i] = static_cast<uint8_t>(from[i] + (to[i] - from[i]) * f + 0.5);
  return out;
}

// A 256 x 1 table texture from its four channels.
std::shared_ptr<PXTexture> tableTexture(const Table& red, const Table& green, const Table& blue, const Table& all) {
  // Entry i fills bytes 4 i to 4 i + 3. The alpha slot carries the table that is applied after the
  // three channel tables, so it has nothing to do with transparency.
  uint8_t texels[256 * 4];
  for (int i = 0; i < 256; ++i) {
    texels[i * 4] = red[i];
    texels[i * 4 + 1] = green[i];
    texels[i * 4 + 2] = blue[i];
    texels[i * 4 + 3] = all[i];
  }
  // The shape must be 256 x 1, as the pass refuses a 16 x 16 texture with the same number of
  // texels. Clamping keeps the two ends apart, so that level 255 cannot wrap round to entry 0.
  return PXTexture::initWithSize_internalFormat_format_type_data_wrapMode({256, 1}, GL_RGBA, GL_RGBA,
                                                                          GL_UNSIGNED_BYTE, texels, GL_CLAMP_TO_EDGE);
}

// Builds a filter that is run through process(), which takes its settings from the parameter
// container; other tests hand tables straight to the filter's methods. The file name must not
// contain a folder, since "../lut_b1.tex" is refused.
std::shared_ptr<PXLookupFilter> lookupFilter(const char* lutFilename, float blendFactor) {
  auto filter = std::make_shared<PXLookupFilter>();
  filter->parameterValueContainer()->setStringValue_forParameter(lutFilename, "lutFilename");
  filter->parameterValueContainer()->setFloatValue_forParameter(blendFactor, "blendFactor");
  return filter;
}

// Adds nothing to the base fixture but a suite name. The tests that create textures or run passes
// need the GL set-up behind it.
class LookupTest : public EngineGLTest {};

// ---------------------------------------------------------------- CPU look-ups

TEST_F(LookupTest, CpuPassesMapEveryPixelChannelTableFirstAndKeepTheFourthByte) {
  struct Case {
    const char* what;
    const Table& all;
    const Table& red;
    const Table& green;
    const Table& blue;
  };
  // The first two rows hold one stage at the identity, so a failure points at the other stage. The
  // third row has both stages at work, with a different table for each channel.
  const Case cases[] = {
      {"identity channels: the all table alone", kSquare, kIdentity, kIdentity, kIdentity},
      {"identity all: the channel tables alone", kIdentity, kInvert, kHalf, kThreshold},
      {"channel table first, then all", kThreshold, kInvert, kHalf, kSquare},
  };
  // Alpha is left varying here, because this path must hand back the fourth byte exactly and the
  // comparison below allows no difference.
  const Bytes input = ramp();
  const PXLookupFilter filter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The look-up writes into the image it is given, so every case starts from a fresh copy of the
    // input.
    auto image = imageOf(input);
    filter.filterByLookup_allLookupTable_redLookupTable_greenLookupTable_blueLookupTable(*image, c.all, c.red,
                                                                                         c.green, c.blue);
    EXPECT_EQ(image->form(), PXImageWrapper::Form::PixelData);
    EXPECT_TRUE(near(pixelsOf(*image), mapped(input, c.all, c.red, c.green, c.blue), 0));
  }
  auto image = imageOf(input);
  // The overload without an all table has to give the same bytes as one whose all table is the
  // identity.
  filter.filterByLookup_redLookupTable_greenLookupTable_blueLookupTable(*image, kInvert, kHalf, kThreshold);
  EXPECT_TRUE(near(pixelsOf(*image), mapped(input, kIdentity, kInvert, kHalf, kThreshold), 0));
}

TEST_F(LookupTest, CpuBlendFactorZeroReturnsTheInputAndAHalfMixesHalfWay) {
  const Bytes input = opaque(ramp());
  const PXLookupFilter filter;

  auto untouched = imageOf(input);
  // The inverting tables would change the ramp at any real strength, so equal bytes show that the
  // factor of 0 was honoured.
  filter.filterByLookup_redLookupTable_greenLookupTable_blueLookupTable_blendFactor(*untouched, kInvert, kInvert,
                                                                                    kInvert, 0);
  EXPECT_EQ(untouched->form(), PXImageWrapper::Form::PixelData);
  EXPECT_EQ(pixelsOf(*untouched), input);

  auto half = imageOf(input);
  filter.filterByLookup_allLookupTable_redLookupTable_greenLookupTable_blueLookupTable_blendFactor(
      *half, kIdentity, kInvert, kHalf, kThreshold, 0.5);
  // One level is allowed because a half can be rounded either way: a true value of 150.5 may come
  // out as 150 or as 151.
  EXPECT_TRUE(near(pixelsOf(*half), mixed(input, mapped(input, kIdentity, kInvert, kHalf, kThreshold), 0.5), 1));
}

// ---------------------------------------------------------------- GPU look-up

TEST_F(LookupTest, GpuPassMapsThroughTheChannelTablesThenTheMasterInA) {
  const Bytes input = opaque(ramp());
  const auto table = tableTexture(kInvert, kHalf, kThreshold, kSquare);
  // Texture name 0 stands for no texture object in GL, so going on would only exercise the refusal
  // of a bad table.
  ASSERT_NE(table->texture(), 0u);
  // This is the result at full strength. The loop derives each expectation from it: a factor of
  // 1.0 gives these bytes unchanged and 0.5 gives the point half way to them.
  const Bytes full = mapped(input, kSquare, kInvert, kHalf, kThreshold);
  const PXLookupFilter filter;
  for (double blendFactor : {1.0, 0.5}) {
    SCOPED_TRACE(blendFactor);
    auto image = imageOf(input);
    fnd::LogCapture log;
    filter.filter_byLUTTexture_blendFactor(*image, table, blendFactor);
    EXPECT_EQ(log.count(), 0u);
    EXPECT_EQ(image->form(), PXImageWrapper::Form::Texture);
    EXPECT_TRUE(near(pixelsOf(*image), mixed(input, full, blendFactor), 1));
  }
}

TEST_F(LookupTest, IdentityTableIsANoOpAndBlendFactorZeroReturnsTheInput) {
  const Bytes input = opaque(ramp());

  auto image = imageOf(input);
  lookupFilter("lut_t0.tex", 1)->process(*image);
  // An identity table leaves the pixels alike whether or not the pass ran, so only the form can
  // tell the two apart.
  EXPECT_EQ(image->form(), PXImageWrapper::Form::Texture) << "the pass did not run";
  EXPECT_TRUE(near(pixelsOf(*image), input, 1));

  auto untouched = imageOf(input);
  // This table does change the ramp at strength 1, so exact bytes in an unchanged form show that a
  // factor of 0 draws nothing.
  lookupFilter("lut_b2.tex", 0)->process(*untouched);
  EXPECT_EQ(untouched->form(), PXImageWrapper::Form::PixelData);
  EXPECT_EQ(pixelsOf(*untouched), input);
}

// A table step alone on a large image runs on the CPU: the same bytes as
// the pass, the image left as a pixel buffer. A look-up at part strength
// mixes in the program and keeps the pass.
TEST_F(LookupTest, TableStepsOnALargeImageRunOnTheCpuWithThePassesBytes) {
  // The images below are built as 600 x 400 from these bytes, so the photo must be 400 high at
  // this width. Choosing another width means changing those sizes and the threshold as well.
  const auto photo = effecttest::photoAtWidth("coffee.png", 600);
  ASSERT_NE(photo, nullptr);
  const Bytes input = pixelsOf(*photo);
  PXCurveModel model;
  model.setInteractablePoints_ofCurveChannel({{0, 0}, {64, 40}, {192, 215}, {255, 255}}, PXCurveChannelAll);
  // Blue gets a curve of its own on top of the common one, so a mix-up between channels would show
  // in the bytes.
  model.setInteractablePoints_ofCurveChannel({{0, 20}, {128, 150}, {255, 255}}, PXCurveChannelBlue);
  std::array<uint8_t, PXCurveColorMapSize> map{};
  model.getColorMap(map.data());
  auto curve = std::make_shared<PXCurveFilter>();
  curve->parameterValueContainer()->setUnsignedCharCArrayValue_count_forParameter(map.data(), map.size(),
                                                                                   PXCurveFilter::kColorMap);
  auto fade = std::make_shared<PXFadeFilter>();
  fade->parameterValueContainer()->setFloatValue_forParameter(0.5f, PXFadeFilter::kFadeAmount);
  auto gamma = std::make_shared<PXGammaFilter>();
  gamma->parameterValueContainer()->setFloatValue_forParameter(1.3f, PXSliderAdjustmentParameter);
  struct Case {
    const char* name;
    std::shared_ptr<PXFilter> filter;
    // The path expected once the image has as many pixels as the threshold asks for.
    bool onCPU;
  };
  const Case cases[] = {{"look-up", lookupFilter("lut_b2.tex", 1), true},
                        {"curve", curve, true},
                        {"fade", fade, true},
                        {"gamma", gamma, true},
                        {"look-up at half strength", lookupFilter("lut_b2.tex", 0.5f), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No image has this many pixels, so the filter is forced onto the GPU pass and gives the
    // reference result.
    setTableStepCPUMinimumPixels(1e18);
    auto drawn = imageOf(input, 600, 400);
    c.filter->process(*drawn);
    ASSERT_EQ(drawn->form(), PXImageWrapper::Form::Texture);
    // This is exactly the image's own 240000 pixels, so the limit is inclusive: an image that just
    // reaches it already takes the CPU path.
    setTableStepCPUMinimumPixels(600 * 400);
    auto mappedOnCpu = imageOf(input, 600, 400);
    c.filter->process(*mappedOnCpu);
    // The threshold outlives this call, so it goes back to its usual value as soon as the second
    // run is done.
    setTableStepCPUMinimumPixels(kTableStepCPUMinimumPixels);
    EXPECT_EQ(mappedOnCpu->form(), c.onCPU ? PXImageWrapper::Form::PixelData : PXImageWrapper::Form::Texture);
    const Bytes expected = pixelsOf(*drawn);
    // A filter that did nothing would make the two paths agree for the wrong reason.
    EXPECT_NE(expected, input);
    EXPECT_TRUE(near(pixelsOf(*mappedOnCpu), expected, 0));
  }
}

TEST_F(LookupTest, ALutNameReadsTheTexFileOfTheSameName) {
  const Bytes input = opaque(ramp());
  auto byTex = imageOf(input);
  auto byLut = imageOf(input);
  lookupFilter("lut_b2.tex", 1)->process(*byTex);
  // The capture starts after the first filter has run, so it counts only the lines that come from
  // the .lut name.
  fnd::LogCapture log;
  lookupFilter("lut_b2.lut", 1)->process(*byLut);
  EXPECT_EQ(log.count(), 0u);
  const Bytes expected = pixelsOf(*byTex);
  // If the table left the ramp alone, the comparison below would pass even when neither file had
  // been read.
  EXPECT_FALSE(near(expected, input, 1)) << "lut_b2 should change the ramp";
  EXPECT_EQ(pixelsOf(*byLut), expected);
}

TEST_F(LookupTest, ATableThatCannotBeUsedLeavesTheImageUnchangedWithOneLogLine) {
  const Bytes input = opaque(ramp());
  // A 16 x 16 texture has the same 256 texels as a proper table, so a check of the byte count
  // would let it through and only the shape gives it away.
  uint8_t square[256 * 4] = {};
  const auto wrongShape = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {16, 16}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, square, GL_CLAMP_TO_EDGE);
  struct Case {
    const char* what;
    std::function<void(PXImageWrapper&)> run;
  };
  const Case cases[] = {
      {"missing table file", [](PXImageWrapper& i) { lookupFilter("lut_nosuchtable.tex", 1)->process(i); }},
      {"name outside the table files", [](PXImageWrapper& i) { lookupFilter("../lut_b1.tex", 1)->process(i); }},
      {"no lutFilename",
       [](PXImageWrapper& i) {
         PXLookupFilter filter;
         // The strength is set to 1 so that the missing file name is the reason for stopping, and
         // not a blend factor of zero.
         filter.parameterValueContainer()->setFloatValue_forParameter(1, "blendFactor");
         filter.process(i);
       }},
      {"null table texture", [](PXImageWrapper& i) { PXLookupFilter().filter_byLUTTexture_blendFactor(i, nullptr, 1); }},
      {"table of 16 x 16",
       [&](PXImageWrapper& i) { PXLookupFilter().filter_byLUTTexture_blendFactor(i, wrongShape, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = imageOf(input);
    fnd::LogCapture log;
    c.run(*image);
    // Exactly one line is wanted: a silent refusal would give 0, and reporting the same failure at
    // two levels would give 2.
    EXPECT_EQ(log.count(), 1u);
    EXPECT_EQ(image->form(), PXImageWrapper::Form::PixelData);
    EXPECT_EQ(pixelsOf(*image), input);
  }
}

// ---------------------------------------------------------------- colour matrix

TEST_F(LookupTest, ColorMatrixMultipliesClampsTruncatesAndKeepsTheFourthByte) {
  using M = PXColorMatrixFilter::Matrix;
  struct Case {
    const char* what;
    std::optional<M> matrix;  // none: never set
    std::array<uint8_t, 4> in;
    std::array<uint8_t, 4> out;
  };
  // Each row of the matrix makes one output channel. With 0.1 three times, 101 + 100 + 50 gives
  // 25.1, cut to 25, and 0.999 * 100 gives 99 where rounding would give 100. Out-of-range sums are
  // clamped: 300 becomes 255 and -10 becomes 0.
  const Case cases[] = {
      {"never set: identity", std::nullopt, {12, 200, 99, 7}, {12, 200, 99, 7}},
      {"identity", PXColorMatrixFilter::kIdentity, {255, 0, 128, 0}, {255, 0, 128, 0}},
      {"all ones clamp to 255", M{1, 1, 1, 1, 1, 1, 1, 1, 1}, {100, 100, 100, 33}, {255, 255, 255, 33}},
      {"rows in order", M{0, 0, 1, 0, 1, 0, 1, 0, 0}, {10, 20, 30, 1}, {30, 20, 10, 1}},
      {"negative clamps to 0", M{-1, 0, 0, 0, 1, 0, 0, 0, -0.5}, {10, 20, 30, 2}, {0, 20, 0, 2}},
      {"truncated toward zero", M{0.5, 0, 0, 0, 0.999, 0, 0.1, 0.1, 0.1}, {101, 100, 50, 3}, {50, 99, 25, 3}},
  };
  constexpr int w = 3;
  constexpr int h = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PXColorMatrixFilter filter;
    // Without a matrix the setter is not called at all, so the first case tests the filter's own
    // starting state.
    if (c.matrix) filter.setColorMatrix(*c.matrix);
    Bytes input;
    Bytes expected;
    for (int i = 0; i < w * h; ++i) {
      input.insert(input.end(), c.in.begin(), c.in.end());
      expected.insert(expected.end(), c.out.begin(), c.out.end());
    }
    auto image = imageOf(input, w, h);
    filter.process(*image);
    EXPECT_EQ(pixelsOf(*image), expected) << "every pixel, the last row included";
  }
}

// ---------------------------------------------------------------- the bundle's tables

// Texels of a loaded table, entry i at 4 i.
Bytes texelsOf(const PXTexture& table) {
  // The buffer holds exactly one row of 256 RGBA texels, so the table must be no larger. A failed
  // read is recorded as a test failure, but the function still returns and the caller's checks go
  // on.
  Bytes texels(256 * 4);
  EXPECT_TRUE(PXRenderTarget::readPixelsOfTexture_toBuffer(table, texels.data()));
  return texels;
}

// Compares each entry with the one before it, starting at 1 because entry 0 has none. Flat
// stretches pass, and a single step down fails.
bool risesOrStays(const Bytes& t, int channel) {
  for (int i = 1; i < 256; ++i) {
    if (t[i * 4 + channel] < t[(i - 1) * 4 + channel]) return false;
  }
  return true;
}

TEST_F(LookupTest, EveryNamedTableIsInTheBundleAndHasItsLayout) {
  std::vector<Bytes> tones;
  for (std::string_view name : PXMonochromeToneLutFilenames) {
    SCOPED_TRACE(std::string(name));
    fnd::LogCapture log;
    const auto table = PXTexture::initWithLutTexFile(name);
    ASSERT_NE(table->texture(), 0u);
    EXPECT_EQ(log.count(), 0u);
    EXPECT_EQ(table->size().width, 256);
    EXPECT_EQ(table->size().height, 1);
    const Bytes t = texelsOf(*table);
    for (int i = 0; i < 256; ++i) {
      EXPECT_EQ(t[i * 4 + 1], t[i * 4]) << "grey curve at " << i;
      EXPECT_EQ(t[i * 4 + 2], t[i * 4]) << "grey curve at " << i;
      EXPECT_EQ(t[i * 4 + 3], i) << "master must be the identity";
    }
    // Looking at channel 0 is enough, since the loop above has compared green and blue with it at
    // every level.
    EXPECT_TRUE(risesOrStays(t, 0));
    // Only the earlier curves are in the list at this point, so each pair is compared once and a
    // curve is not compared with itself.
    for (const Bytes& other : tones) EXPECT_NE(t, other) << "two tone curves are the same";
    tones.push_back(t);
  }

  // The index is needed because the first tint is a special case: it must be the identity, while
  // the later ones must give colour.
  for (size_t index = 0; index < PXMonochromeTintLutFilenames.size(); ++index) {
    const std::string_view name = PXMonochromeTintLutFilenames[index];
    SCOPED_TRACE(std::string(name));
    fnd::LogCapture log;
    const auto table = PXTexture::initWithLutTexFile(name);
    ASSERT_NE(table->texture(), 0u);
    EXPECT_EQ(log.count(), 0u);
    EXPECT_EQ(table->size().width, 256);
    EXPECT_EQ(table->size().height, 1);
    const Bytes t = texelsOf(*table);
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_TRUE(risesOrStays(t, channel)) << "channel " << channel;
      EXPECT_EQ(t[channel], 0) << "level 0 must stay black";
      EXPECT_EQ(t[255 * 4 + channel], 255) << "level 255 must stay white";
    }
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i * 4 + 3], i) << "master must be the identity";
    // Level 128 starts at byte 512. A tint keeps black and white, so its colour has to be looked
    // for in between.
    const uint8_t* mid = &t[128 * 4];
    if (index == 0) {
      for (int i = 0; i < 256; ++i) ASSERT_TRUE(t[i * 4] == i && t[i * 4 + 1] == i && t[i * 4 + 2] == i) << i;
    } else {
      EXPECT_TRUE(mid[0] != mid[1] || mid[1] != mid[2]) << "a tint must colour the middle greys";
    }
  }
}

}  // namespace
