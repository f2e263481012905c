// The analog film panel: a chain confirmed and re-edited, the fall-back to
// Original when a chain cannot be read, and what it looks like.

#include "tests/panels/look_panel_test_util.h"

namespace analog_film_filter_panel_test {

using namespace looktest;

// Drives the analog film panel through the launched editor, from choosing a chain to the step that
// confirm records. A choice changes three things together: the marked item, the blend slider's
// visibility and the panel's image. The tests compare that image with pixels of the photo taken
// before the panel opened. The fall-back test swaps the bundle root under an open panel, and the
// last test compares a chosen chain with a golden.
TEST_F(LookPanelsTest, AnalogFilmConfirmsAChainAndReEditsIt) {
  openPhoto();
  const Bytes photo = testsupport::pixelsOf(*previewResult());
  auto panel = openTool<PXAnalogFilmFilterPanelViewController>("analogFilmFilter");
  ASSERT_NE(panel, nullptr);
  settle();
  ASSERT_EQ(panel->filterButtonArray().size(), 19u);
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 0);
  EXPECT_EQ(maxDifference(testsupport::pixelsOf(*panel->image()), photo), 0);
  choose(*panel, "12.qtf");
  settle();
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 1);
  moveSlider(*panel->blendFactorSlider(), 0.6);
  settle();
  EXPECT_GT(maxDifference(testsupport::pixelsOf(*panel->image()), photo), 20);
  tapConfirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  const auto step = edits().filterArray()[0];
  // The step's name drops the ".qtf" ending, while currentFilterClassName keeps the full file name
  // that marks the item again on re-edit.
  EXPECT_EQ(step->name(), "12");
  EXPECT_EQ(step->internalName(), "analogFilmFilter");
  EXPECT_STREQ(step->className(), "PXDIYFilter");
  EXPECT_EQ(stringOf(*step, "currentFilterClassName"), "12.qtf");
  EXPECT_FLOAT_EQ(floatOf(*step, "blendFactor"), 0.6f);

  auto again = reEditFromHistory<PXAnalogFilmFilterPanelViewController>(1);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->actionBar()->currentItem()->internalName(), "12.qtf");
  // The recorded 0.6 reads as 60, and the slider is visible at once because a chain is already
  // chosen.
  EXPECT_EQ(again->blendFactorSlider()->label()->text(), "60");
  EXPECT_EQ(again->blendFactorSlider()->alpha(), 1);
}

// A chain the bundle cannot give falls back to Original: marked, shown and
// recorded as such, with one line of the panel's.
TEST_F(LookPanelsTest, AnalogFilmFallsBackToOriginalWhenAChainCannotBeRead) {
  openPhoto();
  const Bytes photo = testsupport::pixelsOf(*previewResult());
  auto panel = openTool<PXAnalogFilmFilterPanelViewController>("analogFilmFilter");
  ASSERT_NE(panel, nullptr);
  settle();
  // The same bundle without "05.qtf".
  testsupport::TempDir partial;
  for (const auto& file : std::filesystem::directory_iterator(fnd::bundleRoot())) {
    // Links stand in for copies, so the bundle itself stays untouched.
    if (file.path().filename() != "05.qtf") std::filesystem::create_symlink(file.path(), partial.path() / file.path().filename());
  }
  // Set only after the panel has opened with its full set of buttons, so "05.qtf" can still be
  // chosen but no longer read. Being declared after partial, it is destroyed before the directory
  // is.
  ScopedEnv bundle("FOTAVIA_BUNDLE", partial.path().string());
  fnd::LogCapture log;
  choose(*panel, "05.qtf");
  settle();
  EXPECT_EQ(log.countContaining("falling back"), 1u);
  EXPECT_EQ(log.countContaining("cannot be made"), 1u);
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "PXOriginalFilter");
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 0);
  EXPECT_EQ(maxDifference(testsupport::pixelsOf(*panel->image()), photo), 0);
  tapConfirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_STREQ(edits().filterArray()[0]->className(), "PXOriginalFilter");
  EXPECT_EQ(edits().filterArray()[0]->name(), "Original");
  EXPECT_EQ(stringOf(*edits().filterArray()[0], "currentFilterClassName"), "PXOriginalFilter");
}

TEST_F(LookPanelGoldenTest, AnalogFilm) {
  openPhoto("coffee.png");
  auto panel = openTool<PXAnalogFilmFilterPanelViewController>("analogFilmFilter");
  ASSERT_NE(panel, nullptr);
  settle();
  choose(*panel, "03.qtf");
  expectGolden("analog_film_filter_panel");
}

}  // namespace
