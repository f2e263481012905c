// The shadows/highlights panel in both modes, driven as a user does on the
// launched editor.

#include "tests/panels/tone_panel_test_util.h"

namespace shadows_highlights_panel_test {

using namespace tonetest;

TEST_F(ShadowsHighlightsTest, OpensSimpleWithOneRenderOfTheDefaults) {
  auto panel = open();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->image(), nullptr);
  EXPECT_EQ(onScreen(), panel->image());
  // The second argument names the settings that may differ from their defaults; an empty list
  // means none may.
  expectDefaultsBut(rendered(*panel), {});
  EXPECT_EQ(rendered(*panel).getIntValueForParameter("isSimpleUIMode"), 1);
  EXPECT_TRUE(panel->isSimpleUIMode());
  // The button shows the mode a tap would lead to, not the present one: the advanced picture in
  // simple mode and the simple one in advanced mode.
  EXPECT_EQ(panel->uiModeButton()->image(), ui::imageNamed("ui_advance"));
  EXPECT_EQ(panel->view()->frame().height(), 255);
  // The simple controls take the bottom 100 points of the 255-point panel, 155 + 100 = 255.
  EXPECT_EQ(panel->simpleModeView()->frame(), gfx::makeRect(0, 155, 375, 100));
  EXPECT_EQ(panel->simpleModeShadowsSlider()->frame(), gfx::makeRect(65, 0, 300, 40));
  EXPECT_EQ(panel->simpleModeShadowsSlider()->value(), 0.5);
  EXPECT_EQ(panel->simpleModeHighlightsSlider()->value(), 0);
  // The thumb at 0 covers nothing of "Highlights": each name is whole and
  // ends before its slider.
  for (const auto& view : panel->simpleModeView()->subviews()) {
    // The view holds sliders as well as labels; the cast gives null for what is not a label, and
    // those are skipped.
    const auto label = std::dynamic_pointer_cast<ui::Label>(view);
    if (!label) continue;
    EXPECT_EQ(label->shownLines(), std::vector<std::string>{label->text()});
    EXPECT_LE(label->frame().maxX(), panel->simpleModeHighlightsSlider()->frame().minX()) << label->text();
  }
  EXPECT_EQ(panel->advanceModeView(), nullptr) << "made on first need";
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("shadows_highlights_simple"));
}

TEST_F(ShadowsHighlightsTest, SimpleModeMovesOnlyTheAmountsAndEverySwitchResets) {
  auto panel = open();
  ASSERT_NE(panel, nullptr);
  dragSlider(*panel->simpleModeShadowsSlider(), 60);
  dragSlider(*panel->simpleModeHighlightsSlider(), 90);
  settle();
  finishRenders();
  const auto& c = rendered(*panel);
  EXPECT_GT(c.getFloatValueForParameter("shadowsAmount"), 0.5f);
  EXPECT_GT(c.getFloatValueForParameter("highlightsAmount"), 0);
  // The two sliders may change only their own amounts; the tone widths, radii and boundaries the
  // simple mode does not show have to stay at their defaults.
  expectDefaultsBut(c, {"shadowsAmount", "highlightsAmount"});

  // To advanced: every setting and both simple sliders back, and a render.
  const auto before = panel->image();
  tapMode(*panel);
  EXPECT_FALSE(panel->isSimpleUIMode());
  EXPECT_EQ(panel->uiModeButton()->image(), ui::imageNamed("ui_simple"));
  ASSERT_NE(panel->advanceModeBar(), nullptr);
  // The bar is at the bottom of the same 255-point panel, 195 + 60, so the panel does not change
  // height with the mode.
  EXPECT_EQ(panel->advanceModeBar()->frame(), gfx::makeRect(0, 195, 375, 60));
  EXPECT_EQ(panel->advanceModeView()->alpha(), 1);
  EXPECT_EQ(panel->simpleModeView()->alpha(), 0);
  EXPECT_EQ(panel->simpleModeShadowsSlider()->value(), 0.5);
  EXPECT_EQ(panel->simpleModeHighlightsSlider()->value(), 0);
  ASSERT_NE(panel->image(), nullptr);
  EXPECT_NE(panel->image(), before) << "rendered again";
  expectDefaultsBut(rendered(*panel), {});
  EXPECT_EQ(rendered(*panel).getIntValueForParameter("isSimpleUIMode"), 0);

  // And back.
  tapItem(*findItem(*panel->advanceModeBar(), "midtones"));
  ASSERT_NE(panel->popups()->currentPopupPanel(), nullptr);
  move(*slidersIn(*panel->popups()->currentPopupPanel())[0], 0.4);
  settle();
  finishRenders();
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("midtonesContrast"), 0.4f);
  tapMode(*panel);
  EXPECT_TRUE(panel->isSimpleUIMode());
  EXPECT_EQ(panel->popups()->currentPopupPanel(), nullptr) << "the callout leaves with its mode";
  EXPECT_EQ(panel->uiModeButton()->image(), ui::imageNamed("ui_advance"));
  expectDefaultsBut(rendered(*panel), {});
}

TEST_F(ShadowsHighlightsTest, CalloutsHaveTheirHeightsAndAdvancedStepsReEditInAdvancedMode) {
  auto panel = open();
  ASSERT_NE(panel, nullptr);
  tapMode(*panel);
  auto bar = panel->advanceModeBar();
  ASSERT_NE(bar, nullptr);
  // Four items share 375 points: 93.75 each, cut to whole points as 93.
  EXPECT_EQ(findItem(*bar, "shadows")->frame().width(), 93);
  struct Callout {
    const char* item;
    double height;
    size_t sliders;
    int firstTag;
  };
  // Tags count three to a tone: shadows start at 0, midtones at 3 and highlights at 6. Midtones
  // has one slider and still takes up a block of three. The range callout has a two-thumb control
  // instead, which slidersIn does not list, hence 0.
  for (const Callout& c : {Callout{"shadows", 190, 3, 0}, Callout{"midtones", 90, 1, 3},
                           Callout{"highlights", 190, 3, 6}, Callout{"shadowshighlightsrange", 100, 0, 0}}) {
    tapItem(*findItem(*bar, c.item));
    advanceBy(0.11);
    auto popup = panel->popups()->currentPopupPanel();
    ASSERT_NE(popup, nullptr) << c.item;
    EXPECT_EQ(popup->frame().size, (gfx::Size{375, c.height})) << c.item;
    auto sliders = slidersIn(*popup);
    ASSERT_EQ(sliders.size(), c.sliders) << c.item;
    // The range callout gives an empty list, which has no first slider to ask for a tag.
    if (!sliders.empty()) { EXPECT_EQ(sliders[0]->tag(), c.firstTag) << c.item; }
  }
  // The range callout is open: its thumbs go in over 255.
  auto range = all<PXTwoThumbSlider>(*panel->popups()->currentPopupPanel());
  ASSERT_EQ(range.size(), 1u);
  // The thumbs work on a 0 to 255 scale while the filter stores fractions, so 85 here is a
  // boundary of one third.
  EXPECT_EQ(range[0]->thumb1Value(), 85);
  EXPECT_EQ(range[0]->thumbMinimumInterval(), 60);
  // Tells the panel of the new value without moving the thumb: 204 / 255 = 0.8 reaches the filter.
  // The thumb itself is set a few lines down, so that the golden picture matches the stored value.
  panel->thumb2ValueChanged(204);
  settle();
  finishRenders();
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("highlightsLowerBoundary"), 0.8f);
  range[0]->setThumb2Value(204);
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("shadows_highlights_advanced_range"));

  // Radius 5 is stored over 640; a radius of 20 goes through confirm and
  // comes back on re-edit.
  tapItem(*findItem(*bar, "highlights"));
  advanceBy(0.11);
  auto sliders = slidersIn(*panel->popups()->currentPopupPanel());
  ASSERT_EQ(sliders.size(), 3u);
  EXPECT_EQ(sliders[2]->value(), 5);
  // The radius is stored as a share of the width: 5 / 640 = 0.0078125 and, below, 20 / 640 =
  // 0.03125. Both are exact in binary, so plain equality works.
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("highlightsRadiusToWidth"), 5.0f / 640);
  move(*sliders[2], 20);
  move(*sliders[0], 0.3);
  settle();
  finishRenders();
  confirm(*panel);
  // Confirm was tapped with the highlights callout still open; it must not stay floating over the
  // editor.
  EXPECT_EQ(window->floatView(), nullptr);
  ASSERT_EQ(edits().count(), 1u);
  const auto& step = *edits().getUndoFilterAtIndex(0)->parameterValueContainer();
  EXPECT_EQ(step.getIntValueForParameter("isSimpleUIMode"), 0);
  EXPECT_EQ(step.getFloatValueForParameter("highlightsRadiusToWidth"), 20.0f / 640);
  EXPECT_EQ(step.getFloatValueForParameter("highlightsAmount"), 0.3f);
  EXPECT_EQ(step.getFloatValueForParameter("highlightsLowerBoundary"), 0.8f);

  auto again = reEditLastStep<PXShadowsHighlightsPanelViewController>();
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->isSimpleUIMode());
  EXPECT_EQ(again->uiModeButton()->image(), ui::imageNamed("ui_simple"));
  ASSERT_NE(again->advanceModeBar(), nullptr);
  // Row 2 is highlights and column 2 its radius. The value was divided for storing and multiplied
  // back, so a small tolerance replaces equality here and for the boundary.
  EXPECT_NEAR(again->tonesSlidersValue()[2][2], 20, 1e-4);
  EXPECT_NEAR(again->highlightsLowerBoundary(), 204, 1e-4);
  tapItem(*findItem(*again->advanceModeBar(), "highlights"));
  ASSERT_NE(again->popups()->currentPopupPanel(), nullptr);
  auto reEdited = slidersIn(*again->popups()->currentPopupPanel());
  EXPECT_NEAR(reEdited[2]->value(), 20, 1e-4);
  EXPECT_EQ(static_cast<float>(reEdited[0]->value()), 0.3f);
}

TEST_F(ShadowsHighlightsTest, HeadlessWalkInSimpleMode) {
  auto panel = open();
  ASSERT_NE(panel, nullptr);
  dragSlider(*panel->simpleModeHighlightsSlider(), 70);
  settle();
  finishRenders();
  // Narrowed to float as the filter stores it, so the slider's double can be compared exactly with
  // the step and with the re-edited slider.
  const float amount = static_cast<float>(panel->simpleModeHighlightsSlider()->value());
  EXPECT_GT(amount, 0);
  confirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  const auto& step = *edits().getUndoFilterAtIndex(0)->parameterValueContainer();
  // The mode is saved as a setting of the step, and the re-edit below has to open in it, even
  // though the amounts alone would fit either mode.
  EXPECT_EQ(step.getIntValueForParameter("isSimpleUIMode"), 1);
  EXPECT_EQ(step.getFloatValueForParameter("highlightsAmount"), amount);

  auto again = reEditLastStep<PXShadowsHighlightsPanelViewController>();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->isSimpleUIMode());
  EXPECT_EQ(again->uiModeButton()->image(), ui::imageNamed("ui_advance"));
  EXPECT_EQ(static_cast<float>(again->simpleModeHighlightsSlider()->value()), amount);
  // The slider that was not touched comes back at its default of 0.5, not at 0.
  EXPECT_EQ(again->simpleModeShadowsSlider()->value(), 0.5);
}

}  // namespace
