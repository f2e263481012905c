// The legacy monochrome panel, reached by re-editing a step from the
// history: re-edit by class name, reset, confirm, what it looks like, and a
// walk through it.

#include "tests/panels/look_panel_test_util.h"

namespace monochrome_filter_panel_test {

using namespace looktest;

TEST_F(LookPanelsTest, LegacyMonochromeReEditsByClassNameAndResetConfirmsOriginal) {
  openPhoto();
  // The untouched pixels serve twice: the sepia must differ from them, and the picture after the
  // reset and confirm must match them exactly.
  const Bytes photo = testsupport::pixelsOf(*previewResult());
  auto sepia = PXMonochromeFilterList::shared()->makeStep({"PXSepia3Filter", "Sepia3", 0.4f, 0});
  applyStep(sepia);
  auto panel = reEditFromHistory<PXMonochromeFilterPanelViewController>(1);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "PXSepia3Filter");
  EXPECT_EQ(panel->currentFilterName(), "Sepia3");
  EXPECT_EQ(panel->blendFactorSlider()->label()->text(), "40");
  ASSERT_NE(panel->image(), nullptr);
  EXPECT_GT(maxDifference(testsupport::pixelsOf(*panel->image()), photo), 10) << "the look is rendered";

  const uint64_t token = panel->renderToken();
  // The token moves on by one although nothing is rendered, so a result still carrying the older
  // token no longer counts as current.
  panel->resetAction();
  EXPECT_FALSE(panel->isProcessing()) << "reset renders nothing";
  EXPECT_EQ(panel->renderToken(), token + 1) << "a render in flight lands unseen";
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "PXOriginalFilter");
  // The strength slider is hidden on the original, which has nothing to blend.
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 0);
  tapConfirm(*panel);
  // The count stays at one because the confirm puts "Original" in the place of the re-edited sepia
  // step and does not append to it.
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_EQ(edits().filterArray()[0]->name(), "Original");
  EXPECT_STREQ(edits().filterArray()[0]->className(), "PXOriginalFilter");
  EXPECT_EQ(edits().filterArray()[0]->internalName(), "monochromeFilter");
  // The picture has to be worked out again without the sepia, so the renders are finished before
  // it is compared with the photo.
  finishRenders();
  settle();
  EXPECT_EQ(maxDifference(testsupport::pixelsOf(*previewResult()), photo), 0);
}

TEST_F(LookPanelGoldenTest, LegacyMonochrome) {
  openPhoto("coffee.png");
  applyStep(PXMonochromeFilterList::shared()->makeStep({"PXSepia3Filter", "Sepia3", 0.8f, 0}));
  auto panel = reEditFromHistory<PXMonochromeFilterPanelViewController>(1);
  ASSERT_NE(panel, nullptr);
  expectGolden("monochrome_filter_panel");
}

// The re-edit-only panels by the history's tap: change, confirm, undo.
TEST_F(LookPanelsTest, HeadlessWalkThroughTheLegacyMonochromeReEdit) {
  openPhoto();
  const Bytes photo = testsupport::pixelsOf(*previewResult());
  // The starting step is at full strength and of another look, so the name, the strength and the
  // picture can each be seen to change with the confirm.
  applyStep(PXMonochromeFilterList::shared()->makeStep({"PXBW2Filter", "BW2", 1.0f, 0}));
  const Bytes bw2 = testsupport::pixelsOf(*previewResult());
  auto panel = reEditFromHistory<PXMonochromeFilterPanelViewController>(1);
  ASSERT_NE(panel, nullptr);
  choose(*panel, "PXSepia5Filter");
  moveSlider(*panel->blendFactorSlider(), 0.5);
  // The last render has to land first, so that confirm records Sepia5 at 0.5 with its picture.
  settle();
  tapConfirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_EQ(edits().filterArray()[0]->name(), "Sepia5");
  EXPECT_FLOAT_EQ(floatOf(*edits().filterArray()[0], "blendFactor"), 0.5f);
  EXPECT_GT(maxDifference(testsupport::pixelsOf(*previewResult()), bw2), 5);
  sheet_->hide();
  advanceBy(0.5);
  tapUndo();
  // One undo empties the stack: the re-edit took the place of the BW2 step, so there is no BW2
  // left to fall back to.
  EXPECT_EQ(edits().count(), 0u);
  // A difference of 1 per channel value is allowed here, whereas the reset test above asks for an
  // exact match.
  EXPECT_LE(maxDifference(testsupport::pixelsOf(*previewResult()), photo), 1);
}

}  // namespace
