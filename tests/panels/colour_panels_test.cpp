// The item-bar panels with slider popups: colour balance, selective colour
// and channel mixer, driven as a user does on the launched editor, and the
// tracks and icons they draw.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "filters/adjust/colour_filters.h"
#include "panels/adjust/channel_mixer_panel.h"
#include "panels/adjust/color_balance_panel.h"
#include "panels/shared/item_popups.h"
#include "panels/adjust/selective_color_panel.h"
#include "tests/panels/adjust_panel_test_util.h"

namespace {

using adjusttest::AdjustPanelTest;
using adjusttest::all;
using adjusttest::findItem;
using adjusttest::floatsOf;

// Returns the wrapper held by the shared preview, not a copy, so the tests can compare it by
// pointer with a panel's image or with the stored preview result.
std::shared_ptr<PXImageWrapper> onScreen() {
  return PXPanelViewController::commonPreviewViewController()->previewView()->imageWrapper();
}

// The sliders of the open popup, in tag order.
std::vector<std::shared_ptr<PXSlider>> popupSliders(const PXPopupPanel& popup) {
  // Sorting by tag makes the index in the result the slider's place in its row, whatever order the
  // view tree gives. The result is empty if the popup has no sliders.
  auto sliders = all<PXSlider>(popup);
  std::sort(sliders.begin(), sliders.end(), [](const auto& a, const auto& b) { return a->tag() < b->tag(); });
  return sliders;
}

std::string labelOf(const PXSlider& slider) { return slider.label() ? slider.label()->text() : "<none>"; }

// RGB of one pixel of an image.
std::array<int, 3> pixelAt(const gfx::Image& image, int x, int y) {
  const fnd::Data data = image.copyPixels(gfx::PixelLayout::RGBX);
  // Four bytes make a pixel, and rows follow each other without a gap. In an image 630 pixels
  // wide, x 1 and y 4 give (4 * 630 + 1) * 4 = 10084. The coordinates are not checked, so they
  // must lie inside the image.
  const uint8_t* p = data.data() + (static_cast<size_t>(y) * image.pixelWidth() + x) * 4;
  return {p[0], p[1], p[2]};
}

void expectNear(std::array<int, 3> got, std::array<int, 3> want, const char* what) {
  // A channel may be off by 6 levels either way, so a wanted 85 accepts 79 to 91. That leaves room
  // for rounding in the gradients.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 6) << what << " channel " << k;
}

// ---------------------------------------------------------------- colour balance

class ColorBalanceTest : public AdjustPanelTest {
 protected:
  // The photo has to be open before the tool is. The result can be null, so callers assert on it
  // before use.
  std::shared_ptr<PXColorBalancePanelViewController> open() {
    openPhoto();
    return openTool<PXColorBalancePanelViewController>("colorBalance");
  }
  // The container belongs to the panel's filter, and the returned reference keeps neither of them
  // alive. The panel has to outlive its use.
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
  EXPECT_EQ(c.parameterNames().size(), 11u);
  // The two boundaries are 85 / 255 and 170 / 255, which is where the two thumbs of the range
  // slider stand on opening.
  EXPECT_EQ(c.getFloatValueForParameter("shadowsUpperBoundary"), 0.33333334f);
  EXPECT_EQ(c.getFloatValueForParameter("highlightsLowerBoundary"), 0.6666667f);
  for (const auto name : PXColorBalanceFilter::kFactorParameterNames) {
    EXPECT_EQ(c.getFloatValueForParameter(name), 0.0f) << name;
  }
  for (const char* name : {"shadows", "midtones", "highlights", "shadowshighlightsrange"}) {
    auto item = findItem(*panel->view(), name);
    ASSERT_NE(item, nullptr) << name;
    // Four items share 375 points: 375 / 4 is 93.75, and the width is the whole number below it.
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
  EXPECT_EQ(popup, floatingPopup());
  EXPECT_EQ(popup->frame().size, (gfx::Size{375, 190}));
  EXPECT_TRUE(popup->onlyHidingByClickSrcCtrl());
  auto sliders = popupSliders(*popup);
  ASSERT_EQ(sliders.size(), 3u);
  EXPECT_EQ(sliders[0]->tag(), 0);
  EXPECT_EQ(sliders[2]->tag(), 2);
  // The slider keeps 10 points clear on both sides of the popup, which leaves 375 - 20 = 355 for
  // its width.
  EXPECT_EQ(sliders[1]->convertRectToView(sliders[1]->bounds(), popup.get()), gfx::makeRect(10, 70, 355, 40));
  EXPECT_TRUE(shadows->isChosen());

  // A second tap closes it and unmarks the item.
  tapItem(*shadows);
  // The panel lets go of its popup at once, while the window's floating view is checked after a
  // further 0.3 seconds, once there has been time to take it down.
  EXPECT_EQ(panel->popups()->currentPopupPanel(), nullptr);
  EXPECT_FALSE(shadows->isChosen());
  EXPECT_EQ(panel->actionBar()->currentItem(), nullptr);
  advanceBy(0.3);
  EXPECT_EQ(window->floatView(), nullptr);

  // "Midtones" while "Shadows" is open: closed at once, replaced 100 ms later.
  tapItem(*shadows);
  ASSERT_NE(panel->popups()->currentPopupPanel(), nullptr);
  tapItem(*midtones);
  EXPECT_EQ(panel->popups()->currentPopupPanel(), nullptr);
  // The two waits stand on either side of the 100 ms delay: at 80 ms no popup may be open yet, and
  // at 110 ms the new one must be.
  advanceBy(0.08);
  EXPECT_EQ(panel->popups()->currentPopupPanel(), nullptr);
  advanceBy(0.03);
  popup = panel->popups()->currentPopupPanel();
  ASSERT_NE(popup, nullptr);
  // Tags run on from row to row with three sliders in each, so the first slider of row 1 has the
  // tag 1 * 3 + 0 = 3.
  EXPECT_EQ(popupSliders(*popup)[0]->tag(), 3);
  EXPECT_EQ(panel->popups()->currentItem(), midtones);
  EXPECT_TRUE(midtones->isChosen());
  EXPECT_FALSE(shadows->isChosen());

  // A replacement still due when the panel closes never opens.
  tapItem(*highlights);
  EXPECT_EQ(panel->popups()->currentPopupPanel(), nullptr);
  tap(*findItem(*panel->panelGadget()->view(), "cancel"));
  // Half a second is well past the 100 ms delay, so a replacement left scheduled by the closed
  // panel would have opened by now.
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
  // The thumbs work on a scale of 0 to 255, while the filter stores the same boundary divided by
  // 255.
  EXPECT_EQ(slider.thumb1Value(), 85);
  EXPECT_EQ(slider.thumb2Value(), 170);
  // The position is worked out anew for every drag, because the drags before it have moved the
  // thumbs. A point taken once at the start would miss them.
  auto thumb = [&](int which) {
    const double x = which == 1 ? slider.getThumb1XPos() : slider.getThumb2XPos();
    return slider.convertPointToView({x, slider.bounds().height() / 2}, nullptr);
  };
  // One drag and the values expected of both thumbs after it, including the one that was not
  // touched.
  struct Move {
    int thumb;
    double dx;
    double thumb1, thumb2;
  };
  // Far past each limit: the first thumb within 30..165, the second within
  // 90..225, never closer than 60.
  const Move moves[] = {{1, -300, 30, 170}, {2, -300, 30, 90}, {2, 400, 30, 225},
                        {1, 400, 165, 225}, {2, -300, 165, 225}, {1, -400, 30, 225}};
  // The rows build on each other, so their order matters. In the second, the first thumb stands at
  // 30 and the other stops at 90, which is both 30 + 60 and its own lower limit. In the fifth, the
  // first thumb is at 165, so the other cannot go below 165 + 60 = 225 and does not move at all.
  for (const Move& m : moves) {
    drag(thumb(m.thumb), m.dx);
    settle();
    EXPECT_EQ(slider.thumb1Value(), m.thumb1) << m.thumb << " by " << m.dx;
    EXPECT_EQ(slider.thumb2Value(), m.thumb2) << m.thumb << " by " << m.dx;
  }
  finishRenders();
  // The division is done in double and narrowed to float once. The comparison is exact, so the
  // stored value must come out as the same float.
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("shadowsUpperBoundary"), static_cast<float>(30.0 / 255));
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("highlightsLowerBoundary"), static_cast<float>(225.0 / 255));

  // The panel's handler is called directly to get an exact number, which a drag would not give:
  // 102 / 255 is 0.4.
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
  // The way back is not exact: 0.4f is slightly more than 0.4, and times 255 it gives about
  // 102.0000015. Hence the tolerance here, and a label that must still read "102".
  EXPECT_NEAR(again->shadowsUpperBoundary(), 102, 1e-4);
  tapItem(*findItem(*again->view(), "shadowshighlightsrange"));
  ASSERT_NE(again->popups()->currentPopupPanel(), nullptr);
  auto reEdited = all<PXTwoThumbSlider>(*again->popups()->currentPopupPanel());
  ASSERT_EQ(reEdited.size(), 1u);
  EXPECT_NEAR(reEdited[0]->thumb1Value(), 102, 1e-4);
  EXPECT_EQ(reEdited[0]->thumb1Label()->text(), "102");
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
  // Tag 4 is 1 * 3 + 1, row 1 and place 1, the same pair that indexes the panel's stored values
  // after the reset below.
  ASSERT_EQ(magentaGreen.tag(), 4);
  // The drag runs past the end of the track, so the value stops at its upper limit of 1. The label
  // shows hundredths, hence "100".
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
  // After a reset the panel has no image of its own, and the preview goes back to the stored
  // result. The stored factor is 0 again, although the open slider still shows 1.
  EXPECT_EQ(panel->image(), nullptr);
  EXPECT_FALSE(panel->isRenderPending()) << "no render";
  EXPECT_EQ(onScreen(), PXCoreDataManager::sharedSingleton().previewResultImage());
  EXPECT_EQ(panel->tonesColorBalanceSlidersValue()[1][1], 0);

  // The next move renders that one value over the defaults.
  auto& yellowBlue = *sliders[2];
  dragSlider(yellowBlue, -60);
  settle();
  finishRenders();
  const auto& c = rendered(*panel);
  EXPECT_LT(c.getFloatValueForParameter("midtonesYellowBlueFactor"), 0);
  // The other slider still stands at 1, yet 0 is rendered for it. The render takes its values from
  // the panel's stored rows and not from the sliders on screen.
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
  // The slider holds a double and the filter a float. Narrowing here lets the recorded and
  // re-edited values be compared exactly.
  const float cyanRed = static_cast<float>(popupSliders(*popup)[0]->value());
  EXPECT_GT(cyanRed, 0);
  // A second is left for any movement on screen to end before the picture is compared.
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("color_balance_shadows_popup"));

  confirm(*panel);
  EXPECT_EQ(window->floatView(), nullptr);
  // The test's own pointer keeps the popup alive after the window has dropped it, so it can still
  // be asked for its superview.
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
  EXPECT_EQ(static_cast<float>(popupSliders(*again->popups()->currentPopupPanel())[0]->value()), cyanRed);
}

TEST(ColourPanelTracks, HueAndColourTracksRunThroughWhiteOrTheColourInsideAHalfPointBorder) {
  // The pixel positions below hold for two pixels to the point: a track of 315 by 4 points must
  // come out as 630 by 8 pixels. The override lasts until the end of the test.
  ui::ScopedScreenOverride screen{ui::ScreenProfile{}};
  struct Case {
    std::shared_ptr<gfx::Image> track;
    std::array<int, 3> start, middle, end;
  };
  const std::array<int, 3> white{255, 255, 255};
  // The hues are degrees on the colour wheel. The first track goes from 180, cyan, to 0, red, and
  // the other two hue tracks also join opposite colours through white. The last one runs from
  // black through the given grey to white.
  const Case cases[] = {
      {generateSliderTrackImage_endHue_width_height(180, 0, 315, 4), {0, 255, 255}, white, {255, 0, 0}},
      {generateSliderTrackImage_endHue_width_height(300, 120, 315, 4), {255, 0, 255}, white, {0, 255, 0}},
      {generateSliderTrackImage_endHue_width_height(60, 240, 315, 4), {255, 255, 0}, white, {0, 0, 255}},
      {generateSliderTrackImageColor_width_height(gfx::Color::rgb(0.5, 0.5, 0.5, 1), 315, 4), {0, 0, 0},
       {128, 128, 128}, white},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.track, nullptr);
    EXPECT_EQ(c.track->size(), (gfx::Size{315, 4}));
    ASSERT_EQ(c.track->pixelWidth(), 630);
    ASSERT_EQ(c.track->pixelHeight(), 8);
    // The border is half a point, one pixel here. The ends are therefore read at x 1 and 628, the
    // first and last pixels inside it, while 0 and 629 belong to the border.
    expectNear(pixelAt(*c.track, 1, 4), c.start, "start");
    expectNear(pixelAt(*c.track, 315, 4), c.middle, "middle");
    expectNear(pixelAt(*c.track, 628, 4), c.end, "end");
    // One pixel is taken from each of the four edges: left, right, top and bottom.
    for (auto [x, y] : {std::pair{0, 4}, {629, 4}, {315, 0}, {315, 7}}) {
      expectNear(pixelAt(*c.track, x, y), {85, 85, 85}, "border");
    }
  }
}

TEST(ColourPanelTracks, ItemIconIsAWhiteRimmedDiscOnClear) {
  ui::ScopedScreenOverride screen{ui::ScreenProfile{}};
  const auto icon = createColorIcon(235, 232, 35);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->size(), (gfx::Size{30, 30}));
  // With straight alpha the colour is not multiplied by the opacity, so the disc's numbers can be
  // read back as they were passed in.
  const fnd::Data data = icon->copyPixels(gfx::PixelLayout::RGBAStraight);
  // The icon is 30 points wide, so a row has 60 pixels at this scale. The centre, 30 and 30, lies
  // at byte (30 * 60 + 30) * 4 = 7320.
  auto at = [&](int x, int y) { return data.data() + (static_cast<size_t>(y) * 60 + x) * 4; };
  EXPECT_EQ(at(0, 0)[3], 0) << "the corner is clear";
  EXPECT_EQ(at(30, 30)[0], 235);
  EXPECT_EQ(at(30, 30)[1], 232);
  EXPECT_EQ(at(30, 30)[2], 35);
  EXPECT_EQ(at(30, 30)[3], 255);
  // Blue is the channel that tells the rim from the disc: the disc has just 35 of it, so a value
  // above 200 must come from the white.
  EXPECT_GT(at(30, 2)[2], 200) << "a white rim at the top";
}

// ---------------------------------------------------------------- selective colour

TEST(SelectiveColorLayout, NineItemsOf35PointsOnA320PointScreen) {
  ui::ScopedScreenOverride screen{ui::ScreenProfile{{320, 568}, 2, 2}};
  auto panel = std::make_shared<PXSelectiveColorPanelViewController>();
  // The view is built directly, with no photo and no launched editor, so the layout has to work
  // from the screen size alone.
  panel->loadView();
  auto items = all<PXActionBarChooseListItem>(*panel->view());
  ASSERT_EQ(items.size(), 9u);
  for (size_t i = 0; i < items.size(); ++i) {
    // Nine items share 320 points: 320 / 9 is about 35.6, and the width is the whole number below
    // it.
    EXPECT_EQ(items[i]->frame().width(), 35) << i;
    EXPECT_EQ(items[i]->tag(), static_cast<int>(i));
    ASSERT_NE(items[i]->image(), nullptr);
    EXPECT_EQ(items[i]->image()->size(), (gfx::Size{30, 30}));
  }
}

// Adds nothing to the base fixture and serves to give these tests a suite name of their own.
class SelectiveColorTest : public AdjustPanelTest {};

TEST_F(SelectiveColorTest, YellowPopupShowsRowOneAndTheRedRangeStoresItsSecondValue) {
  openPhoto();
  auto panel = openTool<PXSelectiveColorPanelViewController>("selectiveColor");
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->image(), nullptr);
  for (const auto name : PXSelectiveColorFilter::kRangeParameterNames) {
    EXPECT_EQ(floatsOf(*panel->filter()->parameterValueContainer(), name), (std::vector<float>{0, 0, 0, 0})) << name;
  }
  auto items = all<PXActionBarChooseListItem>(*panel->view());
  ASSERT_EQ(items.size(), 9u);

  tapItem(*items[1]);
  auto popup = panel->popups()->currentPopupPanel();
  ASSERT_NE(popup, nullptr);
  // There is one slider more here than in a colour balance popup, and the popup is 50 points
  // taller: 190 + 50.
  EXPECT_EQ(popup->frame().size, (gfx::Size{375, 240}));
  auto sliders = popupSliders(*popup);
  ASSERT_EQ(sliders.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // Rows are ten tags apart in this panel, not three as in colour balance. Item 1 therefore owns
    // 10 to 13.
    EXPECT_EQ(sliders[i]->tag(), 10 + i);
    EXPECT_EQ(sliders[i]->value(), 0);
  }
  const auto& fourth = *sliders[3]->trackImage();
  expectNear(pixelAt(fourth, 1, 4), {0, 0, 0}, "black");
  expectNear(pixelAt(fourth, fourth.pixelWidth() / 2, 4), {128, 128, 128}, "grey");
  expectNear(pixelAt(fourth, fourth.pixelWidth() - 2, 4), {255, 255, 255}, "white");
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("selective_color_yellow_popup"));

  // The red range's second slider at -0.5.
  tapItem(*items[0]);
  // The yellow popup was still open, so the red one comes up after the 100 ms replacement delay
  // and cannot be read sooner.
  advanceBy(0.11);
  popup = panel->popups()->currentPopupPanel();
  ASSERT_NE(popup, nullptr);
  // The sorted vector is gone after this statement. The reference stays valid because the open
  // popup still holds the slider.
  auto& second = *popupSliders(*popup)[1];
  ASSERT_EQ(second.tag(), 1);
  second.setValue(-0.5);
  // The value was set in code and not by a touch, so the events that tell the panel about a
  // finished move are sent by hand.
  second.sendActionsForControlEvents(ui::ControlEvent::ValueChanged | ui::ControlEvent::TouchUpInside);
  settle();
  finishRenders();
  EXPECT_EQ(labelOf(second), "-50");
  // The whole row is compared, to show that the three neighbouring values stayed at 0.
  EXPECT_EQ(floatsOf(*panel->filter()->parameterValueContainer(), "redParameters"),
            (std::vector<float>{0, -0.5f, 0, 0}));

  confirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_EQ(floatsOf(*edits().getUndoFilterAtIndex(0)->parameterValueContainer(), "redParameters"),
            (std::vector<float>{0, -0.5f, 0, 0}));

  // Its re-edit shows the value again.
  auto again = reEditLastStep<PXSelectiveColorPanelViewController>();
  ASSERT_NE(again, nullptr);
  tapItem(*all<PXActionBarChooseListItem>(*again->view())[0]);
  ASSERT_NE(again->popups()->currentPopupPanel(), nullptr);
  auto reEdited = popupSliders(*again->popups()->currentPopupPanel());
  EXPECT_EQ(reEdited[1]->value(), -0.5);
  EXPECT_EQ(labelOf(*reEdited[1]), "-50");
}

TEST_F(SelectiveColorTest, AReEditFillsAll36Values) {
  openPhoto();
  auto step = std::make_shared<PXSelectiveColorFilter>();
  for (size_t row = 0; row < 9; ++row) {
    // Columns differ in sign or scale, so a mixed-up column shows up in any row but the first,
    // which is all zeros. Row 8, for example, holds 0.08, -0.16, 0.24 and -0.32.
    const float values[4] = {0.01f * row, -0.02f * row, 0.03f * row, -0.04f * row};
    step->parameterValueContainer()->setFloat32CArrayValue_count_forParameter(
        values, 4, PXSelectiveColorFilter::kRangeParameterNames[row]);
  }
  edits().addFilter(step);
  edits().updatePreviewImage({});
  finishRenders();
  auto panel = reEditLastStep<PXSelectiveColorPanelViewController>();
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->parameters().size(), 9u);
  for (size_t row = 0; row < 9; ++row) {
    EXPECT_EQ(panel->parameters()[row][0], 0.01f * row);
    EXPECT_EQ(panel->parameters()[row][3], -0.04f * row);
  }
  auto items = all<PXActionBarChooseListItem>(*panel->view());
  tapItem(*items[8]);
  ASSERT_NE(panel->popups()->currentPopupPanel(), nullptr);
  auto sliders = popupSliders(*panel->popups()->currentPopupPanel());
  // Column 2 of the last row is checked through its slider, which shows that the stored rows also
  // reach a popup opened after the re-edit.
  EXPECT_EQ(static_cast<float>(sliders[2]->value()), 0.03f * 8);

  // A row that is missing or too short keeps its default.
  auto damaged = std::make_shared<PXSelectiveColorFilter>();
  const float two[2] = {0.5f, 0.5f};
  damaged->parameterValueContainer()->setFloat32CArrayValue_count_forParameter(two, 2, "redParameters");
  auto fresh = std::make_shared<PXSelectiveColorPanelViewController>();
  fresh->setReEditFilterData(damaged);
  // The two values that are there must not be used either: the row stays at four zeros and does
  // not become 0.5, 0.5, 0, 0.
  EXPECT_EQ(fresh->parameters()[0], (PXColourRowsPanelViewController::Row{0, 0, 0, 0}));
}

// ---------------------------------------------------------------- channel mixer

class ChannelMixerTest : public AdjustPanelTest {};

TEST_F(ChannelMixerTest, IdentityFirstAndTheGreenPopupHoldsItsDefault) {
  openPhoto();
  auto panel = openTool<PXChannelMixerPanelViewController>("channelMixer");
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->image(), nullptr);
  // In the identity each output takes 1 of its own input and nothing of the others, with the
  // fourth value at 0. Colours therefore pass through unchanged.
  const auto identity = [](const PXFilterParameterValueContainer& c) {
    return floatsOf(c, "redParameters") == std::vector<float>{1, 0, 0, 0} &&
           floatsOf(c, "greenParameters") == std::vector<float>{0, 1, 0, 0} &&
           floatsOf(c, "blueParameters") == std::vector<float>{0, 0, 1, 0};
  };
  EXPECT_TRUE(identity(*panel->filter()->parameterValueContainer()));
  auto items = all<PXActionBarChooseListItem>(*panel->view());
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->frame().width(), 125);

  tapItem(*items[1]);
  auto popup = panel->popups()->currentPopupPanel();
  ASSERT_NE(popup, nullptr);
  auto sliders = popupSliders(*popup);
  ASSERT_EQ(sliders.size(), 4u);
  std::vector<std::string> labels;
  for (const auto& s : sliders) labels.push_back(labelOf(*s));
  // Labels show hundredths, so the green row's default of 0, 1, 0, 0 reads like this.
  EXPECT_EQ(labels, (std::vector<std::string>{"0", "100", "0", "0"}));
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("channel_mixer_green_popup"));

  // Dragged to just short of two thirds, the second slider holds at 1.
  auto& green = *sliders[1];
  EXPECT_EQ(green.defaultValue(), 1);
  // Starting from 0.8 puts the thumb a little below the default, so the drag crosses it. The value
  // must then be exactly 1 and not merely near it.
  green.setValue(0.8);
  drag(thumbOf(green), 30, 0, 6);  // past the default by less than 15 points
  settle();
  EXPECT_EQ(green.value(), 1);
  EXPECT_EQ(labelOf(green), "100");

  // The ends: 200 for the inputs, 100 for the fourth value.
  dragSlider(*sliders[0], 400);
  dragSlider(*sliders[3], 400);
  settle();
  // Both drags run past the end of the track. The inputs stop at 2 and the fourth value at 1, with
  // the same label scale for both.
  EXPECT_EQ(sliders[0]->value(), 2);
  EXPECT_EQ(labelOf(*sliders[0]), "200");
  EXPECT_EQ(sliders[3]->value(), 1);
  EXPECT_EQ(labelOf(*sliders[3]), "100");

  // The blue output's first slider at 0.5.
  tapItem(*items[2]);
  advanceBy(0.11);
  popup = panel->popups()->currentPopupPanel();
  ASSERT_NE(popup, nullptr);
  auto& blueFromRed = *popupSliders(*popup)[0];
  // The blue output is row 2, and rows are ten tags apart, so its first slider has the tag 20.
  ASSERT_EQ(blueFromRed.tag(), 20);
  blueFromRed.setValue(0.5);
  blueFromRed.sendActionsForControlEvents(ui::ControlEvent::ValueChanged | ui::ControlEvent::TouchUpInside);
  settle();
  finishRenders();
  // The 1 in third place is the row's default. The sliders moved in the green popup must not have
  // changed this row.
  EXPECT_EQ(floatsOf(*panel->filter()->parameterValueContainer(), "blueParameters"),
            (std::vector<float>{0.5f, 0, 1, 0}));

  tap(*findItem(*panel->panelGadget()->view(), "reset"));
  settle();
  // Reset goes back to the identity row, not to zeros, which would leave the blue output without
  // any input.
  EXPECT_EQ(panel->parameters()[2], (PXColourRowsPanelViewController::Row{0, 0, 1, 0}));
  EXPECT_EQ(onScreen(), PXCoreDataManager::sharedSingleton().previewResultImage());
  EXPECT_EQ(blueFromRed.value(), 0.5) << "the open popup keeps its sliders";
  // Confirmed now, the step is the identity and the photo stays as it was.
  const auto before = PXCoreDataManager::sharedSingleton().previewResultImage();
  confirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_TRUE(identity(*edits().getUndoFilterAtIndex(0)->parameterValueContainer()));
  // The image object itself is compared, not its pixels. The identity step is recorded like any
  // other, but the stored preview is not replaced.
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage(), before);
}

TEST_F(ChannelMixerTest, HeadlessWalkConfirmsAndReEditsTheStep) {
  openPhoto();
  auto panel = openTool<PXChannelMixerPanelViewController>("channelMixer");
  ASSERT_NE(panel, nullptr);
  auto items = all<PXActionBarChooseListItem>(*panel->view());
  tapItem(*items[0]);
  ASSERT_NE(panel->popups()->currentPopupPanel(), nullptr);
  auto& redFromGreen = *popupSliders(*panel->popups()->currentPopupPanel())[1];
  dragSlider(redFromGreen, 50);
  settle();
  finishRenders();
  // Where a 50 point drag ends depends on the track's length, so the value is read back from the
  // slider and not written as a number. It is narrowed to float to match what the filter stores.
  const float value = static_cast<float>(redFromGreen.value());
  EXPECT_GT(value, 0);
  confirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  // The drag on the second slider leaves the 1 in first place alone, so red keeps its own input
  // and gains some green.
  EXPECT_EQ(floatsOf(*edits().getUndoFilterAtIndex(0)->parameterValueContainer(), "redParameters"),
            (std::vector<float>{1, value, 0, 0}));

  auto again = reEditLastStep<PXChannelMixerPanelViewController>();
  ASSERT_NE(again, nullptr);
  tapItem(*all<PXActionBarChooseListItem>(*again->view())[0]);
  ASSERT_NE(again->popups()->currentPopupPanel(), nullptr);
  // The float must survive the whole round, from the slider to the recorded step and back into a
  // slider of a new panel, without any change.
  EXPECT_EQ(static_cast<float>(popupSliders(*again->popups()->currentPopupPanel())[1]->value()), value);
}

}  // namespace
