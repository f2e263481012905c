// The cartoon panel on the launched editor: a re-edited step.

#include "tests/panels/art_panel_test_util.h"

namespace cartoon_panel_test {

using namespace arttest;

// Re-edits a cartoon step and follows its recorded values to the sliders, into the delayed first
// render and back into the history on confirm. A second panel, used without the editor, is then
// given an incomplete record.
TEST_F(ArtPanelsTest, ReEditShowsTheRecordedValuesAndConfirmReplacesTheStep) {
  openPhoto();
  auto step = std::make_shared<PXCartoonFilter>();
  auto& c = *step->parameterValueContainer();
  c.setFloatValue_forParameter(0.8f, "outlineWidth");
  c.setFloatValue_forParameter(4.0f, "outlineBlackness");
  c.setFloatValue_forParameter(0.5f, "outlineDetail");
  c.setFloatValue_forParameter(6.0f, "backgroundQuantization");
  c.setFloatValue_forParameter(2.0f, "backgroundDetail");
  auto panel = reEditFromHistory<PXCartoonPanelViewController>(step);
  ASSERT_NE(panel, nullptr);
  // The label is not the raw value: 0.8 shows as 51, and 4.0 on the next slider as 100.
  EXPECT_EQ(shown(*panel->sliders()[0]), "51");
  EXPECT_EQ(shown(*panel->sliders()[1]), "100");
  EXPECT_EQ(panel->renderCount(), 0);
  // Opening a re-edit only schedules the render: the count is 0 until the clock moves, and 0.3
  // seconds later exactly one has run.
  advanceBy(0.3);
  settle();
  EXPECT_EQ(panel->renderCount(), 1);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "outlineWidth"), 0.8f);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "backgroundQuantization"), 6.0f);
  // The fifth slider carries "backgroundDetail". Only this value changes, so the confirmed step
  // must hold 1.25 here and still 0.8 for "outlineWidth".
  letGo(*panel->sliders()[4], 1.25);
  settle();
  advanceBy(0.5);
  tapGadget(*panel, "confirm");
  settle();
  finishRenders();
  ASSERT_EQ(edits().count(), 1u) << "replaced, not appended";
  // The slot holds a new filter object; the recorded step is not edited in place.
  EXPECT_NE(edits().getUndoFilterAtIndex(0), step);
  EXPECT_FLOAT_EQ(floatOf(*edits().getUndoFilterAtIndex(0)->parameterValueContainer(), "backgroundDetail"), 1.25f);
  EXPECT_FLOAT_EQ(floatOf(*edits().getUndoFilterAtIndex(0)->parameterValueContainer(), "outlineWidth"), 0.8f);

  // A record without "outlineWidth" reads it as 0.
  auto fresh = std::make_shared<PXCartoonPanelViewController>();
  fresh->view();
  auto partial = std::make_shared<PXCartoonFilter>();
  partial->parameterValueContainer()->setFloatValue_forParameter(2.0f, "outlineBlackness");
  // The capture must exist before the record is handed over, since the missing name is logged
  // while the panel reads it.
  fnd::LogCapture log;
  fresh->setReEditFilterData(partial);
  EXPECT_DOUBLE_EQ(fresh->sliders()[0]->value(), 0.0);
  EXPECT_FLOAT_EQ(floatOf(*fresh->settingsFromFields(), "outlineWidth"), 0.0f);
  EXPECT_FLOAT_EQ(floatOf(*fresh->settingsFromFields(), "outlineBlackness"), 2.0f);
  EXPECT_GE(log.countContaining("outlineWidth"), 1u);
}

}  // namespace
