// The lens blur panel, made by its class name on the launched editor.

#include "tests/panels/effect_panel_test_util.h"

namespace lens_blur_panel_test {

using namespace effecttest;

// The panel, with the times it appeared and first rendered.
class TimedLensBlurPanel : public PXLensBlurPanelViewController {
 public:
  void viewDidAppear(bool animated) override {
    // Noted before the base class runs, so the delay measured later includes whatever the base
    // class does on appearing.
    appearedAt = dispatch::nowSeconds();
    PXLensBlurPanelViewController::viewDidAppear(animated);
  }
  void processFilter() override {
    // Only the first call is recorded; later renders leave the time alone.
    if (firstRenderAt < 0) firstRenderAt = dispatch::nowSeconds();
    PXLensBlurPanelViewController::processFilter();
  }
  // Negative means not happened yet, for both times.
  double appearedAt = -1;
  double firstRenderAt = -1;
};

class LensBlurPanelTest : public EffectPanelTest {
 protected:
  std::shared_ptr<TimedLensBlurPanel> open() {
    openPhoto();
    // The instance made by name only proves that the registry knows the class and is then dropped.
    // The panel pushed below is the timed subclass, since the registry's one records no times.
    EXPECT_NE(std::dynamic_pointer_cast<PXLensBlurPanelViewController>(
                  fnd::ClassRegistry<PXPanelViewController>::shared().make("PXLensBlurPanelViewController")),
              nullptr)
        << "made by class name";
    auto panel = std::make_shared<TimedLensBlurPanel>();
    root->pushPanel(panel);
    settle();
    return panel;
  }
};

TEST_F(LensBlurPanelTest, ByClassNameRendersAfterAQuarterSecondAndConfirmsTwoFloats) {
  auto panel = open();
  ASSERT_NE(panel, nullptr);
  // The size shows as a percentage of its value, 0.8 as 80, while brightness shows the value
  // itself with two decimals.
  EXPECT_EQ(shown(*panel->sizeSlider()), "80");
  EXPECT_EQ(shown(*panel->brightnessSlider()), "0.80");
  const double W = ui::mainScreen().size.width;
  // Both rows start at 65 and end 10 short of the right edge: 65 + W - 75 = W - 10.
  EXPECT_EQ(panel->sizeSlider()->frame(), gfx::makeRect(65, 0, W - 75, 40));
  EXPECT_EQ(panel->brightnessSlider()->frame(), gfx::makeRect(65, 50, W - 75, 40));

  // The first render waits 250 ms after the panel appeared.
  ASSERT_TRUE(panel->appearedAt >= 0);
  while (panel->renderToken() == 0 && dispatch::nowSeconds() < panel->appearedAt + 1) advanceBy(0.001);
  // The clock moves in steps of one millisecond, and the tolerance allows just over one such step.
  // The loop above gives up a second after the panel appeared, so a render that never comes fails
  // here instead of hanging.
  EXPECT_NEAR(panel->firstRenderAt - panel->appearedAt, 0.25, 0.0011);
  waitForRenders();
  ASSERT_NE(panel->image(), nullptr);
  EXPECT_EQ(panel->renderToken(), 1u);
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("lens_blur_panel", 667));

  dragSlider(*panel->sizeSlider(), -80);
  dragSlider(*panel->brightnessSlider(), -60);
  waitForRenders();
  EXPECT_LT(panel->sizeValue(), 0.8);
  EXPECT_LT(panel->brightnessValue(), 0.8);
  tap(*findItem(*panel->panelGadget()->view(), "reset"));
  waitForRenders();
  EXPECT_EQ(shown(*panel->sizeSlider()), "80");
  EXPECT_EQ(shown(*panel->brightnessSlider()), "0.80");
  EXPECT_EQ(panel->sizeValue(), 0.8);

  // Taken before the confirm, as the picture that the undo at the end must bring back byte for
  // byte.
  const auto original = testsupport::pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage());
  dragSlider(*panel->sizeSlider(), -40);
  // Read before confirming and narrowed to float, the type the container returns, so that the
  // comparison below can be exact.
  const float size = float(panel->sizeValue());
  confirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  const PXFilterParameterValueContainer& c = *edits().filterArray().back()->parameterValueContainer();
  std::vector<std::string> names = c.parameterNames();
  // Sorted so that the check doesn't depend on the order in which the container lists its names.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"brightness", "sampleRadiusFactor"}));
  EXPECT_EQ(c.valueForParameter("brightness")->type(), PXFilterParameterValueTypeFloat);
  // The slider's value is recorded as it is, without the factor of 100 used for its text.
  EXPECT_EQ(c.getFloatValueForParameter("sampleRadiusFactor"), size);
  EXPECT_EQ(c.getFloatValueForParameter("brightness"), 0.8f);
  EXPECT_NE(testsupport::pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage()), original);

  auto& bar = static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
  tap(*bar.actionBar()->controlButton());
  advanceBy(0.5);
  tap(*bar.foldingToolbarViewController()->bottomToolbarViewController()->undoButton());
  finishRenders();
  advanceBy(1.0);
  // The undo must both remove the recorded step and restore the preview, so the two are checked
  // separately.
  EXPECT_EQ(edits().count(), 0u);
  EXPECT_EQ(testsupport::pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage()), original);
}

}  // namespace
