/*
 * Runs the channel mixer on known colours and checks the arithmetic of its rows, its refusal of
 * bad rows and its independence from earlier renders. channelMixer builds each filter under test
 * from three rows, and the helpers in colour_checks.h wrap the pixels, run process and read the
 * result back. A row holds the weights of red, green and blue, then a constant counted in units of
 * full scale.
 */
#include "filters/adjust/channel_mixer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "tests/filters/colour_checks.h"

namespace channel_mixer_test {

using namespace colour_checks;

std::shared_ptr<PXChannelMixerFilter> channelMixer(const std::vector<std::array<float, 4>>& rows) {
  auto filter = std::make_shared<PXChannelMixerFilter>();
  // setRows reads one row for each parameter name without a size check, so rows must hold at least
  // as many entries as kRowParameterNames.
  setRows(*filter, PXChannelMixerFilter::kRowParameterNames, rows);
  return filter;
}

class ChannelMixerTest : public ColourFilterTest {};

TEST_F(ChannelMixerTest, IdentityRowsStillDrawButKeepEveryColourWithinOne) {
  expectNeutralDrawsWithinOne([] { return channelMixer({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}); });
}

TEST_F(ChannelMixerTest, ComputesEachRowAndClamps) {
  const Pixels input = sweep();
  // Every row the luminance weights: grey.
  const Pixels grey =
      run(*channelMixer({{0.3f, 0.59f, 0.11f, 0}, {0.3f, 0.59f, 0.11f, 0}, {0.3f, 0.59f, 0.11f, 0}}), input);
  ASSERT_EQ(grey.count(), input.count());
  for (size_t i = 0; i < grey.count(); ++i) {
    const Rgb in = input.at(i);
    const Rgb out = grey.at(i);
    // The weights add up to 1, so a grey keeps its level. {200, 100, 40} gives 60 + 59 + 4.4,
    // rounded to 123.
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
  // Red comes to -200, which must clamp to 0 rather than wrap.
  const Rgb negative = runOn(*channelMixer({{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}), {200, 100, 40});
  EXPECT_EQ(negative.r, 0);
}

TEST_F(ChannelMixerTest, ARowEmptyOrOfAnotherTypeLeavesTheImageAsItWasWithOneLogLine) {
  const BadInput cases[] = {
      {"empty channel-mixer array",
       [] {
         // These rows swap red and blue, so a filter that drew in spite of the bad row would
         // change the colours.
         auto f = channelMixer({{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}});
         f->parameterValueContainer()->setFloat32CArrayValue_count_forParameter(nullptr, 0, "blueParameters");
         return f;
       },
       "blueParameters"},
      {"channel-mixer row of another type",
       [] {
         auto f = channelMixer({{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}});
         f->parameterValueContainer()->setFloatValue_forParameter(1, "redParameters");
         return f;
       },
       "redParameters"},
  };
  expectBadInputLeavesTheImage(cases);
}

// Both threads draw with the same programs; each render must use its own
// settings, whichever context drew last.
TEST_F(ChannelMixerTest, RendersOnTheFilterQueueAndTheMainThreadKeepTheirOwnSettings) {
  const Rgb colour{200, 100, 40};
  auto swap = channelMixer({{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}});
  auto identity = channelMixer({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}});
  std::vector<Rgb> onQueue;
  // Settings alternate from one render to the next (swap, identity, swap, identity), so values
  // left over from the previous draw would show as exchanged red and blue.
  const Rgb first = runOn(*swap, colour);
  filterQueue()->sync([&] {
    // A failed ASSERT leaves only the lambda; the size check after sync stops the test before
    // onQueue is indexed.
    ASSERT_NE(useBackgroundGLContext(), nullptr);
    onQueue.push_back(runOn(*identity, colour));
    onQueue.push_back(runOn(*swap, colour));
    clearCurrentGLContext();
  });
  const Rgb last = runOn(*identity, colour);
  ASSERT_EQ(onQueue.size(), 2u);
  for (const auto& [got, want] : {std::pair{first, Rgb{40, 100, 200}}, std::pair{onQueue[0], colour},
                                  std::pair{onQueue[1], Rgb{40, 100, 200}}, std::pair{last, colour}}) {
    EXPECT_NEAR(got.r, want.r, 1);
    EXPECT_NEAR(got.b, want.b, 1);
  }
}

TEST_F(ChannelMixerTest, BuiltByClassNameWithItsNames) {
  expectBuiltByClassName("PXChannelMixerFilter", "channelMixer", "Channel Mixer");
}

}  // namespace channel_mixer_test
