// The legacy frame panel, opened to re-edit "frame" steps: rendering on
// lift, a frame it does not list, what it looks like, and a walk through
// a re-edit.

#include "tests/panels/frame_panel_test_util.h"

namespace frame_panel_test {

using namespace frametest;

// Re-edits a saved film step, then checks the slider's render rule and that confirming "none"
// leaves the saved step alone.
TEST_F(FramePanelsTest, LegacyFilmReEditsAndRendersOnLiftOnly) {
  openPhoto();
  auto step = std::make_shared<PXFrameFilter>();
  step->setInternalName("frame");
  step->setName("Film");
  step->parameterValueContainer()->setStringValue_forParameter("film", PXFrameFilter::kFrameInternalName);
  // The step holds both the frame's name and the selector for drawing it. The panel finds its item
  // by the name.
  step->parameterValueContainer()->setStringValue_forParameter("filmFrame:alpha:", PXFrameFilter::kSelectorName);
  step->parameterValueContainer()->setFloatValue_forParameter(0.3f, PXFrameFilter::kBlendFactor);
  auto panel = reEditFromHistory<PXFramePanelViewController>(step);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "film");
  EXPECT_EQ(panel->actionBar()->currentItem()->displayName(), "Film");
  EXPECT_DOUBLE_EQ(panel->blendFactorSlider()->value(), 0.3f);
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 1);
  EXPECT_EQ(panel->renderCount(), 1) << "rendered once it appeared";
  ASSERT_NE(panel->image(), nullptr);

  // Moving the thumb renders nothing; lifting the finger renders under the
  // busy indicator.
  panel->blendFactorSlider()->setValue(0.9);
  // Both events of a dragging thumb are sent at once, and neither may start a render.
  panel->blendFactorSlider()->sendActionsForControlEvents(ui::ControlEvent::ValueChanged |
                                                          ui::ControlEvent::TouchDragInside);
  EXPECT_EQ(panel->renderCount(), 1);
  panel->blendFactorSlider()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  // The count goes up when a render starts, not when it ends, so it is already 2 while the
  // indicator still shows.
  EXPECT_EQ(panel->renderCount(), 2);
  EXPECT_TRUE(ActivityIndicator::isCurrentIndicatorShowing());
  finishRenders();
  EXPECT_FLOAT_EQ(floatOf(*panel->filter(), PXFrameFilter::kBlendFactor), 0.9f);

  // "None" confirmed: the stack stays as it was.
  panel->chooseItem(*findItem(*panel->actionBar(), "none"));
  EXPECT_EQ(panel->currentRow(), 0);
  // The slider is kept and only made transparent, unlike the newer panel, which removes its
  // slider.
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 0);
  tapGadget(*panel, "confirm");
  advanceBy(0.5);
  settle();
  ASSERT_EQ(edits().count(), 1u);
  // The very same step object must still be in the history, and the re-edit must have ended. The
  // newer panel records a step for "no frame" instead.
  EXPECT_EQ(edits().getUndoFilterAtIndex(0), step);
  EXPECT_FALSE(edits().isReEditingFilter());
}

// A frame name missing from the bar selects row 0, "none", and renders nothing. Confirming then
// keeps the saved step, so a frame this panel does not know is not lost.
TEST_F(FramePanelsTest, LegacyUnknownFrameShowsNone) {
  openPhoto();
  auto step = std::make_shared<PXFrameFilter>();
  step->setInternalName("frame");
  step->parameterValueContainer()->setStringValue_forParameter("polaroid", PXFrameFilter::kFrameInternalName);
  auto panel = reEditFromHistory<PXFramePanelViewController>(step);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->currentRow(), 0);
  EXPECT_EQ(panel->renderCount(), 0);
  tapGadget(*panel, "confirm");
  advanceBy(0.5);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_EQ(edits().getUndoFilterAtIndex(0), step);
}

// Swaps the frame of a saved step, confirms it and undoes it, comparing pixels at each stage.
TEST_F(FramePanelsTest, WalkLegacyReEditWhiteInkConfirmUndo) {
  openPhoto();
  const auto photo = testsupport::pixelsOf(*previewResult());
  auto step = std::make_shared<PXFrameFilter>();
  step->setInternalName("frame");
  step->setName("Film");
  step->parameterValueContainer()->setStringValue_forParameter("film", PXFrameFilter::kFrameInternalName);
  step->parameterValueContainer()->setStringValue_forParameter("filmFrame:alpha:", PXFrameFilter::kSelectorName);
  step->parameterValueContainer()->setFloatValue_forParameter(0.8f, PXFrameFilter::kBlendFactor);
  auto panel = reEditFromHistory<PXFramePanelViewController>(step);
  ASSERT_NE(panel, nullptr);
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("frame_panel_film"));
  // The film rendering is the baseline that shows the next choice really changed the picture.
  const auto film = testsupport::pixelsOf(*panel->image());

  tapItem(*panel->actionBar(), "whiteink");
  finishRenders();
  settle();
  ASSERT_NE(panel->image(), nullptr);
  EXPECT_NE(testsupport::pixelsOf(*panel->image()), film);
  const auto shown = panel->image();
  tapGadget(*panel, "confirm");
  advanceBy(0.5);
  finishRenders();
  settle();
  ASSERT_EQ(edits().count(), 1u) << "replaced in place";
  auto confirmed = edits().getUndoFilterAtIndex(0);
  EXPECT_EQ(stringOf(*confirmed, PXFrameFilter::kFrameInternalName), "whiteink");
  // Choosing an item must update name, selector and display name together. A stale selector would
  // leave the step naming one frame and drawing another.
  EXPECT_EQ(stringOf(*confirmed, PXFrameFilter::kSelectorName), "whiteInkFrame:alpha:");
  EXPECT_EQ(confirmed->name(), "White Ink");
  EXPECT_FALSE(edits().isReEditingFilter());

  // The history sheet closed, then undo from the menu.
  for (const auto& child : root->childViewControllers()) {
    // The re-edit began in the history sheet, which is still among the root's children and has to
    // be closed before the menu is used.
    if (auto sheet = std::dynamic_pointer_cast<PXHistoryViewController>(child)) tap(*sheet->closeButton());
  }
  advanceBy(1.0);
  tap(*bar().actionBar()->controlButton());
  advanceBy(0.5);
  tap(*bar().foldingToolbarViewController()->bottomToolbarViewController()->undoButton());
  ASSERT_TRUE(dispatch::runUntil([] { return !ActivityIndicator::isCurrentIndicatorShowing(); }, 60));
  advanceBy(1.0);
  // The replacement took the old step's place, so one undo empties the history and brings back the
  // bare photo, not the film frame.
  EXPECT_EQ(edits().count(), 0u);
  EXPECT_EQ(testsupport::pixelsOf(*previewResult()), photo);
}

}  // namespace
