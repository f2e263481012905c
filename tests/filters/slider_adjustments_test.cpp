/*
 * Checks the six slider filters, from their registered slider items to the pixels they produce.
 * Most tests store one value in a filter, process a buffer image of a generated fixture and
 * compare the bytes read back with a formula worked out in doubles. The image's form, pixel data
 * or texture, shows whether a pass really ran, since a neutral value must leave the image
 * unconverted. Further tests cover the gamma filter's kept table, contrast on the render queue,
 * missing parameters, a program that cannot be built and empty images.
 */
#include "filters/adjust/slider_adjustments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core_data_manager.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "filters/register_filters.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "tests/support/engine_gl_test.h"

using testsupport::pixelsOf;

namespace slider_adjustments_test {

using Bytes = std::vector<uint8_t>;
using Form = PXImageWrapper::Form;

// The three weights add up to 1, so a grey pixel has its own level as luminance and is left as it
// is by a change of saturation.
constexpr double kWr = 0.3086;
constexpr double kWg = 0.6094;
constexpr double kWb = 0.0820;

// 64 x 48 opaque colours in 70..180, except the central 2 x 2 pixels, which
// the contrast pivot samples: their grey (196) is far from the image's mean.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr uint8_t kCentre[3] = {230, 200, 40};

Bytes fixtureBytes() {
  Bytes bytes(size_t(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = bytes.data() + (size_t(y) * kWidth + x) * 4;
      // With even sides the middle falls between pixels, so the centre is the block of four around
      // it: columns 31 and 32, rows 23 and 24.
      const bool centre = (x == 31 || x == 32) && (y == 23 || y == 24);
      p[0] = centre ? kCentre[0] : uint8_t(70 + x * 110 / 63);
      p[1] = centre ? kCentre[1] : uint8_t(70 + y * 110 / 47);
      // Red follows x, green follows y and blue jumps about with both, so mixed-up channels or a
      // flipped image would show. Pixel (10, 10) is (87, 93, 159): the blue is 70 + 200 % 111.
      p[2] = centre ? kCentre[2] : uint8_t(70 + (x * 7 + y * 13) % 111);
      p[3] = 255;
    }
  }
  return bytes;
}

double luminance(const uint8_t* p) { return kWr * p[0] + kWg * p[1] + kWb * p[2]; }

using testsupport::bufferImage;

// Builds a filter with its one slider value stored. The value is the internal one, 0 to 2 around a
// neutral 1, or -1 to 1 around 0 for temperature, not the -100 to 100 that the slider displays.
template <class Filter>
std::shared_ptr<PXFilter> make(float value) {
  auto filter = std::make_shared<Filter>();
  filter->parameterValueContainer()->setFloatValue_forParameter(value, PXSliderAdjustmentParameter);
  return filter;
}

// Runs the filter on a buffer image of the fixture and returns the result.
Bytes filtered(PXFilter& filter, const Bytes& input = fixtureBytes()) {
  auto image = bufferImage(input, kWidth, kHeight);
  filter.process(*image);
  return pixelsOf(*image);
}

// Each colour channel against expected(pixel, channel) in 0..255 before
// rounding, within one step; the fourth byte must be kept.
void expectPixels(const Bytes& input, const Bytes& output,
                  const std::function<double(const uint8_t*, int)>& expected, const std::string& what) {
  // The sizes must match before the loop indexes both arrays. The assertion leaves this helper but
  // not the calling test.
  ASSERT_EQ(output.size(), input.size()) << what;
  int failures = 0;
  // Gives up after about five failures, so a wrong formula does not print thousands of lines. The
  // count is checked between pixels, and a pixel already begun is finished.
  for (size_t i = 0; i < input.size() && failures < 5; i += 4) {
    for (int c = 0; c < 3; ++c) {
      // Clamps before rounding, as stored bytes cannot leave 0..255: brightness 1.5 turns 180 into
      // 270, and the expected byte is 255.
      const double want = std::round(std::clamp(expected(&input[i], c), 0.0, 255.0));
      if (std::abs(output[i + c] - want) > 1) {
        ADD_FAILURE() << what << ": pixel " << i / 4 << " channel " << c << " is " << int(output[i + c])
                      << ", expected " << want;
        ++failures;
      }
    }
    if (output[i + 3] != input[i + 3]) {
      ADD_FAILURE() << what << ": pixel " << i / 4 << " lost its fourth byte";
      ++failures;
    }
  }
}

class SliderAdjustments : public EngineGLTest {};

// ---------------------------------------------------------------- the slider items

struct ItemCase {
  const char* className;
  const char* internalName;
  const char* displayText;
  double defaultValue, minValue, maxValue;
};

// The default is also the neutral value in each row. Temperature differs from the rest in being
// centred on 0, which matters where a missing value is read as zero.
constexpr ItemCase kItems[] = {
    {"PXBrightnessFilter", "brightness", "Brightness", 1, 0, 2},
    {"PXContrastFilter", "contrast", "Contrast", 1, 0, 2},
    {"PXGammaFilter", "gamma", "Gamma", 1, 0, 2},
    {"PXSaturationFilter", "saturation", "Saturation", 1, 0, 2},
    {"PXVibranceFilter", "vibrance", "Vibrance", 1, 0, 2},
    {"PXTemperatureFilter", "temperature", "Temperature", 0, -1, 1},
};

std::shared_ptr<PXFilter> byName(const char* className) {
  // Registers on each call, so a test finds the classes whichever test ran before it. The calls in
  // loops mean that repeated registration must be harmless.
  registerAllFilterClasses();
  return fnd::ClassRegistry<PXFilter>::shared().make(className);
}

TEST(SliderAdjustmentItems, EachClassIsBuiltByNameWithItsOneSliderItem) {
  for (const ItemCase& c : kItems) {
    SCOPED_TRACE(c.className);
    const auto filter = byName(c.className);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->internalName(), c.internalName);
    EXPECT_EQ(filter->name(), fnd::localizedString(c.displayText));
    EXPECT_EQ(filter->name(), c.displayText) << "the English table has the name";
    // A new filter has no stored value, although its item has a default. Whoever uses the filter
    // must store one first, or processing logs an error and reads zero.
    EXPECT_EQ(filter->parameterValueContainer()->parameterCount(), 0u) << "registration stores no value";
    ASSERT_EQ(filter->getFilterParameterRegistryItemCount(), 1u);
    const auto item = filter->getFilterParameterRegistryItemByIndex(0);
    EXPECT_EQ(item->internalName(), "parameter");
    EXPECT_EQ(item->displayName(), "");
    EXPECT_EQ(item->controlType(), 1);
    EXPECT_EQ(item->type(), PXFilterParameterValueTypeFloat);
    EXPECT_EQ(item->defaultValue(), c.defaultValue);
    EXPECT_EQ(item->minValue(), c.minValue);
    EXPECT_EQ(item->maxValue(), c.maxValue);
    EXPECT_EQ(item->neutralValue(), c.defaultValue) << "the default changes nothing";
    EXPECT_EQ(item->minDisplayValue(), -100);
    EXPECT_EQ(item->maxDisplayValue(), 100);
  }
}

// ---------------------------------------------------------------- neutral and nearly neutral

TEST_F(SliderAdjustments, TheNeutralValueLeavesTheImageAloneInItsForm) {
  const Bytes bytes = fixtureBytes();
  for (const ItemCase& c : kItems) {
    SCOPED_TRACE(c.className);
    const auto filter = byName(c.className);
    ASSERT_NE(filter, nullptr);
    // The slider panel stores the item's default.
    const double neutral = filter->getFilterParameterRegistryItemByIndex(0)->defaultValue();
    filter->parameterValueContainer()->setFloatValue_forParameter(float(neutral), "parameter");

    auto buffer = bufferImage(bytes, kWidth, kHeight);
    // The address is kept to show that the pixels were not merely equal afterwards but never
    // replaced: a trip through a texture would change the form even if each byte survived.
    const uint8_t* before = buffer->getPixelData();
    filter->process(*buffer);
    EXPECT_EQ(buffer->form(), Form::PixelData) << "a texture was made";
    EXPECT_EQ(buffer->getPixelData(), before);
    EXPECT_EQ(pixelsOf(*buffer), bytes);

    // The second image starts as a CGImage, so the same promise is checked for the other form: the
    // image object itself must be the one from before.
    auto image = PXImageWrapper::initWithCGImage(
        gfx::Image::createFromPixels(bytes.data(), kWidth * 4, kWidth, kHeight, gfx::PixelLayout::RGBX));
    const auto cgImage = image->getCGImage();
    filter->process(*image);
    EXPECT_EQ(image->form(), Form::CGImage);
    EXPECT_EQ(image->getCGImage(), cgImage);
  }
}

TEST_F(SliderAdjustments, AValueJustOffNeutralStillRunsItsPass) {
  const Bytes bytes = fixtureBytes();
  for (const ItemCase& c : kItems) {
    const auto filter = byName(c.className);
    ASSERT_NE(filter, nullptr);
    const auto neutral = float(c.defaultValue);
    // These are the floats next to neutral on either side, for 1 about 0.00000006 below and
    // 0.00000012 above. They pin the neutral check to an exact comparison; one with a tolerance
    // would skip the pass and fail here.
    for (const float value : {std::nextafter(neutral, -2.0f), std::nextafter(neutral, 2.0f)}) {
      SCOPED_TRACE(std::string(c.className) + " at " + std::to_string(double(value) - double(neutral)) +
                   " from neutral");
      filter->parameterValueContainer()->setFloatValue_forParameter(value, "parameter");
      auto image = bufferImage(bytes, kWidth, kHeight);
      filter->process(*image);
      EXPECT_EQ(image->form(), Form::Texture) << "the pass was skipped";
      expectPixels(bytes, pixelsOf(*image), [](const uint8_t* p, int ch) { return double(p[ch]); },
                   c.className);
    }
  }
}

// ---------------------------------------------------------------- what each pass computes

struct FormulaCase {
  const char* name;
  // A function rather than a finished filter: the loop calls it, so each case processes with a
  // filter made for it.
  std::function<std::shared_ptr<PXFilter>()> filter;
  // The expected channel value in 0..255 for an input pixel.
  std::function<double(const uint8_t*, int)> expected;
};

TEST_F(SliderAdjustments, EachPassComputesItsFormula) {
  // Brightness multiplies the stored values directly: at 1.5 a level of 100 becomes 150.
  const auto gain = [](double factor) {
    return [factor](const uint8_t* p, int c) { return p[c] * factor; };
  };
  // The exponent is one over the slider value, so gamma 2 takes the square root and lifts 64 to
  // about 128, while gamma 0.5 squares and darkens.
  const auto power = [](double exponent) {
    return [exponent](const uint8_t* p, int c) { return 255.0 * std::pow(p[c] / 255.0, exponent); };
  };
  // Red and blue move in opposite directions by 15 percent at full strength and green stays. At 1
  // a level of 100 becomes 115 in red and 85 in blue; at -0.5 it becomes 92.5 and 107.5.
  const auto warmth = [](double factor) {
    return [factor](const uint8_t* p, int c) {
      const double shift = 0.15 * factor;
      return p[c] * (c == 0 ? 1 + shift : c == 2 ? 1 - shift : 1.0);
    };
  };
  // The saturation rows are one formula, luminance + value * (channel - luminance), written out
  // for each value. With a channel of 150 and a luminance of 120, the values 0, 0.5 and 2 give
  // 120, 135 and 180.
  const std::vector<FormulaCase> cases = {
      {"brightness 1.5", [] { return make<PXBrightnessFilter>(1.5f); }, gain(1.5)},
      {"brightness 0.25", [] { return make<PXBrightnessFilter>(0.25f); }, gain(0.25)},
      {"brightness 0 (black)", [] { return make<PXBrightnessFilter>(0); }, gain(0)},
      {"gamma 2 (lifted)", [] { return make<PXGammaFilter>(2); }, power(0.5)},
      {"gamma 0.5 (darkened)", [] { return make<PXGammaFilter>(0.5f); }, power(2)},
      {"saturation 0 (weighted luminance)", [] { return make<PXSaturationFilter>(0); },
       [](const uint8_t* p, int) { return luminance(p); }},
      {"saturation 2 (twice as far from the luminance)", [] { return make<PXSaturationFilter>(2); },
       [](const uint8_t* p, int c) { return 2.0 * p[c] - luminance(p); }},
      {"saturation 0.5", [] { return make<PXSaturationFilter>(0.5f); },
       [](const uint8_t* p, int c) { return 0.5 * p[c] + 0.5 * luminance(p); }},
      {"temperature 1 (warm)", [] { return make<PXTemperatureFilter>(1); }, warmth(1)},
      {"temperature -0.5 (cool)", [] { return make<PXTemperatureFilter>(-0.5f); }, warmth(-0.5)},
  };
  const Bytes input = fixtureBytes();
  for (const FormulaCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto filter = c.filter();
    expectPixels(input, filtered(*filter, input), c.expected, c.name);
  }
}

// Left half a muted colour, right half a vivid one.
constexpr uint8_t kMuted[3] = {140, 120, 110};
// The muted colour's channels lie 30 apart and the vivid one's 140.
constexpr uint8_t kVivid[3] = {200, 70, 60};

// The distance between the largest and smallest channel stands for saturation here; a grey has 0.
double spread(const uint8_t* p) {
  return double(std::max({p[0], p[1], p[2]})) - double(std::min({p[0], p[1], p[2]}));
}

TEST_F(SliderAdjustments, VibranceChangesSaturatedColoursLess) {
  Bytes input(4 * 2 * 4);
  for (int i = 0; i < 8; ++i) {
    // In rows of four pixels, columns 0 and 1 are muted and 2 and 3 vivid. Byte 0 therefore starts
    // a muted pixel and byte 8 a vivid one, which is how the results are read below.
    const uint8_t* colour = (i % 4) < 2 ? kMuted : kVivid;
    std::copy(colour, colour + 3, &input[size_t(i) * 4]);
    input[size_t(i) * 4 + 3] = 255;
  }
  const auto run = [&](float value) {
    auto image = bufferImage(input, 4, 2);
    make<PXVibranceFilter>(value)->process(*image);
    return pixelsOf(*image);
  };

  const Bytes raised = run(2);
  // Dividing by the input's spread makes the two colours comparable: a muted spread going from 30
  // to 45 is a gain of 1.5.
  const double mutedGain = spread(&raised[0]) / spread(kMuted);
  const double vividGain = spread(&raised[8]) / spread(kVivid);
  // The vivid colour must still gain something, so a filter that skips saturated pixels altogether
  // does not pass.
  EXPECT_GT(vividGain, 1.1);
  EXPECT_GT(mutedGain, vividGain + 0.2) << "the muted colour should gain more";

  const Bytes lowered = run(0.5f);
  const double mutedKept = spread(&lowered[0]) / spread(kMuted);
  const double vividKept = spread(&lowered[8]) / spread(kVivid);
  EXPECT_LT(mutedKept, 0.9);
  EXPECT_GT(vividKept, mutedKept + 0.05) << "the vivid colour should keep more";

  // At the slider's far end nothing is spared: every colour is its grey.
  expectPixels(input, run(0), [](const uint8_t* p, int) { return luminance(p); }, "vibrance 0");
}

// The gamma curve is a table kept for the filter's value while caching is
// allowed: a stale table would apply the previous slider position.
TEST_F(SliderAdjustments, GammaKeepsItsTableForItsValueOnlyAndWhileCachingIsAllowed) {
  const Bytes input = fixtureBytes();
  const auto power = [](double exponent) {
    return [exponent](const uint8_t* p, int c) { return 255.0 * std::pow(p[c] / 255.0, exponent); };
  };
  // One filter serves all the runs, because the table belongs to the filter and a new one would
  // have nothing stale to apply.
  auto gamma = std::make_shared<PXGammaFilter>();
  const auto runAt = [&](float value) {
    gamma->parameterValueContainer()->setFloatValue_forParameter(value, PXSliderAdjustmentParameter);
    return filtered(*gamma, input);
  };

  expectPixels(input, runAt(2), power(0.5), "gamma 2");
  const auto table = gamma->cachedTable();
  ASSERT_NE(table, nullptr);
  expectPixels(input, runAt(2), power(0.5), "gamma 2 again");
  EXPECT_EQ(gamma->cachedTable(), table) << "the same value made a new table";

  expectPixels(input, runAt(0.5f), power(2), "gamma 0.5 after 2");
  // A new value must replace the table. The pixel check before this line shows that the new one
  // was also used for drawing.
  EXPECT_NE(gamma->cachedTable(), table);

  gamma->setCanCacheResources(false);
  EXPECT_EQ(gamma->cachedTable(), nullptr) << "switching caching off keeps the table";
  // Without caching the result must be the same; the table is then not kept after the pass, as the
  // next check shows.
  expectPixels(input, runAt(2), power(0.5), "gamma 2 without caching");
  EXPECT_EQ(gamma->cachedTable(), nullptr);
}

// ---------------------------------------------------------------- contrast

TEST_F(SliderAdjustments, ContrastPivotsOnTheGreyOfTheCentre) {
  const Bytes input = fixtureBytes();
  const double centreGrey = luminance(kCentre);  // 196.1; the image's mean grey is near 125

  // At contrast 0 each channel collapses to the pivot, so any byte of this result reveals the
  // pivot that the filter sampled.
  const Bytes flat = filtered(*make<PXContrastFilter>(0), input);
  ASSERT_EQ(flat.size(), input.size());
  // The later formulas use this measured value, not the computed 196.1. Contrast 2 works out as 2
  // * p - pivot, so an error in the pivot would go in full into each expected level and use up the
  // one step allowed.
  const int pivot = flat[0];
  EXPECT_NEAR(pivot, centreGrey, 1.0);
  expectPixels(input, flat, [pivot](const uint8_t*, int) { return double(pivot); }, "contrast 0");

  // With a pivot of 196, a level of 180 becomes 164, and 70 would become -56 and is clamped to 0.
  expectPixels(input, filtered(*make<PXContrastFilter>(2), input),
               [pivot](const uint8_t* p, int c) { return pivot + 2.0 * (p[c] - pivot); }, "contrast 2");
  expectPixels(input, filtered(*make<PXContrastFilter>(0.5f), input),
               [pivot](const uint8_t* p, int c) { return pivot + 0.5 * (p[c] - pivot); }, "contrast 0.5");
}

TEST_F(SliderAdjustments, ContrastOnTheRenderQueueMatchesTheMainThread) {
  const Bytes input = fixtureBytes();
  const Bytes onMain = filtered(*make<PXContrastFilter>(1.6f), input);
  // Set after the result has been moved into place, so a wait that sees it true also sees the
  // complete bytes.
  std::atomic<bool> done{false};
  Bytes onQueue;
  renderOnFilterQueue(
      [input] {
        // The image and the filter are made inside the job, so the whole pass, the sampling of the
        // centre included, runs on the queue. The input is captured by copy and does not depend on
        // the test's own variable.
        auto image = bufferImage(input, kWidth, kHeight);
        make<PXContrastFilter>(1.6f)->process(*image);
        return pixelsOf(*image);
      },
      [&](Bytes result) {
        onQueue = std::move(result);
        done = true;
      });
  ASSERT_TRUE(dispatch::runUntil([&] { return done.load(); }, 30));
  // Demands equal bytes, with no step of tolerance, since both runs do the same work on the same
  // input.
  EXPECT_EQ(onQueue, onMain);
  // Guards the comparison above: two passes that did nothing would agree as well.
  EXPECT_NE(onMain, input);
}

// ---------------------------------------------------------------- bad input

TEST_F(SliderAdjustments, AMissingParameterIsLoggedAndReadAsZero) {
  const Bytes input = fixtureBytes();
  struct Case {
    const char* className;
    std::function<double(const uint8_t*, int)> expected;
  };
  // Zero is far from neutral for these two, so the fallback is plain to see: brightness goes black
  // and saturation turns to grey.
  const Case cases[] = {
      {"PXBrightnessFilter", [](const uint8_t*, int) { return 0.0; }},
      {"PXSaturationFilter", [](const uint8_t* p, int) { return luminance(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    const auto filter = byName(c.className);
    fnd::LogCapture log;
    const Bytes output = filtered(*filter, input);
    EXPECT_EQ(log.countContaining("getFloatValueForParameter error[parameter]"), 1u);
    expectPixels(input, output, c.expected, c.className);
  }

  // 0 is temperature's neutral value: the image is not even converted.
  fnd::LogCapture log;
  auto image = bufferImage(input, kWidth, kHeight);
  byName("PXTemperatureFilter")->process(*image);
  EXPECT_EQ(log.countContaining("getFloatValueForParameter error[parameter]"), 1u);
  EXPECT_EQ(image->form(), Form::PixelData);
}

TEST_F(SliderAdjustments, AProgramThatCannotBeBuiltLeavesTheImageAsItWas) {
  const Bytes input = fixtureBytes();
  auto image = bufferImage(input, kWidth, kHeight);
  const uint8_t* before = image->getPixelData();
  // The second round asks for a program already known to have failed, which must be refused in the
  // same way without another attempt being reported.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt == 0 ? "first build" : "known failure");
    fnd::LogCapture log;
    EXPECT_FALSE(runFilterPass(*image, "no_such_program",
                               [](GLuint program) { glUniform1f(glGetUniformLocation(program, "x"), 1); }));
    EXPECT_EQ(log.countContaining("filter pass: program base:no_such_program is not available"), 1u);
    if (attempt == 1) {
      EXPECT_EQ(log.count(), 1u) << "the build is reported once, the refusal every time";
    }
    // The image keeps its original form, so the refusal comes before any conversion to a texture
    // and the caller can go on using the pixels.
    EXPECT_EQ(image->form(), Form::PixelData);
    EXPECT_EQ(image->getPixelData(), before);
  }
  EXPECT_EQ(pixelsOf(*image), input);
}

TEST_F(SliderAdjustments, AnEmptyImageStaysEmpty) {
  for (const ItemCase& c : kItems) {
    SCOPED_TRACE(c.className);
    const auto filter = byName(c.className);
    // 0.5 is neutral for none of the six, so the filters cannot leave early for that reason.
    // Storing it also avoids the missing-parameter message, which leaves the one expected log line
    // to the empty image.
    filter->parameterValueContainer()->setFloatValue_forParameter(0.5f, "parameter");
    PXImageWrapper empty;
    fnd::LogCapture log;
    filter->process(empty);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(log.count(), 1u);
  }
}

}  // namespace
