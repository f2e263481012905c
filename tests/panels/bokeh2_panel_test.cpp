// The overlay menu's Bokeh (the bokeh panel): its bar and callouts, the
// colours, the dice and reset, confirm and re-edit of its steps, a walk
// through it and what its shape callout looks like.

#include <algorithm>
#include <tuple>

#include "platform/foundation/log.h"
#include "platform/ui/label.h"
#include "tests/panels/bokeh_panel_test_util.h"

namespace bokeh2_panel_test {

using namespace bokehtest;

// Opens the bokeh panel from the overlay menu, works its callouts, colour grid, dice and reset,
// and compares what the controls show with the panel's bokehFilter() and with
// renderedFilterClone(), the filter as it was rendered. openBokeh() returns with the first render
// done; tests that change the filter then settle and finish the renders before they read the
// result. Confirmed steps are taken from the edit list and opened again through reEditLastStep().
// The draws follow std::srand(), so a seed set just before a draw makes it repeatable.
TEST_F(BokehPanelsTest, OpensWithAHundredHeartsAlongTheBordersRenderedOnce) {
  openPhoto();
  fnd::LogCapture log;
  auto panel = openBokeh();
  ASSERT_NE(panel, nullptr);
  // The shape and placement items show the filter's own icons, and opening
  // the panel reports no icon as missing.
  EXPECT_EQ(log.countContaining("imageNamed"), 0u);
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

  // Read from the rendered clone rather than the panel's own filter, so the checks cover what
  // reached the image.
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
    // Each light takes 12 floats of positionData, so light 3 starts at index 36; the two read here
    // are its first x and y.
    const float x = buffers.positionData[i * 12], y = buffers.positionData[i * 12 + 1];
    places.insert({x, y});
    // A light fails when both coordinates are within 0.15 of zero: (0.05, 0.4) passes and (0.05,
    // 0.1) fails.
    EXPECT_FALSE(std::fabs(x) < 0.15f && std::fabs(y) < 0.15f) << x << "," << y;  // from the centre
  }
  // At least 91 different places are asked for, which leaves room for a few lights whose random
  // places happen to coincide.
  EXPECT_GT(places.size(), 90u);
  EXPECT_FALSE(panel->isRenderPending());
  EXPECT_TRUE(panel->canConfirm());
}

// Opens the four callouts in turn for their sizes, then reads the parameters callout's sliders
// against the filter's start values.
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
    // openCallout() returns the popup that floats after the tap, so this one is hidden and given
    // time to go before the next is opened.
    callout->hide();
    advanceBy(0.5);
  }
  // The size slider: 5 to 150 shown as 1 to 100.
  auto callout = openCallout(*panel, "parameters");
  ASSERT_NE(callout, nullptr);
  auto size = sliderTagged(*callout, 1);
  ASSERT_NE(size, nullptr);
  EXPECT_DOUBLE_EQ(size->value(), 77);
  // Sets the slider without a drag, then runs the label's update by hand, so the text can be read
  // at once.
  const auto shown = [&](double value) {
    size->setValue(value);
    size->updateLabelAction(*size);
    return size->label()->text();
  };
  EXPECT_EQ(shown(5), "1");
  EXPECT_EQ(shown(150), "100");
  // The mapping is linear: (77 - 5) / 145 * 99 + 1 is about 50.2, shown as 50.
  EXPECT_EQ(shown(77), "50");
  EXPECT_EQ(sliderTagged(*callout, 0)->value(), 100);
  EXPECT_EQ(sliderTagged(*callout, 3)->value(), 30);
}

// Each callout slider's label, range, default mark and shown range; a step
// loaded from a record with numbers beyond the sliders shows them as
// recorded, the value labels past the shown ends.
TEST_F(BokehPanelsTest, CalloutSlidersShowTheirRangesAndRecordedNumbersBeyondThem) {
  openPhoto();
  auto panel = openBokeh();
  ASSERT_NE(panel, nullptr);
  struct Case {
    const char* callout;
    int tag;
    const char* label;
    double minimum, maximum, shownMinimum, shownMaximum, mark;
  };
  // The shown range can differ from the real one: Distortion runs from 0 to 3 but is shown as 0 to
  // 100, so its mark of 0.6 stands at 20.
  const Case cases[] = {
      {"distribution", 5, "Range", 0, 1, 0, 100, 0.35},  {"parameters", 0, "Amount", 0, 500, 0, 500, 100},
      {"parameters", 1, "Size", 5, 150, 1, 100, 77},      {"parameters", 3, "Rotation", 0, 360, 0, 360, 30},
      {"lenseffect", 4, "Distortion", 0, 3, 0, 100, 0.6}, {"lenseffect", 7, "Aberration", 0, 1, 0, 100, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto callout = openCallout(*panel, c.callout);
    ASSERT_NE(callout, nullptr);
    auto slider = sliderTagged(*callout, c.tag);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimumValue(), c.minimum);
    EXPECT_EQ(slider->maximumValue(), c.maximum);
    EXPECT_EQ(slider->displayMinimumValue(), c.shownMinimum);
    EXPECT_EQ(slider->displayMaximumValue(), c.shownMaximum);
    EXPECT_EQ(slider->defaultValue(), c.mark);
    EXPECT_EQ(slider->value(), c.mark) << "a new panel starts at the marks";
    EXPECT_FALSE(slider->displayAsFloat());
    const auto labels = all<ui::Label>(*callout);
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const auto& l) { return l->text() == c.label; }));
    callout->hide();
    advanceBy(0.5);
  }
  // The first panel is closed before a step is added, so the re-edit below opens a panel of its
  // own.
  panel->cancelAction();
  settle();

  // A plain filter carrying the internal name writes the record, so the out-of-range numbers reach
  // the data without passing through the panel's sliders; PXBokeh2Filter then has to read them
  // back.
  PXOriginalFilter writer;
  writer.setInternalName("bokeh2");
  auto& record = *writer.parameterValueContainer();
  record.setIntValue_forParameter(900, PXBokeh2Filter::kCount);
  record.setFloatValue_forParameter(0.5f, PXBokeh2Filter::kSizeRatio);  // 320 on the 640-pixel reference
  record.setFloatValue_forParameter(-400, PXBokeh2Filter::kRotation);
  auto step = std::make_shared<PXBokeh2Filter>();
  ASSERT_NE(step->loadFromData(writer.saveToData()), 0u);
  edits().addFilter(step);
  edits().updatePreviewImage({});
  finishRenders();
  auto again = reEditLastStep<PXBokeh2PanelViewController>();
  ASSERT_NE(again, nullptr);
  finishRenders();
  auto callout = openCallout(*again, "parameters");
  ASSERT_NE(callout, nullptr);
  // Size is extrapolated past its shown end: (320 - 5) / 145 * 99 + 1 is about 216. Amount and
  // Rotation are shown one to one, so 900 and -400 appear unchanged.
  const std::tuple<int, double, const char*> shown[] = {{0, 900, "900"}, {1, 320, "216"}, {3, -400, "-400"}};
  for (const auto& [tag, value, text] : shown) {
    auto slider = sliderTagged(*callout, tag);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), value) << tag;
    EXPECT_EQ(slider->label()->text(), text) << tag;
  }
}

// Empties the colour choice and checks that the lights still get a colour, in the buffers that are
// drawn and not just in the lists.
TEST_F(BokehPanelsTest, NoColourChosenRendersEveryLightAndGlowInSwatchEleven) {
  openPhoto();
  auto panel = openBokeh();
  ASSERT_NE(panel, nullptr);
  auto callout = openCallout(*panel, "shape");
  ASSERT_NE(callout, nullptr);
  auto colors = gridTagged(*callout, 2);
  ASSERT_NE(colors, nullptr);
  // Swatch 11 is the colour chosen at the start, so this tap takes it off and leaves none. The
  // glow list, which started with 9, empties with it.
  tapGridItem(*colors, 11);
  settle();
  finishRenders();
  EXPECT_TRUE(panel->bokehFilter()->getColors().empty());
  EXPECT_TRUE(panel->bokehFilter()->getGlowColors().empty());
  const auto rendered = panel->renderedFilterClone();
  // The list stays empty in the rendered clone too: swatch 11 is a fallback applied when the
  // lights are built, not a colour put into the list.
  EXPECT_TRUE(rendered->getColors().empty());
  expectAllLightsIn(*rendered, 11);
}

// Runs the same draw twice from one seed, once straight into a filter and once through the dice,
// and expects the same settings in the panel, the render and the controls.
TEST_F(BokehPanelsTest, DiceShowsTheDrawnSettingsAndLeavesThePanelsFieldsAlone) {
  openPhoto();
  auto panel = openBokeh();
  ASSERT_NE(panel, nullptr);
  for (unsigned seed : {3u, 11u, 29u}) {
    PXBokeh2Filter expected;
    std::srand(seed);
    shuffleBokeh2Parameters(expected);
    // Seeded again right before the tap; a random draw made between this line and the dice would
    // shift the sequence and break the comparison.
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
    // The slider holds pixels on a 640-pixel reference while the filter holds a ratio, so 0.5 is
    // 320. The small tolerance allows for rounding in the conversion.
    EXPECT_NEAR(sliderTagged(*callout, 1)->value(), s.sizeRatio * 640, 1e-9);
    EXPECT_EQ(sliderTagged(*callout, 3)->value(), s.rotation);
    callout->hide();
    advanceBy(0.5);
  }
  // Reset puts the start values back.
  tap(*findItem(*panel->panelGadget()->view(), "reset"));
  settle();
  finishRenders();
  PXBokeh2Filter start;
  setBokehStartValues(start);
  EXPECT_EQ(panel->bokehFilter()->settings(), start.settings());
  EXPECT_EQ(panel->renderedFilterClone()->getColors(), std::vector<int32_t>{11});
}

// Confirms a changed bokeh, re-edits it and expects the same lights and pixels until a setting
// that needs new lights is changed.
TEST_F(BokehPanelsTest, ConfirmedStepReEditsWithItsOwnLightsFirstThenNewOnes) {
  openPhoto();
  auto panel = openBokeh();
  ASSERT_NE(panel, nullptr);
  auto callout = openCallout(*panel, "parameters");
  dragSlider(*sliderTagged(*callout, 2 + 1), 40);  // rotation: the same lights turned
  settle();
  finishRenders();
  // Taken before the confirm, as the record of the lights on screen that the step must keep.
  const auto onScreen = panel->renderedFilterClone();
  confirm(*panel);
  ASSERT_EQ(edits().count(), 1u);
  auto step = std::dynamic_pointer_cast<PXBokeh2Filter>(edits().filterArray()[0]);
  ASSERT_NE(step, nullptr);
  EXPECT_TRUE(step->isClone());
  EXPECT_TRUE(step->lightBuffers() == onScreen->lightBuffers()) << "the step holds the lights on screen";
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
  // The drag has to move the count off its start value of 100, or the buffer check below would say
  // nothing about a new count.
  EXPECT_NE(changed->count(), 100);
  EXPECT_FALSE(changed->lightBuffers() == step->lightBuffers());
}

// Walks from the menu to a confirmed step and back, with the preview's pixels from before as the
// measure of the undo.
TEST_F(BokehPanelsTest, WalkOverlayMenuBokehPentagramTwoColoursConfirmUndo) {
  openPhoto();
  const auto before = pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage());
  auto panel = openBokeh();
  ASSERT_NE(panel, nullptr);
  auto callout = openCallout(*panel, "shape");
  ASSERT_NE(callout, nullptr);
  tapGridItem(*gridTagged(*callout, 0), PXBokehShapeTypePentagram);
  // Taps on swatches not yet chosen add to the choice, so 0 and 5 join the starting 11 and the
  // list becomes {0, 5, 11}.
  tapGridItem(*gridTagged(*callout, 2), 0);
  tapGridItem(*gridTagged(*callout, 2), 5);
  settle();
  finishRenders();
  EXPECT_EQ(panel->shapeItem()->image(), ui::imageNamed("bokeh_5"));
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

TEST_F(BokehPanelsTest, GoldenShapeCallout) {
  openPhoto();
  // Must come before openBokeh(), because the first render, which places the lights, is done
  // inside it.
  std::srand(4);  // the lights' places
  auto panel = openBokeh();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(openCallout(*panel, "shape"), nullptr);
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("bokeh_shape_callout", 667));
}

}  // namespace
