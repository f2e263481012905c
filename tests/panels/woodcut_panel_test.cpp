// The woodcut panel on the launched editor: its fixed settings and defaults.

#include "tests/panels/art_panel_test_util.h"

#include <cstdlib>

#include "engine/texture.h"
#include "platform/dispatch/queue.h"
#include "tests/support/hang_bound.h"

namespace woodcut_panel_test {

using namespace arttest;

TEST_F(ArtPanelsTest, FixedCutAndDetailAndItsGreenDefault) {
  openPhoto();
  auto panel = openAndRender<PXWoodcutPanelViewController>("woodcut");
  ASSERT_NE(panel, nullptr);
  const auto expectFixedAndDefaults = [](const PXFilterParameterValueContainer& c, const char* style) {
    EXPECT_FLOAT_EQ(floatOf(c, "cutSize"), 0.009375f);
    EXPECT_FLOAT_EQ(floatOf(c, "detail"), 4.5f);
    EXPECT_FLOAT_EQ(floatOf(c, "brightness"), 1.5f);
    EXPECT_FLOAT_EQ(floatOf(c, "contrast"), 1.0f);
    EXPECT_FLOAT_EQ(floatOf(c, "saturation"), 1.0f);
    EXPECT_EQ(stringOf(c, "style"), style);
  };
  expectFixedAndDefaults(rendered(*panel), "lut_hatching_green_black.tex");
  EXPECT_EQ(shown(*panel->sliders()[0]), "25");
  EXPECT_EQ(panel->colorChoosableItemGroup()->getChoosedItemTagByIndex(0), 5);

  tapColor(*panel->colorChoosableItemGroup(), 1);
  letGo(*panel->sliders()[2], 1.6);
  settle();
  EXPECT_EQ(stringOf(rendered(*panel), "style"), "lut_hatching_purple_brown.tex");
  // Colour and saturation recolour the line cut of the first render.
  EXPECT_EQ(panel->renderCutBuildCount(), 1);
  advanceBy(0.5);
  tapGadget(*panel, "reset");
  advanceBy(0.15);
  settle();
  EXPECT_EQ(panel->colorChoosableItemGroup()->getChoosedItemTagByIndex(0), 5);
  expectFixedAndDefaults(rendered(*panel), "lut_hatching_green_black.tex");
  EXPECT_EQ(panel->renderCutBuildCount(), 1);
  letGo(*panel->sliders()[0], 2.0);
  settle();
  EXPECT_EQ(panel->renderCutBuildCount(), 2);
  tapGadget(*panel, "cancel");
  advanceBy(0.5);

  // Re-edit: "lut_original.tex" is the black disc; confirm writes the fixed
  // values whatever the step held.
  auto fresh = std::make_shared<PXWoodcutPanelViewController>();
  fresh->view();
  auto step = std::make_shared<PXWoodcutFilter>();
  auto& c = *step->parameterValueContainer();
  c.setFloatValue_forParameter(0.02f, "cutSize");
  c.setFloatValue_forParameter(3.0f, "detail");
  c.setFloatValue_forParameter(2.0f, "brightness");
  c.setFloatValue_forParameter(0.5f, "contrast");
  c.setFloatValue_forParameter(1.5f, "saturation");
  c.setStringValue_forParameter("lut_original.tex", "style");
  fresh->setReEditFilterData(step);
  EXPECT_EQ(fresh->colorChoosableItemGroup()->getChoosedItemTagByIndex(0), 0);
  const auto written = fresh->settingsFromFields();
  EXPECT_FLOAT_EQ(floatOf(*written, "cutSize"), 0.009375f);
  EXPECT_FLOAT_EQ(floatOf(*written, "detail"), 4.5f);
  EXPECT_FLOAT_EQ(floatOf(*written, "brightness"), 2.0f);
  EXPECT_EQ(stringOf(*written, "style"), "lut_original.tex");
  auto other = std::make_shared<PXWoodcutPanelViewController>();
  other->view();
  c.setStringValue_forParameter("lut_unknown.tex", "style");
  other->setReEditFilterData(step);
  EXPECT_EQ(other->currentLookupTexIndex(), 5);
}

// The program ends with the panel open, after its render (its render
// filter keeps the cut it drew, on the render context). What the panel holds
// goes as the application ends, while the queues still run: on the render
// queue, not on the main thread once they have ended (in a process of its
// own: it ends the program's queues).
TEST_F(ArtPanelsTest, TheProgramsEndWithThePanelOpenLetsGoOfItsGLObjectsOnTheRenderQueue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto end = [this] {
    openPhoto();
    std::weak_ptr<PXWoodcutPanelViewController> panel = openAndRender<PXWoodcutPanelViewController>("woodcut");
    if (panel.expired()) return 1;
    const uint64_t before = PXTexture::counters().releasedAwayFromTheirContext;
    app_->terminate();  // the application ends, as main ends it
    {
      const testsupport::HangBound bound(30, 3);
      dispatch::finishQueues();
    }
    // What main's return lets go of.
    PXShellControllers::shared().setRootViewController(nullptr);
    setApplicationWindow(nullptr);
    window.reset();
    root.reset();
    if (!panel.expired()) return 4;
    return PXTexture::counters().releasedAwayFromTheirContext == before ? 0 : 2;
  };
  EXPECT_EXIT(std::_Exit(end()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
