// The bokeh panels on the launched editor: the overlay menu's Bokeh with its
// callouts and dice, re-edit of its steps, the random look's bokeh and the
// older four-tab screen made by class name.

#include <cmath>
#include <cstdlib>
#include <set>

#include "controls/choosable_item_group.h"
#include "filters/effect/bokeh.h"
#include "panels/bokeh/bokeh2_panel.h"
#include "panels/bokeh/bokeh_panel.h"
#include "panels/bokeh/bokeh_shuffle.h"
#include "panels/bokeh/register_bokeh_panels.h"
#include "platform/foundation/class_registry.h"
#include "platform/ui/image_named.h"
#include "platform/ui/segmented_control.h"
#include "shell/bottom_toolbar_view_controller.h"
#include "shell/folding_toolbar_view_controller.h"
#include "tests/panels/adjust_panel_test_util.h"

namespace {

using adjusttest::all;
using adjusttest::findItem;

using testsupport::pixelsOf;

// The palette colour every light of the buffers and every glow shows.
void expectAllLightsIn(const PXBokeh2Filter& filter, int32_t swatch) {
  // Both buffers are held against the swatch's primary colour; the secondary one is fetched
  // because paletteColor() fills both.
  std::array<float, 4> primary{}, secondary{};
  // A failed ASSERT leaves this function but not the test that called it, which goes on with its
  // next line.
  ASSERT_TRUE(PXBokeh2Filter::paletteColor(swatch, primary, secondary));
  const auto buffers = filter.lightBuffers();
  const size_t n = filter.bokehCount() * PXBokeh2Filter::kVerticesPerLight;
  // With no lights the loop would compare nothing and pass.
  ASSERT_GT(n, 0u);
  for (size_t v = 0; v < n; ++v) {
    for (size_t k = 0; k < 3; ++k) {
      // Colours take four floats per vertex, so vertex 5 starts at index 20. The first three are
      // compared; the fourth is left out.
      ASSERT_FLOAT_EQ(buffers.primaryColorData[v * 4 + k], primary[k]) << "vertex " << v;
      ASSERT_FLOAT_EQ(buffers.glowColorData[v * 4 + k], primary[k]) << "glow vertex " << v;
    }
  }
}

// Fixture that adds the bokeh panels to the editor driven by AdjustPanelTest. openBokeh() and
// pushFourTabScreen() give a panel whose first render is done; openCallout(), sliderTagged() and
// gridTagged() then find its controls. After a tap or drag, a test has to call settle() and
// finishRenders() itself before it reads what was rendered.
class BokehPanelsTest : public adjusttest::AdjustPanelTest {
 protected:
  // The classes are registered before the base sets up, so they are known by the time a test asks
  // for a panel by name.
  void SetUp() override {
    registerBokehPanelClasses();
    AdjustPanelTest::SetUp();
  }
  // The shuffle providers sit in a shared object that outlives the test, so they are removed here
  // to keep them from the next one.
  void TearDown() override {
    AdjustPanelTest::TearDown();
    PXEditStackServices::shared().removeAllShuffleProviders();
  }

  // Reaches the panel as a user does, by the control button, the overlay group and the bokeh item.
  // The result is null when the item is missing or when the panel on top is of another class, so
  // callers assert on it.
  std::shared_ptr<PXBokeh2PanelViewController> openBokeh() {
    auto& bar = static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
    // With two or more panels on the stack the menu is taken to be open already and the one on top
    // is searched for the item.
    if (root->panelViewControllerStack().size() < 2) {
      tap(*bar.actionBar()->controlButton());
      advanceBy(0.5);
      tap(*bar.groupItem("overlay"));
      advanceBy(0.5);
    }
    EXPECT_FALSE(root->panelViewControllerStack().empty());
    if (root->panelViewControllerStack().empty()) return nullptr;
    auto menu = root->panelViewControllerStack().back();
    auto item = findItem(*menu->view(), "bokeh2");
    EXPECT_NE(item, nullptr);
    if (!item) return nullptr;
    tap(*item);
    advanceBy(0.5);
    settle();
    // The first render is completed here, so callers can read renderedFilterClone() and
    // renderToken() at once.
    finishRenders();
    return std::dynamic_pointer_cast<PXBokeh2PanelViewController>(root->panelViewControllerStack().back());
  }

  // The panel's bar button: a tap opens its callout.
  std::shared_ptr<PXPopupPanel> openCallout(PXBokeh2PanelViewController& panel, const std::string& name) {
    // The name must be that of an item on the panel's bar, since the item found is used directly.
    tapItem(*findItem(*panel.view(), name));
    advanceBy(0.5);
    // This is the popup floating now, whichever it is; hide an open callout and let time pass
    // before asking for another.
    return floatingPopup();
  }

  // The four-tab screen made by its class name and pushed, its first render
  // done.
  std::shared_ptr<PXBokehPanelViewController> pushFourTabScreen() {
    // Made through the class registry, so it depends on the registration in SetUp(). An unknown
    // name or a panel of another class ends in null.
    auto panel = std::dynamic_pointer_cast<PXBokehPanelViewController>(
        fnd::ClassRegistry<PXPanelViewController>::shared().make("PXBokehPanelViewController"));
    if (!panel) return nullptr;
    panel->view();
    root->pushPanel(panel);
    advanceBy(0.5);
    settle();
    finishRenders();
    return panel;
  }

  // Opens the toolbar by the control button and taps undo there. On return the renders are
  // finished, so the preview's pixels can be compared straight away.
  void undoFromMenu() {
    auto& bar = static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
    tap(*bar.actionBar()->controlButton());
    advanceBy(0.5);
    tap(*bar.foldingToolbarViewController()->bottomToolbarViewController()->undoButton());
    settle();
    finishRenders();
    advanceBy(0.5);
  }

  // Gives the first slider with the tag anywhere in the view, or null. Tags are distinct per kind
  // of control, not across kinds: 0 is the light count among the sliders and the shape among the
  // grids.
  std::shared_ptr<PXSlider> sliderTagged(const ui::View& view, int tag) {
    for (const auto& slider : all<PXSlider>(view)) {
      if (slider->tag() == tag) return slider;
    }
    return nullptr;
  }
  // Searches like sliderTagged() but among grids; in the shape callout tag 0 holds the shapes and
  // tag 2 the colours.
  std::shared_ptr<PXChoosableItemGroup> gridTagged(const ui::View& view, int tag) {
    for (const auto& grid : all<PXChoosableItemGroup>(view)) {
      if (grid->tag() == tag) return grid;
    }
    return nullptr;
  }
  // A tap on the item of that tag in a grid.
  void tapGridItem(PXChoosableItemGroup& grid, int tag) {
    for (const auto& item : grid.items()) {
      // The loop does not stop at a match, and a tag that no item has taps nothing and records no
      // failure, so the test must check the effect of the tap.
      if (item->tag() != tag) continue;
      // An item's rect is in the grid's own coordinates; the conversion with a null target gives
      // the coordinates that tapAt() takes.
      const gfx::Rect r = grid.convertRectToView(item->rect(), nullptr);
      tapAt({r.midX(), r.midY()});
    }
  }
};

// Checks the bar's layout, then the settings of the filter that was rendered, and last the lights'
// places in its buffers.
TEST_F(BokehPanelsTest, OpensWithAHundredHeartsAlongTheBordersRenderedOnce) {
  openPhoto();
  auto panel = openBokeh();
  ASSERT_NE(panel, nullptr);
  // Read before anything is touched, because a later change would start further renders.
  EXPECT_EQ(panel->renderToken(), 1u) << "one render on opening";
  EXPECT_EQ(panel->view()->frame().size, (gfx::Size{W(), 60}));
  EXPECT_DOUBLE_EQ(panel->view()->frame().minX(), 0);
  for (const char* name : {"shape", "distribution", "parameters", "lenseffect"}) {
    auto item = findItem(*panel->view(), name);
    ASSERT_NE(item, nullptr) << name;
    EXPECT_EQ(item->frame().size, (gfx::Size{50, 60})) << name;
  }
  EXPECT_EQ(panel->shapeItem()->image(), ui::imageNamed("bokeh_1"));
  EXPECT_EQ(panel->distributionItem()->image(), ui::imageNamed("bokeh_distribution_0"));

  const auto rendered = panel->renderedFilterClone();
  const auto s = rendered->settings();
  EXPECT_EQ(s.count, 100);
  EXPECT_EQ(s.shapeType, PXBokehShapeTypeHeart);
  EXPECT_EQ(s.distributionType, PXBokehDistributionTypeRing);
  EXPECT_DOUBLE_EQ(s.range, 0.35);
  EXPECT_DOUBLE_EQ(s.dispersion, 0.5);
  EXPECT_EQ(rendered->getColors(), std::vector<int32_t>{11});
  EXPECT_EQ(rendered->getGlowColors(), std::vector<int32_t>{9});
  EXPECT_EQ(rendered->bokehCount(), 100u);
  // Along the borders: no light near the centre, and no two in one place.
  const auto buffers = rendered->lightBuffers();
  std::set<std::pair<float, float>> places;
  for (size_t i = 0; i < 100; ++i) {
    // A light's data begins every 12 floats, so light 10 starts at index 120; its first x and y
    // stand for its place.
    const float x = buffers.positionData[i * 12], y = buffers.positionData[i * 12 + 1];
    places.insert({x, y});
    // Being near the centre takes both coordinates: (0.1, 0.9) is allowed on the border, (0.1,
    // -0.1) is not.
    EXPECT_FALSE(std::fabs(x) < 0.15f && std::fabs(y) < 0.15f) << x << "," << y;  // from the centre
  }
  // The set drops exact repeats, so up to nine of the hundred lights may share a place with
  // another.
  EXPECT_GT(places.size(), 90u);
  EXPECT_FALSE(panel->isRenderPending());
  EXPECT_TRUE(panel->canConfirm());
}

// Measures the four callouts one after the other, then checks the start values in the last one
// opened.
TEST_F(BokehPanelsTest, CalloutsHaveTheirHeightsAndShowTheFiltersValues) {
  openPhoto();
  auto panel = openBokeh();
  ASSERT_NE(panel, nullptr);
  const std::pair<const char*, double> callouts[] = {
      {"shape", 200}, {"distribution", 145}, {"parameters", 190}, {"lenseffect", 140}};
  for (const auto& [name, height] : callouts) {
    auto callout = openCallout(*panel, name);
    ASSERT_NE(callout, nullptr) << name;
    EXPECT_DOUBLE_EQ(callout->bounds().height(), height) << name;
    EXPECT_DOUBLE_EQ(callout->bounds().width(), W()) << name;
    // The popup must be gone before the next bar item is tapped, or openCallout() could hand back
    // the old one.
    callout->hide();
    advanceBy(0.5);
  }
  // The size slider: 5 to 150 shown as 1 to 100.
  auto callout = openCallout(*panel, "parameters");
  ASSERT_NE(callout, nullptr);
  auto size = sliderTagged(*callout, 1);
  ASSERT_NE(size, nullptr);
  EXPECT_DOUBLE_EQ(size->value(), 77);
  // Puts a value into the slider and calls the label's update itself, as no drag is there to do
  // it.
  const auto shown = [&](double value) {
    size->setValue(value);
    size->updateLabelAction(*size);
    return size->label()->text();
  };
  EXPECT_EQ(shown(5), "1");
  EXPECT_EQ(shown(150), "100");
  // 72 of the slider's 145 units lie below 77, and 72 / 145 * 99 + 1 is about 50.2, which is shown
  // without decimals.
  EXPECT_EQ(shown(77), "50");
  EXPECT_EQ(sliderTagged(*callout, 0)->value(), 100);
  EXPECT_EQ(sliderTagged(*callout, 3)->value(), 30);
}

// Takes away the last chosen colour and follows the empty list through to the colours in the light
// buffers.
TEST_F(BokehPanelsTest, NoColourChosenRendersEveryLightAndGlowInSwatchEleven) {
  openPhoto();
  auto panel = openBokeh();
  ASSERT_NE(panel, nullptr);
  auto callout = openCallout(*panel, "shape");
  ASSERT_NE(callout, nullptr);
  auto colors = gridTagged(*callout, 2);
  ASSERT_NE(colors, nullptr);
  // A tap on a chosen swatch takes it off. As 11 is the one colour chosen at the start, the list
  // is then empty, and the glow list empties as well.
  tapGridItem(*colors, 11);
  settle();
  finishRenders();
  EXPECT_TRUE(panel->bokehFilter()->getColors().empty());
  EXPECT_TRUE(panel->bokehFilter()->getGlowColors().empty());
  const auto rendered = panel->renderedFilterClone();
  // The clone keeps the empty list, so the colour found by the next check comes from the building
  // of the lights and not from the list.
  EXPECT_TRUE(rendered->getColors().empty());
  expectAllLightsIn(*rendered, 11);
}

// Compares the dice with shuffleBokeh2Parameters() run directly on a fresh filter. Three seeds are
// tried one after another on the same panel, so each draw also has to replace the one before.
TEST_F(BokehPanelsTest, DiceShowsTheDrawnSettingsAndLeavesThePanelsFieldsAlone) {
  openPhoto();
  auto panel = openBokeh();
  ASSERT_NE(panel, nullptr);
  for (unsigned seed : {3u, 11u, 29u}) {
    PXBokeh2Filter expected;
    std::srand(seed);
    shuffleBokeh2Parameters(expected);
    // The direct call has used up part of the random sequence; seeding again lets the dice start
    // from the same point.
    std::srand(seed);
    tap(*findItem(*panel->panelGadget()->view(), "dice"));
    settle();
    finishRenders();
    const auto s = panel->bokehFilter()->settings();
    EXPECT_EQ(s, expected.settings()) << seed;
    EXPECT_EQ(panel->bokehFilter()->getColors(), expected.getColors());
    EXPECT_EQ(panel->renderedFilterClone()->settings(), s) << "the render saw the drawn settings";
    EXPECT_EQ(panel->shapeItem()->image(), ui::imageNamed("bokeh_" + std::to_string(s.shapeType)));
    EXPECT_EQ(panel->distributionItem()->image(),
              ui::imageNamed("bokeh_distribution_" + std::to_string(s.distributionType)));
    auto callout = openCallout(*panel, "parameters");
    ASSERT_NE(callout, nullptr);
    EXPECT_EQ(sliderTagged(*callout, 0)->value(), s.count);
    // A size ratio of 0.25 is 160 on the slider, which counts pixels of a 640-pixel reference. The
    // tolerance covers the rounding of that conversion.
    EXPECT_NEAR(sliderTagged(*callout, 1)->value(), s.sizeRatio * 640, 1e-9);
    EXPECT_EQ(sliderTagged(*callout, 3)->value(), s.rotation);
    // The callout is reopened for each seed, so it is closed here before the next tap on the dice.
    callout->hide();
    advanceBy(0.5);
  }
  // Reset puts the start values back.
  tap(*findItem(*panel->panelGadget()->view(), "reset"));
  settle();
  finishRenders();
  // A fresh filter with the start values set serves as the expected side, so this check follows
  // those values if they change.
  PXBokeh2Filter start;
  setBokehStartValues(start, 0.5);
  EXPECT_EQ(panel->bokehFilter()->settings(), start.settings());
  EXPECT_EQ(panel->renderedFilterClone()->getColors(), std::vector<int32_t>{11});
}

// A step carries its lights with it: the re-edit first shows those, and places new ones when the
// count changes.
TEST_F(BokehPanelsTest, ConfirmedStepReEditsWithItsOwnLightsFirstThenNewOnes) {
  openPhoto();
  auto panel = openBokeh();
  ASSERT_NE(panel, nullptr);
  auto callout = openCallout(*panel, "parameters");
  dragSlider(*sliderTagged(*callout, 2 + 1), 40);  // rotation: the same lights turned
  settle();
  finishRenders();
  // Cloned before the confirm, so it holds the lights the user last saw, for comparison with the
  // stored step.
  const auto onScreen = panel->renderedFilterClone();
  confirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  auto step = std::dynamic_pointer_cast<PXBokeh2Filter>(edits().filterArray()[0]);
  ASSERT_NE(step, nullptr);
  EXPECT_TRUE(step->isClone());
  EXPECT_TRUE(step->lightBuffers() == onScreen->lightBuffers()) << "the step holds the lights on screen";
  // The preview as confirmed, kept from before the re-edit because the panel's first render has to
  // match it.
  auto confirmed = PXCoreDataManager::sharedSingleton().previewResultImage();

  auto again = reEditLastStep<PXBokeh2PanelViewController>();
  ASSERT_NE(again, nullptr);
  finishRenders();
  auto first = again->renderedFilterClone();
  EXPECT_TRUE(first->lightBuffers() == step->lightBuffers());
  EXPECT_EQ(again->shapeItem()->image(), ui::imageNamed("bokeh_1"));
  // The first render's image is the confirmed one, pixel for pixel.
  ASSERT_NE(again->workingImage(), nullptr);
  EXPECT_EQ(pixelsOf(*again->workingImage()), pixelsOf(*confirmed));

  // A new count generates new lights.
  auto parameters = openCallout(*again, "parameters");
  ASSERT_NE(parameters, nullptr);
  dragSlider(*sliderTagged(*parameters, 0), 30);
  settle();
  finishRenders();
  auto changed = again->renderedFilterClone();
  // A count that had not changed would make this check meaningless, which is why the line above
  // asks for a value other than 100.
  EXPECT_NE(changed->count(), 100);
  EXPECT_FALSE(changed->lightBuffers() == step->lightBuffers());
}

// Runs both shuffles directly on filters, without an editor, over 3000 seeds. The bounds are
// checked with ASSERT so that the first seed out of range ends the run instead of filling the log.
TEST(BokehShuffleDraws, StayInTheirRangesAndFallBackToSwatchEleven) {
  bool sawEmptyColors = false;
  for (unsigned seed = 1; seed <= 3000; ++seed) {
    std::srand(seed);
    PXBokeh2Filter filter;
    PXBokehPanelFields fields;
    // Filter and fields are given their start values first, so that both are in a known state when
    // the shuffle changes them together.
    setBokehPanelStartValues(filter, fields);
    fields.shuffleParameters(filter);
    const auto s = filter.settings();
    ASSERT_GE(s.count, 15);
    ASSERT_LE(s.count, 100);
    // Turned back from a ratio into pixels of the 640-pixel reference, the unit of the bounds
    // below.
    const double size = s.sizeRatio * 640;
    const bool wide = s.shapeType == PXBokehShapeTypeHeart || s.shapeType == PXBokehShapeTypePentagram;
    // Hearts and pentagrams are drawn larger, from 31 pixels instead of 5, and may be turned by up
    // to 30 instead of 60. The 1e-9 allows for a ratio such as 31 / 640 not coming back as exactly
    // 31.
    ASSERT_GE(size, wide ? 31 - 1e-9 : 5 - 1e-9) << seed;
    ASSERT_LE(size, 122 + 1e-9);
    ASSERT_LE(s.rotation, wide ? 30 : 60) << seed;
    // A uniform distribution has no use for a range, so the draw must leave it at 0; other
    // distributions are not checked here.
    if (s.distributionType == PXBokehDistributionTypeUniform) ASSERT_EQ(s.range, 0) << seed;
    ASSERT_EQ(s.dispersion, 0) << "the random look draws no aberration";
    // The panel shows the fields while the render uses the filter, so the two must hold the same
    // count.
    ASSERT_EQ(fields.countValue, s.count);
    // The lights are built for the first seed without colours and skipped for later ones, which
    // keeps the 3000 rounds short.
    if (filter.getColors().empty() && !sawEmptyColors) {
      sawEmptyColors = true;
      // No render runs in this test, so the layout is prepared by hand to fill the light buffers.
      filter.prepareLayoutForImageSize({64, 48});
      std::array<float, 4> primary{}, secondary{};
      PXBokeh2Filter::paletteColor(11, primary, secondary);
      const auto buffers = filter.lightBuffers();
      // The first two of a vertex's four colour floats are compared, for every vertex of every
      // light.
      for (size_t v = 0; v < static_cast<size_t>(s.count) * PXBokeh2Filter::kVerticesPerLight; ++v) {
        ASSERT_FLOAT_EQ(buffers.primaryColorData[v * 4], primary[0]);
        ASSERT_FLOAT_EQ(buffers.primaryColorData[v * 4 + 1], primary[1]);
      }
    }
    // The panel's dice keeps to the same ranges and draws an aberration.
    std::srand(seed);
    // A separate filter, so that nothing drawn by the other shuffle is left in it.
    PXBokeh2Filter dice;
    shuffleBokeh2Parameters(dice);
    const auto d = dice.settings();
    if (d.distributionType == PXBokehDistributionTypeUniform) ASSERT_EQ(d.range, 0);
    ASSERT_GE(d.dispersion, 0);
    ASSERT_LE(d.dispersion, 1);
  }
  // Without such a seed the fallback check inside the loop would never have run, and the test
  // would pass without it.
  EXPECT_TRUE(sawEmptyColors) << "some seed draws no colour at all";
}

// Rolls 44 looks from fixed seeds and counts the bokeh steps in them, then takes the first look
// that had one through commit and re-edit. Fixed seeds give the same rolls on every run with the
// same random generator.
TEST_F(BokehPanelsTest, RandomLookCarriesABokehInAboutSixOfElevenRollsAndItReEditsAsRolled) {
  openPhoto();
  int withBokeh = 0;
  const int rolls = 44;
  std::shared_ptr<PXBokeh2Filter> rolled;
  unsigned rolledSeed = 0;
  for (int roll = 0; roll < rolls; ++roll) {
    std::srand(1000 + roll);
    edits().shuffle();
    finishRenders();
    settle();
    // A rolled look stays in its own array until finishShuffle(), so the steps are looked for
    // there and not among the edits.
    for (const auto& step : edits().shuffleFilterArray()) {
      if (auto bokeh = std::dynamic_pointer_cast<PXBokeh2Filter>(step)) {
        ++withBokeh;
        EXPECT_TRUE(bokeh->isClone());
        EXPECT_EQ(bokeh->internalName(), "bokeh2");
        // The first bokeh is kept with its seed, so that the same look can be rolled again below.
        if (!rolled) {
          rolled = bokeh;
          rolledSeed = 1000 + roll;
        }
      }
    }
  }
  // Six in eleven of 44 rolls is 24; the bounds allow ten either way, about three standard
  // deviations.
  EXPECT_GE(withBokeh, 14);
  EXPECT_LE(withBokeh, 34);
  ASSERT_NE(rolled, nullptr);

  // Roll that look again, commit it and re-edit its bokeh.
  std::srand(rolledSeed);
  // The look must depend on the seed alone and not on the looks rolled since, or the lights
  // compared below would differ.
  edits().shuffle();
  finishRenders();
  edits().finishShuffle();
  settle();
  ASSERT_GE(edits().count(), 1u);
  // The bokeh has to be the last step, as reEditLastStep() opens that one.
  auto step = std::dynamic_pointer_cast<PXBokeh2Filter>(edits().filterArray().back());
  ASSERT_NE(step, nullptr);
  EXPECT_TRUE(step->lightBuffers() == rolled->lightBuffers());
  auto panel = reEditLastStep<PXBokeh2PanelViewController>();
  ASSERT_NE(panel, nullptr);
  finishRenders();
  // The re-edit must render the lights stored in the step and not place new ones, even though no
  // panel made this step.
  EXPECT_TRUE(panel->renderedFilterClone()->lightBuffers() == step->lightBuffers());
  EXPECT_EQ(panel->bokehFilter()->settings(), step->settings());
}

// Covers the start state, one tab change in mid-slide, the separate glow colours and two rolls of
// the dice, on a single panel.
TEST_F(BokehPanelsTest, FourTabScreenSlidesItsTabsAndItsDiceShowsEveryDraw) {
  openPhoto();
  auto panel = pushFourTabScreen();
  ASSERT_NE(panel, nullptr);
  const auto screen = ui::mainScreen().size;
  // The view's bottom edge is at the screen height minus 60: it starts 400 above the screen's end
  // and is 340 high.
  EXPECT_EQ(panel->view()->frame(), gfx::makeRect(0, screen.height - 400, screen.width, 340));
  for (size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(panel->containerView()[i]->frame().maxY(), 310) << i;
  EXPECT_EQ(panel->colorGroup()->getChoosedItemTagByIndex(0), 11);
  EXPECT_EQ(panel->glowColorGroup()->getChoosedItemTagByIndex(0), 9);
  EXPECT_DOUBLE_EQ(panel->renderedFilterClone()->dispersion(), 0);

  // The tab change slides the containers in 0.25 s.
  tapAt(panel->segmentedCtrl()->convertPointToView(
      {panel->segmentedCtrl()->bounds().width() * 5 / 6, panel->segmentedCtrl()->bounds().height() / 2}, nullptr));
  // The tap was in the middle of the last third of the control, which is the segment with index 2.
  EXPECT_EQ(panel->segmentedCtrlCurrentSelectedIndex(), 2);
  auto glow = panel->containerView()[2];
  EXPECT_FALSE(glow->isHidden());
  advanceBy(0.125);
  // The presentation centre is where the view is drawn during the animation, so it shows the
  // movement and not the place it is bound for.
  const double midX = glow->presentationCenter().x;
  EXPECT_GT(midX, W() / 2 + 1) << "half-way in";
  EXPECT_LT(midX, W() * 1.5 - 1);
  // Together with the 0.125 s before, this passes the 0.25 s of the slide, after which the first
  // container must be hidden.
  advanceBy(0.15);
  EXPECT_DOUBLE_EQ(glow->presentationCenter().x, W() / 2);
  EXPECT_TRUE(panel->containerView()[0]->isHidden());

  // Glow colours are chosen apart from light colours.
  tapGridItem(*panel->glowColorGroup(), 3);
  settle();
  finishRenders();
  // The starting glow colour 9 stays chosen beside 3, and the light colours keep their 11.
  EXPECT_EQ(panel->bokehFilter()->getGlowColors(), (std::vector<int32_t>{3, 9}));
  EXPECT_EQ(panel->bokehFilter()->getColors(), std::vector<int32_t>{11});
  EXPECT_EQ(panel->renderedFilterClone()->getGlowColors(), (std::vector<int32_t>{3, 9}));

  // The dice: every control shows the drawn value.
  for (unsigned seed : {5u, 77u}) {
    PXBokehPanelFields expected;
    PXBokeh2Filter drawn;
    std::srand(seed);
    expected.shuffleParameters(drawn);
    // The same seed as for the direct shuffle above, so the dice must come to the same draws.
    std::srand(seed);
    tap(*findItem(*panel->panelGadget()->view(), "dice"));
    settle();
    finishRenders();
    const auto& f = panel->fields();
    EXPECT_EQ(panel->bokehFilter()->settings(), drawn.settings()) << seed;
    // Pairs of slider tag and drawn value. Tags 11 and 12 belong to the glow, which has its own
    // size and brightness.
    const std::pair<int, double> shown[] = {
        {0, expected.countValue},      {1, expected.sizeValue},        {2, expected.brightnessValue},
        {3, expected.rotationValue},   {4, expected.distortionValue},  {5, expected.rangeValue},
        {6, expected.saturationValue}, {11, expected.glowSizeValue},   {12, expected.glowBrightnessValue},
    };
    for (const auto& [tag, value] : shown) EXPECT_DOUBLE_EQ(panel->sliderWithTag(tag)->value(), value) << tag;
    EXPECT_EQ(f.countValue, expected.countValue);
    EXPECT_EQ(panel->blendModeSegmentedCtrl()->selectedSegmentIndex(), expected.blendModeCurrentSelectedIndex);
    EXPECT_EQ(panel->shapeGroup()->getChoosedItemTagByIndex(0), drawn.shapeType());
    EXPECT_EQ(panel->distributionGroup()->getChoosedItemTagByIndex(0), drawn.distributionType());
    std::vector<int32_t> chosen;
    for (int i = 0; i < panel->colorGroup()->getChoosedItemsCount(); ++i) {
      chosen.push_back(panel->colorGroup()->getChoosedItemTagByIndex(i));
    }
    auto colours = drawn.getColors();
    // The chosen items come in tag order, so a draw of {7, 2} has to be compared as {2, 7}.
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(chosen, colours);
    EXPECT_EQ(panel->renderedFilterClone()->settings(), drawn.settings());
  }
}

// Shape and colours are chosen by tapping grid items, then the step is confirmed and undone from
// the menu.
TEST_F(BokehPanelsTest, WalkOverlayMenuBokehPentagramTwoColoursConfirmUndo) {
  openPhoto();
  // Pixels rather than the image object, as the undo may bring back an equal picture in a new
  // image.
  const auto before = pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage());
  auto panel = openBokeh();
  ASSERT_NE(panel, nullptr);
  auto callout = openCallout(*panel, "shape");
  ASSERT_NE(callout, nullptr);
  tapGridItem(*gridTagged(*callout, 0), PXBokehShapeTypePentagram);
  tapGridItem(*gridTagged(*callout, 2), 0);
  tapGridItem(*gridTagged(*callout, 2), 5);
  settle();
  finishRenders();
  EXPECT_EQ(panel->shapeItem()->image(), ui::imageNamed("bokeh_5"));
  // The taps add to the swatch chosen at the start instead of replacing it, so 11 is still in the
  // list.
  EXPECT_EQ(panel->bokehFilter()->getColors(), (std::vector<int32_t>{0, 5, 11}));
  confirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  auto step = std::dynamic_pointer_cast<PXBokeh2Filter>(edits().filterArray()[0]);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->shapeType(), PXBokehShapeTypePentagram);
  EXPECT_NE(pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage()), before);
  undoFromMenu();
  EXPECT_EQ(edits().count(), 0u);
  EXPECT_EQ(pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage()), before);
}

// Drags one slider on the middle tab and follows its value into the confirmed step, then undoes
// the step.
TEST_F(BokehPanelsTest, WalkFourTabScreenByClassNameSliderConfirmUndo) {
  openPhoto();
  const auto before = pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage());
  auto panel = pushFourTabScreen();
  ASSERT_NE(panel, nullptr);
  tapAt(panel->segmentedCtrl()->convertPointToView(
      {panel->segmentedCtrl()->bounds().width() / 2, panel->segmentedCtrl()->bounds().height() / 2}, nullptr));
  // Lets the slide to the middle tab end, so that the drag meets the slider at its final place.
  advanceBy(0.5);
  dragSlider(*panel->sliderWithTag(2), -60);  // brightness
  settle();
  finishRenders();
  EXPECT_LT(panel->fields().brightnessValue, 1);
  confirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  auto step = std::dynamic_pointer_cast<PXBokeh2Filter>(edits().filterArray()[0]);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->internalName(), "bokeh2");
  // Checked against the panel's field and not a fixed number, since the value depends on how far
  // the drag moves the slider.
  EXPECT_DOUBLE_EQ(step->brightness(), panel->fields().brightnessValue);
  EXPECT_NE(pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage()), before);
  undoFromMenu();
  EXPECT_EQ(edits().count(), 0u);
  EXPECT_EQ(pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage()), before);
}

// ---------------------------------------------------------------- goldens

TEST_F(BokehPanelsTest, GoldenShapeCallout) {
  openPhoto();
  // Seeded before the panel opens: its first render places the lights, and another place for one
  // light would change the golden image.
  std::srand(4);  // the lights' places
  auto panel = openBokeh();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(openCallout(*panel, "shape"), nullptr);
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("bokeh_shape_callout", 667));
}

// Holds the screen with its first tab showing against a stored image.
TEST_F(BokehPanelsTest, GoldenFourTabScreenOnFacula1) {
  openPhoto();
  // The seed must come before the push, as the lights are placed by the render that runs inside
  // pushFourTabScreen().
  std::srand(4);
  auto panel = pushFourTabScreen();
  ASSERT_NE(panel, nullptr);
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("bokeh_four_tab_facula1", 667));
}

}  // namespace
