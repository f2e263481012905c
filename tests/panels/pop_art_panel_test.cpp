// The pop-art panel on the launched editor: thumbnails, exclusive sliders,
// styles and the bases it keeps.

#include "tests/panels/art_panel_test_util.h"

namespace pop_art_panel_test {

using namespace arttest;

// ---- Pop art

TEST_F(ArtPanelsTest, PopArtThumbnailsExclusiveSlidersStylesAndKeptBases) {
  openPhoto();
  auto panel = openFromArtMenu<PXPopArtPanelViewController>("popArt");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->thumbnailPassCount(), 1) << "the six thumbnails at once";
  ASSERT_EQ(panel->styleItems().size(), 6u);
  for (const auto& item : panel->styleItems()) {
    ASSERT_NE(item->image(), nullptr) << item->internalName();
    EXPECT_EQ(item->image()->pixelWidth(), 120) << item->internalName();
  }
  EXPECT_EQ(panel->styleBar()->currentItem()->internalName(), "popart_hot");
  // Items and the style index count in entries of the flat style list.
  for (size_t i = 0; i < panel->styleItems().size(); ++i) EXPECT_EQ(panel->styleItems()[i]->tag(), int(i) * 3) << i;
  EXPECT_EQ(panel->currentStyleIndex(), 0);
  advanceBy(0.3);
  settle();
  ASSERT_EQ(panel->renderCount(), 1);
  {
    const auto& c = rendered(*panel);
    EXPECT_FLOAT_EQ(floatOf(c, "saturation"), 1.0f);
    EXPECT_FLOAT_EQ(floatOf(c, "originalColor"), 1.0f);
    EXPECT_FLOAT_EQ(floatOf(c, "colorShift"), 0.0f);
    EXPECT_EQ(stringOf(c, "style"), "lut_hatching_brown.tex");
  }

  // Original Color and Color Shift zero each other; each release redraws the
  // thumbnails and renders.
  PXSlider& original = *panel->sliders()[0];
  PXSlider& shift = *panel->sliders()[1];
  letGo(shift, 2.0);
  settle();
  letGo(original, 0.4);
  settle();
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "originalColor"), 0.6f);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "colorShift"), 0.0f);
  EXPECT_DOUBLE_EQ(shift.value(), 0.0);
  letGo(shift, -1.0);
  settle();
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "originalColor"), 1.0f);
  EXPECT_FLOAT_EQ(floatOf(rendered(*panel), "colorShift"), -1.0f);
  EXPECT_DOUBLE_EQ(original.value(), 0.0);
  EXPECT_EQ(panel->thumbnailPassCount(), 4);
  EXPECT_EQ(panel->renderCount(), 4);

  // The marked style does nothing; another renders once, thumbnails kept.
  advanceBy(0.5);
  tap(*panel->styleItems()[0]);
  advanceBy(0.2);
  settle();
  EXPECT_EQ(panel->renderCount(), 4);
  tap(*panel->styleItems()[2]);
  advanceBy(0.2);
  settle();
  EXPECT_EQ(panel->renderCount(), 5);
  EXPECT_EQ(panel->thumbnailPassCount(), 4);
  EXPECT_EQ(stringOf(rendered(*panel), "style"), "lut_hatching_green.tex");
  EXPECT_EQ(panel->currentStyleIndex(), 6);

  // Each kept filter built its base once for all these passes.
  EXPECT_EQ(panel->thumbnailBaseBuildCount(), 1);
  EXPECT_EQ(panel->renderBaseBuildCount(), 1);

  // Reset: Hot, sliders back, thumbnails redrawn, one render.
  advanceBy(0.5);
  tapGadget(*panel, "reset");
  advanceBy(0.15);
  settle();
  EXPECT_EQ(panel->renderCount(), 6);
  EXPECT_EQ(panel->thumbnailPassCount(), 5);
  EXPECT_EQ(panel->styleBar()->currentItem()->internalName(), "popart_hot");
  EXPECT_DOUBLE_EQ(shift.value(), 0.0);
  EXPECT_EQ(stringOf(rendered(*panel), "style"), "lut_hatching_brown.tex");

  // Confirm records a fresh filter, not the kept one.
  advanceBy(0.5);
  tapGadget(*panel, "confirm");
  settle();
  ASSERT_EQ(edits().count(), 1u);
  auto step = std::dynamic_pointer_cast<PXPopArtFilter>(edits().getUndoFilterAtIndex(0));
  ASSERT_NE(step, nullptr);
  EXPECT_FALSE(step->hasCachedBase());

  // Re-edit: Original Color shows 1 - the recorded value, the style marked.
  auto fresh = std::make_shared<PXPopArtPanelViewController>();
  fresh->view();
  auto recorded = std::make_shared<PXPopArtFilter>();
  auto& c = *recorded->parameterValueContainer();
  c.setFloatValue_forParameter(0.25f, "originalColor");
  c.setFloatValue_forParameter(0.0f, "colorShift");
  c.setFloatValue_forParameter(1.0f, "saturation");
  c.setStringValue_forParameter("lut_hatching_green.tex", "style");
  fresh->setReEditFilterData(recorded);
  EXPECT_EQ(shown(*fresh->sliders()[0]), "75");
  EXPECT_EQ(fresh->styleBar()->currentItem()->internalName(), "popart_green");
  EXPECT_EQ(fresh->styleBar()->currentItem()->displayName(), "Green");
  EXPECT_EQ(fresh->currentStyleIndex(), 6);
  EXPECT_EQ(stringOf(*fresh->settingsFromFields(), "style"), "lut_hatching_green.tex");
  c.setStringValue_forParameter("lut_hatching_purple_brown.tex", "style");
  fresh->setReEditFilterData(recorded);
  EXPECT_EQ(fresh->currentStyleIndex(), 15);
  EXPECT_EQ(stringOf(*fresh->settingsFromFields(), "style"), "lut_hatching_purple_brown.tex");
}

}  // namespace
