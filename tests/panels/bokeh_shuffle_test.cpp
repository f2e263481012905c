// Random bokeh settings: the ranges of the draws, and the random look's
// bokeh, which re-edits as rolled.

#include "tests/panels/bokeh_panel_test_util.h"

namespace bokeh_shuffle_test {

using namespace bokehtest;

// Seeds std::rand, so that each roll can be repeated, and checks what the random bokeh draws. The
// first test rolls both shuffles from the same 3000 seeds, checks the ranges of the settings and
// compares the first two colour channels of a roll without colours with palette entry 11. The
// second goes through the editor: it rolls whole looks, keeps the first bokeh found with its seed,
// then repeats that seed, commits the look and re-edits it. Its light buffers must stay equal at
// each stage.
TEST(BokehShuffleDraws, StayInTheirRangesAndFallBackToSwatchEleven) {
  bool sawEmptyColors = false;
  for (unsigned seed = 1; seed <= 3000; ++seed) {
    std::srand(seed);
    PXBokeh2Filter filter;
    PXBokehPanelFields fields;
    setBokehPanelStartValues(filter, fields);
    fields.shuffleParameters(filter);
    const auto s = filter.settings();
    ASSERT_GE(s.count, 15);
    ASSERT_LE(s.count, 100);
    // The limits are sizes at a base of 640, so 5 to 122 means a ratio of about 0.0078 to 0.1906.
    // The 1e-9 absorbs the rounding of the multiplication.
    const double size = s.sizeRatio * 640;
    const bool wide = s.shapeType == PXBokehShapeTypeHeart || s.shapeType == PXBokehShapeTypePentagram;
    ASSERT_GE(size, wide ? 31 - 1e-9 : 5 - 1e-9) << seed;
    ASSERT_LE(size, 122 + 1e-9);
    ASSERT_LE(s.rotation, wide ? 30 : 60) << seed;
    if (s.distributionType == PXBokehDistributionTypeUniform) { ASSERT_EQ(s.range, 0) << seed; }
    ASSERT_EQ(s.dispersion, 0) << "the random look draws no aberration";
    ASSERT_EQ(fields.countValue, s.count);
    // The flag limits the costly layout and vertex comparison to the first seed without colours.
    if (filter.getColors().empty() && !sawEmptyColors) {
      sawEmptyColors = true;
      filter.prepareLayoutForImageSize({64, 48});
      std::array<float, 4> primary{}, secondary{};
      PXBokeh2Filter::paletteColor(11, primary, secondary);
      const auto buffers = filter.lightBuffers();
      for (size_t v = 0; v < static_cast<size_t>(s.count) * PXBokeh2Filter::kVerticesPerLight; ++v) {
        ASSERT_FLOAT_EQ(buffers.primaryColorData[v * 4], primary[0]);
        ASSERT_FLOAT_EQ(buffers.primaryColorData[v * 4 + 1], primary[1]);
      }
    }
    // The panel's dice keeps to the same ranges and draws an aberration.
    std::srand(seed);
    PXBokeh2Filter dice;
    shuffleBokeh2Parameters(dice);
    const auto d = dice.settings();
    if (d.distributionType == PXBokehDistributionTypeUniform) { ASSERT_EQ(d.range, 0); }
    ASSERT_GE(d.dispersion, 0);
    ASSERT_LE(d.dispersion, 1);
  }
  EXPECT_TRUE(sawEmptyColors) << "some seed draws no colour at all";
}

TEST_F(BokehPanelsTest, RandomLookCarriesABokehInAboutSixOfElevenRollsAndItReEditsAsRolled) {
  openPhoto();
  int withBokeh = 0;
  // At six in eleven, 44 rolls give 44 * 6 / 11 = 24 bokehs on average; the bounds below allow 10
  // either way.
  const int rolls = 44;
  std::shared_ptr<PXBokeh2Filter> rolled;
  unsigned rolledSeed = 0;
  for (int roll = 0; roll < rolls; ++roll) {
    std::srand(1000 + roll);
    edits().shuffle();
    finishRenders();
    settle();
    for (const auto& step : edits().shuffleFilterArray()) {
      if (auto bokeh = std::dynamic_pointer_cast<PXBokeh2Filter>(step)) {
        ++withBokeh;
        EXPECT_TRUE(bokeh->isClone());
        EXPECT_EQ(bokeh->internalName(), "bokeh2");
        if (!rolled) {
          rolled = bokeh;
          rolledSeed = 1000 + roll;
        }
      }
    }
  }
  EXPECT_GE(withBokeh, 14);
  EXPECT_LE(withBokeh, 34);
  ASSERT_NE(rolled, nullptr);

  // Roll that look again, commit it and re-edit its bokeh.
  std::srand(rolledSeed);
  // Reseeded just before, this shuffle repeats the draws of the recorded roll, so its bokeh can be
  // compared with the one kept.
  edits().shuffle();
  finishRenders();
  edits().finishShuffle();
  settle();
  ASSERT_GE(edits().count(), 1u);
  auto step = std::dynamic_pointer_cast<PXBokeh2Filter>(edits().filterArray().back());
  ASSERT_NE(step, nullptr);
  EXPECT_TRUE(step->lightBuffers() == rolled->lightBuffers());
  auto panel = reEditLastStep<PXBokeh2PanelViewController>();
  ASSERT_NE(panel, nullptr);
  finishRenders();
  EXPECT_TRUE(panel->renderedFilterClone()->lightBuffers() == step->lightBuffers());
  EXPECT_EQ(panel->bokehFilter()->settings(), step->settings());
}

}  // namespace
