// The colour balance panel with its tone popups, driven as a user does on
// the launched editor.

#include "tests/panels/colour_panel_test_util.h"

namespace color_balance_panel_test {

using namespace colourtest;

// Opens the colour balance panel on a photo and follows its values from the popups through the
// rendered filter to the history and back into a re-edit. Three items open a popup of three tone
// sliders, and the fourth opens a two-thumb slider for the boundaries between the tones. The tests
// share the order tap, settle, finish the renders, then read the filter, because popups and
// renders are not immediate. They also pin down when a popup closes, is replaced or stays open.
class ColorBalanceTest : public AdjustPanelTest {
 protected:
  std::shared_ptr<PXColorBalancePanelViewController> open() {
    openPhoto();
    return openTool<PXColorBalancePanelViewController>("colorBalance");
  }
  // Returns a reference into the panel's current filter, so fetch it again after a new render
  // instead of keeping an old one.
  static const PXFilterParameterValueContainer& rendered(const PXPanelViewController& panel) {
    return *panel.filter()->parameterValueContainer();
  }
};

TEST_F(ColorBalanceTest, OpensWithOneRenderOfTheDefaultsOnFourEqualItems) {
  auto panel = open();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->image(), nullptr) << "one render on opening";
  EXPECT_EQ(onScreen(), panel->image());
  const auto& c = rendered(*panel);
  // Two boundaries plus nine factors, three sliders for each of the three tones.
  EXPECT_EQ(c.parameterNames().size(), 11u);
  // The defaults are thirds of the 0..255 scale: 85 / 255 and 170 / 255, rounded to float.
  EXPECT_EQ(c.getFloatValueForParameter("shadowsUpperBoundary"), 0.33333334f);
  EXPECT_EQ(c.getFloatValueForParameter("highlightsLowerBoundary"), 0.6666667f);
  for (const auto name : PXColorBalanceFilter::kFactorParameterNames) {
    EXPECT_EQ(c.getFloatValueForParameter(name), 0.0f) << name;
  }
  for (const char* name : {"shadows", "midtones", "highlights", "shadowshighlightsrange"}) {
    auto item = findItem(*panel->view(), name);
    ASSERT_NE(item, nullptr) << name;
    EXPECT_EQ(item->buttonDimension(), (gfx::Size{93, 40})) << name;
    EXPECT_EQ(item->frame().width(), 93) << name;
  }
  EXPECT_EQ(panel->actionBar()->currentItem(), nullptr) << "no item chosen at start";
}

TEST_F(ColorBalanceTest, ItemsToggleTheirPopupAndAnotherItemReplacesItAfter100ms) {
  auto panel = open();
  ASSERT_NE(panel, nullptr);
  auto shadows = std::dynamic_pointer_cast<PXActionBarChooseListItem>(findItem(*panel->view(), "shadows"));
  auto midtones = std::dynamic_pointer_cast<PXActionBarChooseListItem>(findItem(*panel->view(), "midtones"));
  auto highlights = std::dynamic_pointer_cast<PXActionBarChooseListItem>(findItem(*panel->view(), "highlights"));

  tapItem(*shadows);
  auto popup = panel->popups()->currentPopupPanel();
  ASSERT_NE(popup, nullptr);
  // The panel's record of the open popup and the one floating in the window must be the same
  // object.
  EXPECT_EQ(popup, floatingPopup());
  EXPECT_EQ(popup->frame().size, (gfx::Size{375, 190}));
  EXPECT_TRUE(popup->onlyHidingByClickSrcCtrl());
  auto sliders = popupSliders(*popup);
  ASSERT_EQ(sliders.size(), 3u);
  EXPECT_EQ(sliders[0]->tag(), 0);
  EXPECT_EQ(sliders[2]->tag(), 2);
  // The second slider's row: 10 points of margin on either side of the 375 leave 355, and the row
  // starts at 70.
  EXPECT_EQ(sliders[1]->convertRectToView(sliders[1]->bounds(), popup.get()), gfx::makeRect(10, 70, 355, 40));
  EXPECT_TRUE(shadows->isChosen());

  // A second tap closes it and unmarks the item.
  tapItem(*shadows);
  EXPECT_EQ(panel->popups()->currentPopupPanel(), nullptr);
  EXPECT_FALSE(shadows->isChosen());
  EXPECT_EQ(panel->actionBar()->currentItem(), nullptr);
  // The panel forgets the popup at once, but the window may hold it until the closing has run, so
  // the clock moves on before the float view is checked.
  advanceBy(0.3);
  EXPECT_EQ(window->floatView(), nullptr);

  // "Midtones" while "Shadows" is open: closed at once, replaced 100 ms later.
  tapItem(*shadows);
  ASSERT_NE(panel->popups()->currentPopupPanel(), nullptr);
  tapItem(*midtones);
  EXPECT_EQ(panel->popups()->currentPopupPanel(), nullptr);
  // The two steps bracket the 100 ms delay: nothing is open at 80 ms, and the new popup is there
  // at 110 ms.
  advanceBy(0.08);
  EXPECT_EQ(panel->popups()->currentPopupPanel(), nullptr);
  advanceBy(0.03);
  popup = panel->popups()->currentPopupPanel();
  ASSERT_NE(popup, nullptr);
  // Tags run on across the tones, three to each, so tag 3 is the first midtones slider.
  EXPECT_EQ(popupSliders(*popup)[0]->tag(), 3);
  EXPECT_EQ(panel->popups()->currentItem(), midtones);
  EXPECT_TRUE(midtones->isChosen());
  EXPECT_FALSE(shadows->isChosen());

  // A replacement still due when the panel closes never opens.
  tapItem(*highlights);
  // The midtones popup has closed and the highlights one is still waiting when the panel is
  // cancelled. The half second afterwards is well past the 100 ms at which it would have opened.
  EXPECT_EQ(panel->popups()->currentPopupPanel(), nullptr);
  tap(*findItem(*panel->panelGadget()->view(), "cancel"));
  advanceBy(0.5);
  EXPECT_EQ(panel->popups()->currentPopupPanel(), nullptr);
  EXPECT_EQ(window->floatView(), nullptr);
  EXPECT_EQ(edits().count(), 0u);
}

TEST_F(ColorBalanceTest, RangeThumbsKeepTheirLimitsAndTheBoundaryIsStoredOver255) {
  auto panel = open();
  ASSERT_NE(panel, nullptr);
  tapItem(*findItem(*panel->view(), "shadowshighlightsrange"));
  auto popup = panel->popups()->currentPopupPanel();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->frame().size, (gfx::Size{375, 100}));
  auto range = all<PXTwoThumbSlider>(*popup);
  ASSERT_EQ(range.size(), 1u);
  auto& slider = *range[0];
  EXPECT_EQ(slider.thumb1Value(), 85);
  EXPECT_EQ(slider.thumb2Value(), 170);
  // Works out the position anew on each call, because every drag may have moved the thumbs, and
  // converts it from the slider's own coordinates for the drag.
  auto thumb = [&](int which) {
    const double x = which == 1 ? slider.getThumb1XPos() : slider.getThumb2XPos();
    return slider.convertPointToView({x, slider.bounds().height() / 2}, nullptr);
  };
  // One drag, with the values both thumbs must have after it.
  struct Move {
    int thumb;
    double dx;
    double thumb1, thumb2;
  };
  // Far past each limit: the first thumb within 30..165, the second within
  // 90..225, never closer than 60.
  const Move moves[] = {{1, -300, 30, 170}, {2, -300, 30, 90}, {2, 400, 30, 225},
                        {1, 400, 165, 225}, {2, -300, 165, 225}, {1, -400, 30, 225}};
  // The moves build on each other, so their order matters. With the first thumb at 30, the second
  // stops at its own minimum of 90, which is also 30 + 60. With the second at 225, the first stops
  // at 165, and the second then cannot move down at all, as 165 + 60 is 225. The last move leaves
  // 30 and 225, the values checked in the filter below.
  for (const Move& m : moves) {
    drag(thumb(m.thumb), m.dx);
    settle();
    EXPECT_EQ(slider.thumb1Value(), m.thumb1) << m.thumb << " by " << m.dx;
    EXPECT_EQ(slider.thumb2Value(), m.thumb2) << m.thumb << " by " << m.dx;
  }
  finishRenders();
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("shadowsUpperBoundary"), static_cast<float>(30.0 / 255));
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("highlightsLowerBoundary"), static_cast<float>(225.0 / 255));

  // Calls the handler directly to get an exact value that a drag might miss: 102 / 255 is 0.4.
  panel->thumb1ValueChanged(102);
  settle();
  finishRenders();
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("shadowsUpperBoundary"), 0.4f);
  confirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_EQ(edits().getUndoFilterAtIndex(0)->parameterValueContainer()->getFloatValueForParameter(
                "shadowsUpperBoundary"),
            0.4f);

  auto again = reEditLastStep<PXColorBalancePanelViewController>();
  ASSERT_NE(again, nullptr);
  // The stored float is multiplied back by 255, which need not give exactly 102, hence the
  // tolerance. The label must still read a whole "102".
  EXPECT_NEAR(again->shadowsUpperBoundary(), 102, 1e-4);
  tapItem(*findItem(*again->view(), "shadowshighlightsrange"));
  ASSERT_NE(again->popups()->currentPopupPanel(), nullptr);
  auto reEdited = all<PXTwoThumbSlider>(*again->popups()->currentPopupPanel());
  ASSERT_EQ(reEdited.size(), 1u);
  EXPECT_NEAR(reEdited[0]->thumb1Value(), 102, 1e-4);
  EXPECT_EQ(reEdited[0]->thumb1Label()->text(), "102");
  // The direct call changed only the first boundary, so the second still comes back as the 225
  // left by the drags.
  EXPECT_NEAR(reEdited[0]->thumb2Value(), 225, 1e-4);
}

TEST_F(ColorBalanceTest, ResetKeepsThePopupAndRendersNothingUntilTheNextMove) {
  auto panel = open();
  ASSERT_NE(panel, nullptr);
  tapItem(*findItem(*panel->view(), "midtones"));
  auto popup = panel->popups()->currentPopupPanel();
  ASSERT_NE(popup, nullptr);
  auto sliders = popupSliders(*popup);
  ASSERT_EQ(sliders.size(), 3u);
  auto& magentaGreen = *sliders[1];
  // Tag 4 is tone 1, slider 1 (1 * 3 + 1), the same place as the [1][1] read after the reset.
  ASSERT_EQ(magentaGreen.tag(), 4);
  // A drag far past the end stops at the maximum of 1, giving the reset a value that is clearly
  // not the default.
  dragSlider(magentaGreen, 400);
  settle();
  finishRenders();
  EXPECT_EQ(magentaGreen.value(), 1);
  EXPECT_EQ(labelOf(magentaGreen), "100");
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("midtonesMagentaGreenFactor"), 1.0f);
  ASSERT_NE(panel->image(), nullptr);
  EXPECT_EQ(onScreen(), panel->image());

  tap(*findItem(*panel->panelGadget()->view(), "reset"));
  settle();
  EXPECT_EQ(panel->popups()->currentPopupPanel(), popup) << "the popup stays open";
  EXPECT_EQ(magentaGreen.value(), 1) << "its sliders stay where they were";
  // The reset drops the rendered image, and the screen falls back to the preview without the
  // panel's changes.
  EXPECT_EQ(panel->image(), nullptr);
  EXPECT_FALSE(panel->isRenderPending()) << "no render";
  EXPECT_EQ(onScreen(), PXCoreDataManager::sharedSingleton().previewResultImage());
  EXPECT_EQ(panel->tonesColorBalanceSlidersValue()[1][1], 0);

  // The next move renders that one value over the defaults.
  auto& yellowBlue = *sliders[2];
  // The magenta-green slider still stands at 1 from before the reset. That its factor renders as 0
  // shows that the filter is built from the panel's stored values, not from the positions of the
  // sliders on screen.
  dragSlider(yellowBlue, -60);
  settle();
  finishRenders();
  const auto& c = rendered(*panel);
  EXPECT_LT(c.getFloatValueForParameter("midtonesYellowBlueFactor"), 0);
  EXPECT_EQ(c.getFloatValueForParameter("midtonesMagentaGreenFactor"), 0);
  EXPECT_EQ(onScreen(), panel->image());
}

TEST_F(ColorBalanceTest, ConfirmClosesTheOpenPopupFirst) {
  auto panel = open();
  ASSERT_NE(panel, nullptr);
  tapItem(*findItem(*panel->view(), "shadows"));
  auto popup = panel->popups()->currentPopupPanel();
  ASSERT_NE(popup, nullptr);
  dragSlider(*popupSliders(*popup)[0], 80);
  settle();
  finishRenders();
  // Read before the confirm closes the popup, and cast to float so that it equals the stored
  // parameter exactly.
  const float cyanRed = static_cast<float>(popupSliders(*popup)[0]->value());
  EXPECT_GT(cyanRed, 0);
  // Gives the popup time to come to rest before the screen is compared with the golden image.
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("color_balance_shadows_popup"));

  confirm(*panel);
  EXPECT_EQ(window->floatView(), nullptr);
  // The local pointer keeps the popup alive after it closes, so the test can check that it has
  // left the view tree.
  EXPECT_EQ(popup->superview(), nullptr);
  ASSERT_EQ(edits().count(), 1u);
  const auto step = edits().getUndoFilterAtIndex(0);
  EXPECT_EQ(step->internalName(), "colorBalance");
  EXPECT_EQ(step->parameterValueContainer()->getFloatValueForParameter("shadowsCyanRedFactor"), cyanRed);
  EXPECT_NE(step->historyPreviewImage(), nullptr);

  // Its re-edit shows the value again.
  auto again = reEditLastStep<PXColorBalancePanelViewController>();
  ASSERT_NE(again, nullptr);
  tapItem(*findItem(*again->view(), "shadows"));
  ASSERT_NE(again->popups()->currentPopupPanel(), nullptr);
  // The re-edit builds a new panel and popup, so the value can only have come from the recorded
  // step.
  EXPECT_EQ(static_cast<float>(popupSliders(*again->popups()->currentPopupPanel())[0]->value()), cyanRed);
}

}  // namespace
