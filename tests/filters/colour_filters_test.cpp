/*
 * Tests the selective colour, channel mixer, colour balance and monochrome filters by their effect
 * on pixels. Small builders set a filter's parameters, wrap puts RGBX bytes into an image, and the
 * fixture's run calls process and reads the result back for comparison with values worked out here
 * on the CPU. Most comparisons allow one level for rounding. Tests that need lookup tables write
 * them first, into a Documents folder that belongs to the fixture. The helpers also exist in
 * colour_checks.h under another namespace, so an edit here does not reach the suites that use that
 * header.
 */
#include "filters/adjust/colour_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core_data_manager.h"
#include "engine/image_wrapper.h"
#include "filters/lut/lut_names.h"
#include "filters/register_filters.h"
#include "platform/foundation/binary.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/pixel_layout.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace colour_filters_test {

// Channels are int rather than bytes, so expected values can be computed and subtracted without
// wrapping.
struct Rgb {
  int r, g, b;
};

// width x height RGBX bytes (fourth byte 255).
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;

  // Offsets are not checked: pixel must be below count(), and the fourth byte is left out.
  Rgb at(size_t pixel) const { return {bytes[pixel * 4], bytes[pixel * 4 + 1], bytes[pixel * 4 + 2]}; }
  size_t count() const { return bytes.size() / 4; }
};

// Every hue at several saturations and lightnesses, greys from black to white
// included: whatever a range or tone test could miss is somewhere in here.
Pixels sweep() {
  Pixels p{48, 48, {}};
  p.bytes.resize(size_t{48} * 48 * 4);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      uint8_t* px = &p.bytes[(size_t(y) * p.width + x) * 4];
      // Dividing by 47 makes the last column and row reach exactly 255. Blue wraps on purpose to
      // vary against the other two: x = 10, y = 20 gives red 54, green 108 and blue (70 + 260) %
      // 256 = 74.
      px[0] = uint8_t(x * 255 / 47);
      px[1] = uint8_t(y * 255 / 47);
      px[2] = uint8_t((x * 7 + y * 13) % 256);
      // The diagonal replaces the mixed colours with 48 greys from 0 to 255, which the formulas
      // above would seldom hit.
      if (x == y) px[0] = px[1] = px[2] = uint8_t(x * 255 / 47);
      px[3] = 255;
    }
  }
  return p;
}

Pixels solid(Rgb c) {
  Pixels p{4, 4, {}};
  for (int i = 0; i < 16; ++i) {
    p.bytes.insert(p.bytes.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255});
  }
  return p;
}

Pixels photo() {
  const auto image = gfx::decodeImageFile((testsupport::testdataDir() / "chelsea.png").string());
  // A photo that cannot be decoded comes back as an empty Pixels, so callers must check bytes
  // before relying on it; a comparison over no bytes would pass.
  if (!image) return {};
  return {image->pixelWidth(), image->pixelHeight(), image->copyPixels(gfx::PixelLayout::RGBX)};
}

std::shared_ptr<PXImageWrapper> wrap(const Pixels& pixels) {
  auto image = std::make_shared<PXImageWrapper>();
  // The wrapper starts in its PixelData form. The tests tell from that form whether a filter drew:
  // a pass turns it into Texture, a refusal leaves it alone.
  image->copyPixelData_width_height(pixels.bytes.data(), pixels.width, pixels.height);
  return image;
}

// The largest difference of any colour channel.
int maxColourDifference(const Pixels& a, const uint8_t* b) {
  int worst = 0;
  for (size_t i = 0; i < a.bytes.size(); ++i) {
    // Every fourth byte is the filler and is skipped. b must hold at least as many bytes as a, so
    // callers compare the sizes first where a filter could change them.
    if (i % 4 != 3) worst = std::max(worst, std::abs(int(a.bytes[i]) - int(b[i])));
  }
  return worst;
}

// {200, 100, 40} gives 59.8 + 58.7 + 4.56, rounded to 123.
int luma(Rgb c) { return int(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b)); }

void setRows(PXFilter& filter, std::span<const std::string_view> names, const std::vector<std::array<float, 4>>& rows) {
  // The names decide how many rows are read, so rows needs at least names.size() entries. Each row
  // is passed as exactly four floats.
  for (size_t i = 0; i < names.size(); ++i) {
    filter.parameterValueContainer()->setFloat32CArrayValue_count_forParameter(rows[i].data(), 4, names[i]);
  }
}

std::shared_ptr<PXSelectiveColorFilter> selectiveColor(size_t range = 0, std::array<float, 4> shift = {}) {
  auto filter = std::make_shared<PXSelectiveColorFilter>();
  // Nine ranges of four values, all zero but the chosen one. range must be 0 to 8, in the order
  // red, yellow, green, cyan, blue, magenta, whites, neutrals, blacks; the defaults leave all 36
  // values at 0.
  std::vector<std::array<float, 4>> rows(9, std::array<float, 4>{});
  rows[range] = shift;
  setRows(*filter, PXSelectiveColorFilter::kRangeParameterNames, rows);
  return filter;
}

std::shared_ptr<PXChannelMixerFilter> channelMixer(const std::vector<std::array<float, 4>>& rows) {
  auto filter = std::make_shared<PXChannelMixerFilter>();
  setRows(*filter, PXChannelMixerFilter::kRowParameterNames, rows);
  return filter;
}

std::shared_ptr<PXColorBalanceFilter> colorBalance(std::string_view factor = {}, float value = 0,
                                                   float shadowsUpper = 85.0f / 255,
                                                   float highlightsLower = 170.0f / 255) {
  auto filter = std::make_shared<PXColorBalanceFilter>();
  auto& container = *filter->parameterValueContainer();
  container.setFloatValue_forParameter(shadowsUpper, PXColorBalanceFilter::kShadowsUpperBoundary);
  container.setFloatValue_forParameter(highlightsLower, PXColorBalanceFilter::kHighlightsLowerBoundary);
  // Every factor is written, so only the named one can differ from 0. An empty or misspelt factor
  // matches no name and gives a neutral filter, whatever value says.
  for (const auto name : PXColorBalanceFilter::kFactorParameterNames) {
    container.setFloatValue_forParameter(name == factor ? value : 0.0f, name);
  }
  return filter;
}

std::shared_ptr<PXMonochromeFilter> monochrome(float blendFactor, std::string_view lut,
                                               std::optional<std::string_view> tint = std::nullopt) {
  auto filter = std::make_shared<PXMonochromeFilter>();
  auto& container = *filter->parameterValueContainer();
  container.setFloatValue_forParameter(blendFactor, PXMonochromeFilter::kBlendFactor);
  container.setStringValue_forParameter(lut, PXMonochromeFilter::kLutFilename);
  // Without a tint the parameter stays unset, which is a different case from naming an identity
  // table.
  if (tint) container.setStringValue_forParameter(*tint, PXMonochromeFilter::kTintLutFilename);
  return filter;
}

// A table file in Documents, where the table loader looks after the bundle.
void writeTable(std::string_view name, const std::function<std::array<uint8_t, 4>(int level)>& entry,
                int32_t width = 256, int32_t height = 1) {
  fnd::BinaryWriter writer;
  writer.writeMagic("PXLUTTEX");
  writer.writeString("1.0");
  writer.writeInt32(width);
  writer.writeInt32(height);
  // Always writes 256 entries, whatever the header claims, so width x height should come to 256:
  // 256 x 1 by default, 16 x 16 for the shape the filter must refuse. In each entry the first
  // three bytes are the channel curves and the fourth is the master curve.
  for (int level = 0; level < 256; ++level) {
    const auto rgba = entry(level);
    writer.writeBytes(rgba.data(), 4);
  }
  // ASSERT returns from this helper only. The test is marked as failed but its caller carries on,
  // and later checks may then fail for want of the file.
  ASSERT_TRUE(fnd::writeFileAtomically(fnd::documentsRoot() / std::string(name), writer.data()));
}

class ColourFiltersTest : public EngineGLTest {
 protected:
  // The filter run on a buffer image of the pixels; the result read back.
  Pixels run(PXFilter& filter, const Pixels& input) {
    auto image = wrap(input);
    filter.process(*image);
    // The size is read after process, so a filter that resized the image would show up in count().
    // If no pixels can be read back, bytes stays empty.
    Pixels out{image->getWidth(), image->getHeight(), {}};
    const uint8_t* bytes = image->getPixelData();
    if (bytes) out.bytes.assign(bytes, bytes + size_t(out.width) * out.height * 4);
    return out;
  }
  // The input is one flat colour, so its first pixel stands for the whole picture.
  Rgb runOn(PXFilter& filter, Rgb colour) { return run(filter, solid(colour)).at(0); }

 private:
  // Tables the tests write go to a Documents folder of their own.
  testsupport::TempDir home_;
  // Must stay below home_: members are initialised in the order they are declared, and this one
  // reads the folder's path. Destruction runs the other way round, so the folder outlives the
  // variable that points to it.
  ScopedEnv homeEnv_{"FOTAVIA_HOME", home_.path().string()};
};

TEST_F(ColourFiltersTest, NeutralSettingsStillDrawButKeepEveryColourWithinOne) {
  // Each entry holds a maker instead of a filter, so every picture is drawn by a fresh one with no
  // state from the previous render.
  const struct {
    const char* name;
    std::function<std::shared_ptr<PXFilter>()> make;
  } cases[] = {
      {"selective colour, all 36 values 0", [] { return selectiveColor(); }},
      {"channel mixer, identity rows",
       [] {
         return channelMixer({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}});
       }},
      {"colour balance, all factors 0", [] { return colorBalance(); }},
  };
  const Pixels images[] = {sweep(), photo()};
  ASSERT_FALSE(images[1].bytes.empty());
  for (const auto& c : cases) {
    for (const Pixels& input : images) {
      auto image = wrap(input);
      c.make()->process(*image);
      // Matching colours alone would also pass if the filter did nothing, so the form proves that
      // a pass ran. It is read before getPixelData, while the image is as process left it.
      EXPECT_EQ(image->form(), PXImageWrapper::Form::Texture) << c.name << ": the pass was skipped";
      ASSERT_EQ(image->getWidth(), input.width) << c.name;
      ASSERT_EQ(image->getHeight(), input.height) << c.name;
      EXPECT_LE(maxColourDifference(input, image->getPixelData()), 1) << c.name;
    }
  }
}

TEST_F(ColourFiltersTest, ChannelMixerComputesEachRowAndClamps) {
  const Pixels input = sweep();
  // Every row the luminance weights: grey.
  const Pixels grey =
      run(*channelMixer({{0.3f, 0.59f, 0.11f, 0}, {0.3f, 0.59f, 0.11f, 0}, {0.3f, 0.59f, 0.11f, 0}}), input);
  ASSERT_EQ(grey.count(), input.count());
  // ASSERT inside the loop stops at the first wrong pixel instead of reporting up to 2304 of them.
  for (size_t i = 0; i < grey.count(); ++i) {
    const Rgb in = input.at(i);
    const Rgb out = grey.at(i);
    const int expected = std::min(255, int(std::lround(0.3 * in.r + 0.59 * in.g + 0.11 * in.b)));
    ASSERT_NEAR(out.r, expected, 1) << "pixel " << i;
    ASSERT_NEAR(out.g, expected, 1) << "pixel " << i;
    ASSERT_NEAR(out.b, expected, 1) << "pixel " << i;
  }
  // Rows swap channels, the constant is added, and sums leave 0..255 clamped.
  const Rgb mixed = runOn(*channelMixer({{0, 0, 1, 0}, {0, 1, 0, 0.25f}, {2, 0, 0, -0.5f}}), {200, 100, 40});
  EXPECT_NEAR(mixed.r, 40, 1);
  EXPECT_NEAR(mixed.g, 164, 1);  // 100 + 0.25 x 255
  EXPECT_NEAR(mixed.b, 255, 1);  // 2 x 200 - 127.5, clamped
  const Rgb negative = runOn(*channelMixer({{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}), {200, 100, 40});
  EXPECT_EQ(negative.r, 0);
}

TEST_F(ColourFiltersTest, SelectiveColorShiftsOnlyThePixelsOfItsRange) {
  // A pixel with three different channels belongs to one primary family (its
  // largest channel) and one secondary family (its smallest): red-yellow,
  // green-cyan, blue-cyan, red-magenta here.
  const Rgb redYellow{200, 90, 40};
  // The names give largest and smallest channel: here green is largest, and red is smallest, which
  // makes the secondary family cyan. Keep that order of sizes when changing a value, or the pixel
  // moves to another family.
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
  // range indexes both the table above and the filter's parameter names, so the rows of the table
  // must stay in the order of kRangeParameterNames.
  for (size_t range = 0; range < 9; ++range) {
    const auto& c = cases[range];
    // Toward red, toward magenta, toward blue.
    auto filter = selectiveColor(range, {0.5f, -0.5f, 0.5f, 0});
    const Rgb in = runOn(*filter, c.inside);
    EXPECT_GE(in.r, c.inside.r) << c.range;
    EXPECT_LE(in.g, c.inside.g) << c.range;
    EXPECT_GE(in.b, c.inside.b) << c.range;
    // The three checks above also accept a pixel that did not move. This one adds up the movements
    // in the wanted directions and asks for more than 10 levels in total.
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
  // The gain is 0.5 x 0.549 x 55 = 15.1, hence 215. The loss below is 0.5 x 0.549 x 200 = 54.9,
  // hence 145.
  EXPECT_NEAR(runOn(*selectiveColor(0, {0.5f, 0, 0, 0}), red).r, 215, 1);
  EXPECT_NEAR(runOn(*selectiveColor(0, {-0.5f, 0, 0, 0}), red).r, 145, 1);

  // The black amount darkens (positive) or lightens (negative) every channel alike.
  const Rgb darker = runOn(*selectiveColor(8, {0, 0, 0, 0.5f}), dark);
  EXPECT_LT(darker.r, dark.r - 5);
  EXPECT_EQ(darker.r, darker.g);
  EXPECT_EQ(darker.r, darker.b);
  // Range 6 is the whites. Red has only 15 levels left above 240, which is why the margin is as
  // small as 3.
  const Rgb lighter = runOn(*selectiveColor(6, {0, 0, 0, -0.5f}), light);
  EXPECT_GT(lighter.r, light.r + 3);
  EXPECT_GT(lighter.b, light.b + 3);
}

TEST_F(ColourFiltersTest, ColorBalanceTintsTheToneItIsSetFor) {
  // With the default boundaries of 85 and 170, 40 lies in the shadows, 128 in the midtones and 230
  // in the highlights.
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
  // The rise in red must be paid for by green and blue, so the mean of the three stays near 40.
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
  // Green moves alone and the other two rise together, so red and blue must end up exactly equal.
  EXPECT_LT(magenta.g, mid.g - 15);
  EXPECT_GT(magenta.r, mid.r);
  EXPECT_EQ(magenta.r, magenta.b);

  // The boundaries decide the tones: with the shadows reaching to white, the
  // light grey is a shadow too.
  const Rgb allShadows = runOn(*colorBalance("shadowsCyanRedFactor", 1, 1.0f, 1.0f), light);
  EXPECT_GT(allShadows.r, allShadows.g + 40);
}

TEST_F(ColourFiltersTest, MonochromeGivesGreyThenAppliesToneTintAndStrength) {
  const Pixels input = sweep();
  // Tone table: the channel curves invert, the master keeps. Tint: a sepia ramp.
  writeTable("lut_test_invert.tex", [](int i) {
    return std::array<uint8_t, 4>{uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i), uint8_t(i)};
  });
  writeTable("lut_test_master.tex", [](int i) {
    return std::array<uint8_t, 4>{uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(255 - i)};
  });
  // Green is half of red and blue is 0, so the tint is lopsided and mixed-up channels would show.
  writeTable("lut_test_sepia.tex", [](int i) {
    return std::array<uint8_t, 4>{uint8_t(i), uint8_t(i / 2), 0, uint8_t(i)};
  });

  const struct {
    const char* name;
    std::shared_ptr<PXMonochromeFilter> filter;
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
         // The order matters: grey 55 is inverted to 200 and then tinted to {200, 100, 0}. Tinting
         // first would give {55, 27, 0}, inverted to {200, 228, 255}.
         return Rgb{255 - g, (255 - g) / 2, 0};
       }},
  };
  for (const auto& c : cases) {
    fnd::LogCapture log;
    const Pixels out = run(*c.filter, input);
    // A table that failed to load would leave a log line, so this names the cause before the pixel
    // checks fail.
    EXPECT_EQ(log.count(), 0u) << c.name << ": " << (log.count() ? log.lines()[0] : "");
    ASSERT_EQ(out.count(), input.count()) << c.name;
    for (size_t i = 0; i < out.count(); ++i) {
      // The tables are indexed by the grey level, so the expected colour is worked out from the
      // input's luma, not from its separate channels.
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
  // The luma is 123, so red is expected near (200 + 123) / 2 = 161 and blue near (40 + 123) / 2 =
  // 81.
  const Rgb half = runOn(*monochrome(0.5f, "none"), colour);
  const int g = luma(colour);
  EXPECT_NEAR(half.r, (colour.r + g) / 2, 1);
  EXPECT_NEAR(half.b, (colour.b + g) / 2, 1);
}

TEST_F(ColourFiltersTest, BadInputLeavesTheImageAsItWasWithOneLogLine) {
  // A good table, used as the tint beside the unreadable tone table, so that only the tone table
  // can be the cause that is logged.
  writeTable("lut_test_identity.tex", [](int i) {
    return std::array<uint8_t, 4>{uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(i)};
  });
  // Five bytes, which is shorter than the eight-byte magic that writeTable puts first.
  ASSERT_TRUE(
      fnd::writeFileAtomically(fnd::documentsRoot() / "lut_test_broken.tex", fnd::Data{'P', 'X', 'L', 'U', 'T'}));
  // The same 256 entries as 16 x 16: sampled as one row they would flatten
  // every grey to a few levels.
  writeTable(
      "lut_test_square.tex",
      [](int i) { return std::array<uint8_t, 4>{uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(i)}; }, 16, 16);

  const struct {
    const char* name;
    std::function<std::shared_ptr<PXFilter>()> make;
    const char* logged;  // the log line names the cause
  } cases[] = {
      {"short selective-colour array",
       [] {
         auto f = selectiveColor();
         // Three values where a range needs four. The other ranges are neutral, so the form check,
         // not the colours, would reveal a draw.
         const float three[3] = {0.5f, 0.5f, 0.5f};
         f->parameterValueContainer()->setFloat32CArrayValue_count_forParameter(three, 3, "greenParameters");
         return f;
       },
       "greenParameters"},
      {"missing selective-colour array",
       [] {
         // The red range gets a full shift, so drawing without the missing row would visibly
         // change the sweep.
         auto f = selectiveColor(0, {1, 1, 1, 1});
         f->parameterValueContainer()->removeParameter("blackParameters");
         return f;
       },
       "blackParameters"},
      {"empty channel-mixer array",
       [] {
         auto f = channelMixer({{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}});
         // A null pointer with count 0 stores an empty array under the name, unlike the removed
         // parameter above.
         f->parameterValueContainer()->setFloat32CArrayValue_count_forParameter(nullptr, 0, "blueParameters");
         return f;
       },
       "blueParameters"},
      {"channel-mixer row of another type",
       [] {
         auto f = channelMixer({{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}});
         // Stores a single float under a name that should hold an array, so the name exists but
         // its type is wrong.
         f->parameterValueContainer()->setFloatValue_forParameter(1, "redParameters");
         return f;
       },
       "redParameters"},
      {"missing tone table", [] { return monochrome(1, "lut_test_missing.tex"); }, "lut_test_missing.tex"},
      {"missing tint table", [] { return monochrome(1, "none", "lut_test_missing.tex"); }, "lut_test_missing.tex"},
      {"unreadable tone table", [] { return monochrome(1, "lut_test_broken.tex", "lut_test_identity.tex"); },
       "lut_test_broken.tex"},
      {"tone table of 16 x 16", [] { return monochrome(1, "lut_test_square.tex"); }, "lut_test_square.tex"},
      {"tint table of 16 x 16", [] { return monochrome(1, "none", "lut_test_square.tex"); }, "lut_test_square.tex"},
      {"table name that is a path", [] { return monochrome(1, "../lut_test_identity.tex"); },
       "../lut_test_identity.tex"},
  };
  const Pixels input = sweep();
  for (const auto& c : cases) {
    auto filter = c.make();
    auto image = wrap(input);
    // Capture starts after the filter and image are made, so the count covers only what process
    // and the checks after it log.
    fnd::LogCapture log;
    filter->process(*image);
    EXPECT_EQ(image->form(), PXImageWrapper::Form::PixelData) << c.name << ": the image was converted";
    EXPECT_EQ(maxColourDifference(input, image->getPixelData()), 0) << c.name;
    EXPECT_EQ(log.count(), 1u) << c.name;
    // Together with the total of one, this shows that the single line is the one that names the
    // cause.
    EXPECT_EQ(log.countContaining(c.logged), 1u) << c.name;
  }
}

// Both threads draw with the same programs; each render must use its own
// settings, whichever context drew last.
TEST_F(ColourFiltersTest, RendersOnTheFilterQueueAndTheMainThreadKeepTheirOwnSettings) {
  const Rgb colour{200, 100, 40};
  auto swap = channelMixer({{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}});
  auto identity = channelMixer({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}});
  std::vector<Rgb> onQueue;
  // Every render follows one with the opposite settings, across both contexts: swap here, identity
  // and swap on the queue, then identity here again. Stale values would exchange red and blue.
  const Rgb first = runOn(*swap, colour);
  filterQueue()->sync([&] {
    // A context must be current on the queue's thread before anything draws there, and it is
    // released before the block ends. A failed ASSERT returns from the lambda only.
    ASSERT_NE(useBackgroundGLContext(), nullptr);
    onQueue.push_back(runOn(*identity, colour));
    onQueue.push_back(runOn(*swap, colour));
    clearCurrentGLContext();
  });
  const Rgb last = runOn(*identity, colour);
  // Catches a block that stopped early, before the lines below index onQueue.
  ASSERT_EQ(onQueue.size(), 2u);
  for (const auto& [got, want] : {std::pair{first, Rgb{40, 100, 200}}, std::pair{onQueue[0], colour},
                                  std::pair{onQueue[1], Rgb{40, 100, 200}}, std::pair{last, colour}}) {
    // Green is 100 with either setting, so it could not tell the two apart and is not compared.
    EXPECT_NEAR(got.r, want.r, 1);
    EXPECT_NEAR(got.b, want.b, 1);
  }
}

TEST_F(ColourFiltersTest, BuiltByClassNameWithTheirNames) {
  // The classes have to be registered before the registry can make them by name.
  registerAllFilterClasses();
  const struct {
    const char* className;
    const char* internalName;
    const char* displayName;
  } cases[] = {
      {"PXSelectiveColorFilter", "selectiveColor", "Selective Color"},
      {"PXChannelMixerFilter", "channelMixer", "Channel Mixer"},
      {"PXColorBalanceFilter", "colorBalance", "Color Balance"},
      {"PXMonochromeFilter", "", ""},  // named by the panel that makes it
  };
  for (const auto& c : cases) {
    const auto filter = fnd::ClassRegistry<PXFilter>::shared().make(c.className);
    // Stops before the lines below use a null filter, and names the class that could not be made.
    ASSERT_NE(filter, nullptr) << c.className;
    EXPECT_EQ(filter->internalName(), c.internalName);
    EXPECT_EQ(filter->name(), c.displayName);
    EXPECT_EQ(filter->getFilterParameterRegistryItemCount(), 0u) << c.className;
  }
}

}  // namespace
