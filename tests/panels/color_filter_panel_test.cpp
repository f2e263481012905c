// The colour look panel: its layout, the slider's hiding and last value,
// the busy flag's one follow-up render, reset, confirm, re-edit of a table
// recorded as ".lut", and what it looks like.

#include "tests/panels/look_panel_test_util.h"

namespace color_filter_panel_test {

using namespace looktest;

TEST_F(LookPanelsTest, ColourOpensOnOriginalWithTheSliderHiddenAndThePreviewUnchanged) {
  openPhoto();
  // The pixels are copied before the tool opens, so the check on the panel's own image below has a
  // reference that its render cannot have touched.
  const Bytes photo = testsupport::pixelsOf(*previewResult());
  auto panel = openTool<PXColorFilterPanelViewController>("colorFilter");
  ASSERT_NE(panel, nullptr);
  settle();
  // The layout of the pattern.
  const double W = ui::mainScreen().size.width;
  const double H = ui::mainScreen().size.height;
  // The view is 126 points high and starts 186 above the bottom edge, so 60 points stay free
  // beneath it. The slider's 40 and the bar's 86 fill it exactly.
  EXPECT_EQ(panel->view()->frame(), gfx::makeRect(0, H - 186, W, 126));
  EXPECT_EQ(panel->blendFactorSlider()->frame(), gfx::makeRect(27, 0, W - 55, 40));
  EXPECT_EQ(panel->actionBar()->frame(), gfx::makeRect(0, 40, W, 86));
  // This has to stop the test on failure, because fixed indexes up to 10 are read from the array
  // further down.
  ASSERT_EQ(panel->filterButtonArray().size(), 23u);
  EXPECT_EQ(panel->filterButtonArray()[1]->frame().width(), 66);
  EXPECT_EQ(panel->filterButtonArray()[1]->displayName(), "Brilliant");

  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "PXOriginalFilter");
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 0);
  ASSERT_NE(panel->image(), nullptr);
  // A difference of 0 is asked for: Original has to give back the photo's bytes, not something
  // close to them.
  EXPECT_EQ(maxDifference(testsupport::pixelsOf(*panel->image()), photo), 0);
  // Every item shows its look as a thumbnail; Original's is the photo's.
  for (const auto& item : panel->filterButtonArray()) ASSERT_NE(item->image(), nullptr) << item->internalName();
  EXPECT_NE(bytesOf(*panel->filterButtonArray()[10]->image()), bytesOf(*panel->filterButtonArray()[0]->image()));

  // Another look shows the slider at its last value.
  choose(*panel, "lut_warm.tex");
  settle();
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 1);
  EXPECT_EQ(panel->blendFactorSlider()->value(), 1.0);
  moveSlider(*panel->blendFactorSlider(), 0.4);
  settle();
  choose(*panel, "lut_redscale.tex");
  settle();
  // The 0.4 was set under the warm look and carries over to this one, so the strength belongs to
  // the panel and not to the chosen look.
  EXPECT_EQ(panel->blendFactorSlider()->value(), 0.4);
  EXPECT_FLOAT_EQ(floatOf(*panel->filter(), "blendFactor"), 0.4f);
  EXPECT_EQ(stringOf(*panel->filter(), "lutFilename"), "lut_redscale.tex");
  choose(*panel, "PXOriginalFilter");
  // No settle() comes before this check, so the slider must be hidden by the time choose()
  // returns.
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 0);
}

TEST_F(LookPanelsTest, ColourMovesDuringOneRenderCostOneMoreRenderTenMillisecondsLater) {
  openPhoto();
  auto panel = openTool<PXColorFilterPanelViewController>("colorFilter");
  ASSERT_NE(panel, nullptr);
  settle();
  panel->chooseItem(*panel->filterButtonArray()[11]);  // Warm
  ASSERT_TRUE(panel->isProcessing());
  // The token goes up by one for a started render, so differences from this saved value count
  // renders.
  const uint64_t token = panel->renderToken();
  // The panel is still busy with the render for Warm, so these moves start nothing themselves. The
  // last one, 0.55, is the value the follow-up must use.
  for (double v : {0.9, 0.8, 0.7, 0.6, 0.55}) moveSlider(*panel->blendFactorSlider(), v);
  EXPECT_EQ(panel->renderToken(), token);
  land();
  EXPECT_FALSE(panel->isProcessing());
  // Nine milliseconds after the landing nothing may have started. The next two bring it to eleven,
  // just past the ten of the wait.
  advanceBy(0.009);
  EXPECT_EQ(panel->renderToken(), token);
  advanceBy(0.002);
  EXPECT_EQ(panel->renderToken(), token + 1);
  land();
  // The extra time and the second land() would bring out a further render if the five moves had
  // been queued one by one.
  advanceBy(0.05);
  land();
  EXPECT_EQ(panel->renderToken(), token + 1) << "one render for all five moves";
  EXPECT_FLOAT_EQ(floatOf(*panel->filter(), "blendFactor"), 0.55f);

  // Reset marks Original at 1.0 and renders.
  panel->resetAction();
  // Reset starts its render at once, without the ten millisecond wait, as the panel is idle here.
  EXPECT_EQ(panel->renderToken(), token + 2);
  settle();
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "PXOriginalFilter");
  EXPECT_EQ(panel->blendFactorSlider()->value(), 1.0);
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 0);
  EXPECT_EQ(stringOf(*panel->filter(), "currentFilterClassName"), "PXOriginalFilter");

  // A confirm pressed while a render is owed waits for it and records the
  // newest settings.
  panel->chooseItem(*panel->filterButtonArray()[3]);
  // The render for the chosen look is still under way, so this move leaves a follow-up owed.
  // Recording at once would store the strength 1.0 left by the reset instead of 0.75.
  moveSlider(*panel->blendFactorSlider(), 0.75);
  tap(*findItem(*panel->panelGadget()->view(), "confirm"));
  EXPECT_EQ(edits().count(), 0u);
  settle();
  finishRenders();
  ASSERT_EQ(edits().count(), 1u);
  const auto& step = edits().filterArray()[0];
  EXPECT_EQ(step->internalName(), "colorFilter");
  // The step's name is the look's display name, while its internal name stays that of the tool.
  // The table's file name goes into both string parameters.
  EXPECT_EQ(step->name(), "70s");
  EXPECT_EQ(stringOf(*step, "currentFilterClassName"), "lut_70s.tex");
  EXPECT_EQ(stringOf(*step, "lutFilename"), "lut_70s.tex");
  EXPECT_FLOAT_EQ(floatOf(*step, "blendFactor"), 0.75f);
  EXPECT_NE(step->historyPreviewImage(), nullptr);
}

TEST_F(LookPanelsTest, ColourReEditFindsATableRecordedAsLutAndThumbnailsTheReEditSlot) {
  openPhoto();
  // A strong brightness step comes first so that the image before the colour step differs from the
  // plain photo. Thumbnails made from the photo would then fail the comparison below.
  auto bright = fnd::ClassRegistry<PXFilter>::shared().make("PXBrightnessFilter");
  bright->parameterValueContainer()->setFloatValue_forParameter(1.8f, "value");
  applyStep(bright);
  const Bytes afterBrightness = testsupport::pixelsOf(*previewResult());
  // The step is recorded with the ending ".lut", while the panel lists the same look as ".tex".
  // The re-edit has to match the two.
  auto recorded = PXColorFilterList::shared()->makeStep({"lut_instant.lut", "Instant", 0.35f, 0});
  ASSERT_NE(recorded, nullptr);
  applyStep(recorded);

  auto panel = reEditFromHistory<PXColorFilterPanelViewController>(2);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->currentFilterClassName(), "lut_instant.tex");
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "lut_instant.tex");
  // The slider's value must equal the recorded float exactly: 0.35f widened to double is not the
  // same number as 0.35.
  EXPECT_EQ(panel->blendFactorSlider()->value(), 0.35f);
  EXPECT_EQ(panel->blendFactorSlider()->label()->text(), "35");
  // The thumbnails were made over the re-edit slot: the image before this step.
  EXPECT_EQ(maxDifference(testsupport::pixelsOf(*previewResult()), afterBrightness), 0);
  auto slotThumb = previewResult()->clone()->generateSquareThumbnailImage(60);
  // Item 0 is Original, so its thumbnail should match one made here from the same image. One level
  // of difference is allowed.
  EXPECT_LE(maxDifference(bytesOf(*panel->filterButtonArray()[0]->image()), bytesOf(*slotThumb)), 1);

  // A recorded look the table does not hold falls back to Original.
  fnd::LogCapture log;
  auto stray = std::make_shared<PXOriginalFilter>();
  // This names a class that exists, as the brightness step above shows, but is not among this
  // panel's looks. The fallback must log one line and not fail.
  stray->parameterValueContainer()->setStringValue_forParameter("PXBrightnessFilter", "currentFilterClassName");
  panel->setReEditFilterData(stray);
  EXPECT_EQ(log.countContaining("is not one of this panel's"), 1u);
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "PXOriginalFilter");
  EXPECT_EQ(panel->currentFilterName(), "Original");
}

TEST_F(LookPanelGoldenTest, Colour) {
  openPhoto("coffee.png");
  auto panel = openTool<PXColorFilterPanelViewController>("colorFilter");
  ASSERT_NE(panel, nullptr);
  settle();
  // A look other than Original is needed to get the slider into the picture.
  choose(*panel, "lut_instant.tex");
  moveSlider(*panel->blendFactorSlider(), 0.7);
  expectGolden("color_filter_panel");
}

}  // namespace
