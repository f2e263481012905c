// The overlay panels on the launched editor: "none" and the chosen overlay,
// the matrices the turns, mirrors and tiles write, reset, re-edit, the
// shuffle's draws, the layout, and a walk per panel from the overlay menu
// with what it looks like.
//
// A process of its own: the shared preview controller and the busy
// indicator are made once per process, here for the default screen.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "editor/edit_stack_services.h"
#include "engine/core_data_manager.h"
#include "filters/effect/overlay.h"
#include "panels/overlay/overlay_panels.h"
#include "platform/foundation/log.h"
#include "tests/panels/panels_test_util.h"

namespace overlay_panels_test {

using panelstest::findItem;
using Matrix = std::array<float, 9>;

// The nine floats act on row vectors: x' = m[0]x + m[3]y + m[6] and y' = m[1]x + m[4]y + m[7]. A
// shift therefore sits in the seventh and eighth elements, and the ones here on the diagonal leave
// a point where it is.
constexpr Matrix kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Tests come in two kinds. Those that open a photo drive the panel on the launched editor and wait
// for its renders; those that use panelOver build a panel alone and read the numbers it would
// render with.
class OverlayPanelsTest : public panelstest::PanelsTest {
 protected:
  // A panel built off screen over a flat preview result of that size.
  template <class T>
  std::shared_ptr<T> panelOver(int w, int h) {
    // Four bytes per pixel, all at 128; 640 x 480 makes 1,228,800 bytes. The cast to size_t comes
    // first so that the product is not worked out in int.
    std::vector<uint8_t> px(size_t(w) * h * 4, 128);
    auto preview = std::make_shared<PXImageWrapper>();
    preview->copyPixelData_width_height(px.data(), w, h);
    // The preview is set before the panel is made, since the tile scales are worked out from the
    // picture's size: 640 x 480 is behind the numbers expected below.
    PXCoreDataManager::sharedSingleton().setPreviewResultImage(preview);
    auto panel = std::make_shared<T>();
    // Both results are dropped. The calls are there so that the view and the gadget exist before a
    // test reaches for the bar or the transform buttons.
    panel->view();
    panel->panelGadget();
    return panel;
  }
  // A missing name fails here and returns before the item is dereferenced. ASSERT leaves only this
  // helper, not the calling test, and it needs a void function.
  static void choose(PXDecorationPanelViewController& panel, const std::string& name) {
    auto item = panel.actionBar()->getChooseListItem(name);
    ASSERT_NE(item, nullptr) << name;
    panel.chooseItem(*item);
  }
  // A value that is absent or not nine floats long fails the check and yields nine zeros, so
  // nothing is read past its end and the caller can go on comparing. The check is an EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  static Matrix matrixOf(const PXFilterParameterValueContainer& c, std::string_view name) {
    Matrix m{};
    const auto stored = c.getFloat32CArrayValueForParameter(name);
    EXPECT_TRUE(stored && stored->size() == 9) << name;
    if (stored && stored->size() == 9) std::copy(stored->begin(), stored->end(), m.begin());
    return m;
  }
  // Each element is compared on its own within 1e-6, which absorbs float rounding, and a failure
  // names the element's index.
  static void expectMatrix(const Matrix& actual, const Matrix& expected, const char* what) {
    for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << what << " [" << i << "]";
  }
  // This gives the settings themselves, not a copy of them, so a test that wants to keep or change
  // them clones them first, as the re-edit test does.
  static const PXFilterParameterValueContainer& next(const PXPanelViewController& panel) {
    return *panel.filterParameterValueContainer();
  }
};

TEST_F(OverlayPanelsTest, NoneAtFirstThenAnOverlayRendersWithOneInFlightAndOneOwed) {
  openPhoto();
  const auto photo = previewResult();
  auto panel = openFromMenu<PXDecorationPanelViewController>("overlay", "paper");
  ASSERT_NE(panel, nullptr);
  settle();
  // The chosen row is -1 for "none", even though the bar does have a current item of that name.
  EXPECT_EQ(panel->chosenRow(), -1);
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "none");
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 0);
  EXPECT_EQ(panel->renderToken(), 0u) << "nothing renders on \"none\"";
  EXPECT_EQ(onScreen(), photo);
  EXPECT_TRUE(panel->panelGadget()->isConfirmActive());

  // An overlay: the slider at 100, one render at strength 1.
  choose(*panel, "canvas2");
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 1);
  EXPECT_EQ(panel->blendFactorSlider()->label()->text(), "100");
  // The token counts the renders asked for, so it reads 1 straight after the choice, before the
  // result is there.
  EXPECT_EQ(panel->renderToken(), 1u);
  settle();
  EXPECT_FLOAT_EQ(panel->filter()->parameterValueContainer()->getFloatValueForParameter("blendFactor"), 1.0f);
  EXPECT_EQ(onScreen(), panel->image());

  // Moves while a render is in flight cost one more render, 10 ms after it.
  auto& slider = *panel->blendFactorSlider();
  // A move is a value set on the slider and then a ValueChanged event sent by hand; the event is
  // what the token answers to.
  slider.setValue(0.8);
  slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
  EXPECT_EQ(panel->renderToken(), 2u);
  // Three moves during one render leave a single render owed. 0.7 and 0.6 are never drawn; the
  // owed render reads the slider when it starts and finds 0.5.
  for (double v : {0.7, 0.6, 0.5}) {
    slider.setValue(v);
    slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
  }
  EXPECT_EQ(panel->renderToken(), 2u) << "one in flight";
  // The empty block waits behind the render already on the queue, and runPending then delivers its
  // result. Neither moves the clock, so the 10 ms wait has not begun to run out.
  filterQueue()->sync([] {});
  dispatch::runPending();
  EXPECT_EQ(panel->renderToken(), 2u) << "the owed one waits 10 ms";
  // 11 ms is just past the 10 ms wait, enough to start the owed render.
  advanceBy(0.011);
  EXPECT_EQ(panel->renderToken(), 3u);
  settle();
  // Still 3 after settling: the three moves were paid for with one render and no further one is
  // owed.
  EXPECT_EQ(panel->renderToken(), 3u);
  EXPECT_FLOAT_EQ(panel->filter()->parameterValueContainer()->getFloatValueForParameter("blendFactor"), 0.5f);

  // "none" chosen while a render is in flight: its result never shows.
  choose(*panel, "sand");
  // Without a render in flight at this point the next choice would prove nothing about late
  // results, so the test stops here if there is none.
  ASSERT_TRUE(panel->isProcessing());
  choose(*panel, "none");
  settle();
  EXPECT_EQ(panel->image(), nullptr);
  EXPECT_EQ(onScreen(), photo);
  // An overlay is brought back and finished, so that the next part leaves "none" to clear a
  // picture that is really on show.
  choose(*panel, "canvas2");
  settle();

  // Back to "none": the slider hides and the photo shows; confirm adds
  // nothing.
  choose(*panel, "none");
  EXPECT_EQ(panel->blendFactorSlider()->alpha(), 0);
  // There is no settling before this check: the photo comes back with the choice itself, not with
  // a later render.
  EXPECT_EQ(onScreen(), photo);
  tapGadget(*panel, "confirm");
  advanceBy(0.5);
  EXPECT_EQ(edits().count(), 0u);
  EXPECT_TRUE(panel->isClosed());
}

// Nothing is rendered for these checks. Each action rewrites the panel's next settings at once,
// and the test reads the matrices and the turn count from there.
TEST_F(OverlayPanelsTest, TilesTurnsMirrorsAndReset) {
  auto paper = panelOver<PXPaperPanelViewController>(640, 480);
  choose(*paper, "canvas1");
  // On a picture of 640 x 480 these scales come to a square tile of 320 pixels: 640 / 320 = 2
  // across and 480 / 320 = 1.5 down.
  expectMatrix(matrixOf(next(*paper), "overlayMatrix"), {2, 0, 0, 0, 1.5, 0, 0, 0, 1}, "canvas1 tiles");
  expectMatrix(matrixOf(next(*paper), "rotateMatrix"), kIdentity, "no turn");

  // The buttons are passed in the panel's order: 0 turns left, 1 turns right, 2 mirrors
  // horizontally and 3 mirrors vertically.
  paper->rotateLeftAction(*paper->transformButtons()[0]);
  EXPECT_EQ(next(*paper).getIntValueForParameter("rotateCount"), 1);
  // A left turn sends (x, y) to (1 - y, x). The 1 in the seventh element brings the turned square
  // back into 0..1; without it x would run from -1 to 0.
  expectMatrix(matrixOf(next(*paper), "rotateMatrix"), {0, 1, 0, -1, 0, 0, 1, 0, 1}, "left90");
  // The overlay matrix: the tile scale first, then the turn.
  const PXOverlayTransform overlay = PXOverlayTransform::fromMatrix(matrixOf(next(*paper), "overlayMatrix"));
  // Traced: the tiles take (0.25, 0.5) to (0.5, 0.75), and the turn takes that to (1 - 0.75, 0.5)
  // = (0.25, 0.5). In the other order the result would be (1, 0.375), so this point tells the two
  // orders apart.
  const gfx::Point p = overlay.apply({0.25, 0.5});
  EXPECT_NEAR(p.x, 1 - 0.75, 1e-6);
  EXPECT_NEAR(p.y, 0.5, 1e-6);
  paper->rotateRightAction(*paper->transformButtons()[1]);
  // A left turn adds one to the count and a right turn takes one off, so the pair ends at 0 and,
  // with it, at the plain matrix.
  EXPECT_EQ(next(*paper).getIntValueForParameter("rotateCount"), 0);
  expectMatrix(matrixOf(next(*paper), "rotateMatrix"), kIdentity, "left then right");

  // Mirrors and turns, then reset: identity and no turns in the next settings.
  paper->flipHorizontalAction(*paper->transformButtons()[2]);
  paper->flipVerticalAction(*paper->transformButtons()[3]);
  paper->rotateLeftAction(*paper->transformButtons()[0]);
  // Two mirrors and a turn must not cancel out, or the check after the reset would pass without
  // any reset.
  EXPECT_NE(matrixOf(next(*paper), "rotateMatrix"), kIdentity);
  paper->resetAction();
  EXPECT_EQ(paper->chosenRow(), -1);
  // Reset leaves no row chosen, so an overlay is chosen again to get settings whose matrices can
  // be read.
  choose(*paper, "sand");
  EXPECT_EQ(next(*paper).getIntValueForParameter("rotateCount"), 0);
  expectMatrix(matrixOf(next(*paper), "rotateMatrix"), kIdentity, "after reset");

  // A stretched overlay draws with the turns alone.
  auto grunge = panelOver<PXNoisePanelViewController>(640, 480);
  choose(*grunge, "grunge02");
  grunge->rotateRightAction(*grunge->transformButtons()[1]);
  grunge->flipHorizontalAction(*grunge->transformButtons()[2]);
  // With no tile scale in front, the overlay matrix is the turn matrix itself, mirror included.
  expectMatrix(matrixOf(next(*grunge), "overlayMatrix"), matrixOf(next(*grunge), "rotateMatrix"), "stretched");
  EXPECT_EQ(next(*grunge).getIntValueForParameter("decorateMode"), 2);
  EXPECT_EQ(next(*grunge).getIntValueForParameter("blendMode"), 4);

  // The vignette panel has no transform buttons; its matrices stay plain.
  auto vignette = panelOver<PXVignettePanelViewController>(640, 480);
  for (const char* name : {"left90", "right90", "fliph", "flipv"}) {
    EXPECT_EQ(findItem(*vignette->panelGadget()->view(), name), nullptr) << name;
    // The same names are looked up on the paper panel, where they must be found; a misspelt name
    // could otherwise pass as a missing button.
    EXPECT_NE(findItem(*paper->panelGadget()->view(), name), nullptr) << name;
  }
  choose(*vignette, "vignette3");
  expectMatrix(matrixOf(next(*vignette), "overlayMatrix"), kIdentity, "vignette");
  expectMatrix(matrixOf(next(*vignette), "rotateMatrix"), kIdentity, "vignette");

  // An image that cannot be loaded never makes an infinite tile scale.
  fnd::LogCapture log;
  // The scale falls back to 1 on both axes, and the one log line tells such a fallback from a real
  // scale of 1.
  const PXOverlayTransform missing = overlayTileScale("no_such_overlay", 1024, {640, 480});
  EXPECT_EQ(missing.a, 1);
  EXPECT_EQ(missing.d, 1);
  EXPECT_EQ(log.countContaining("a scale of 1 is used"), 1u);
}

TEST_F(OverlayPanelsTest, ReEditRestoresTheOverlayAndItsTurnsOrLeavesNone) {
  openPhoto();
  const auto photo = previewResult();
  // A step whose overlay the grunge panel does not list.
  auto unknown = std::make_shared<PXOverlayFilter>();
  // "noise" is the internal name the grunge panel goes by, so the step opens that panel although
  // its overlay is not one of the panel's rows.
  unknown->setInternalName("noise");
  unknown->parameterValueContainer()->setStringValue_forParameter("wallpaper", "overlayImage");
  unknown->parameterValueContainer()->setFloatValue_forParameter(0.6f, "blendFactor");
  auto panel = reEditFromHistory<PXDecorationPanelViewController>(unknown);
  ASSERT_NE(panel, nullptr);
  advanceBy(0.3);
  settle();
  EXPECT_EQ(panel->actionBar()->currentItem()->internalName(), "none");
  EXPECT_EQ(panel->chosenRow(), -1);
  EXPECT_EQ(panel->renderToken(), 0u);
  // The step being re-edited is left out of the picture on show, and with nothing chosen no render
  // replaces it.
  EXPECT_EQ(testsupport::pixelsOf(*onScreen()), testsupport::pixelsOf(*previewResult()))
      << "the photo before the step, unchanged";
  tapGadget(*panel, "confirm");
  settle();
  finishRenders();
  ASSERT_EQ(edits().count(), 1u);
  // The same object is expected, not an equal one: confirming on "none" neither replaces nor
  // removes the step.
  EXPECT_EQ(edits().getUndoFilterAtIndex(0), unknown) << "the recorded step stays as it was";
  (void)photo;

  // A step with its matrices: the turns come back and it renders at once.
  auto turned = panelOver<PXPaperPanelViewController>(640, 480);
  choose(*turned, "canvas1");
  turned->rotateLeftAction(*turned->transformButtons()[0]);
  turned->flipVerticalAction(*turned->transformButtons()[3]);
  auto recorded = std::make_shared<PXOverlayFilter>();
  // The settings are cloned because the strength is changed to 0.4 on the next line, and the
  // settings of the first panel are still needed for the comparisons at the end.
  recorded->setParameterValueContainer(next(*turned).clone());
  recorded->parameterValueContainer()->setFloatValue_forParameter(0.4f, "blendFactor");
  // A new panel has no turns of its own, so whatever it shows after the call has come from the
  // recorded step.
  auto fresh = panelOver<PXPaperPanelViewController>(640, 480);
  fresh->setReEditFilterData(recorded);
  EXPECT_EQ(fresh->actionBar()->currentItem()->internalName(), "canvas1");
  EXPECT_EQ(fresh->blendFactorSlider()->alpha(), 1);
  // The slider holds a double made from a float. 0.4f widens to about 0.400000006, which is not
  // the double 0.4, so the expected value has to be written as a float too.
  EXPECT_DOUBLE_EQ(fresh->blendFactorSlider()->value(), 0.4f);
  // Only turns are counted; the vertical mirror comes back through the matrix, which is compared
  // next.
  EXPECT_EQ(fresh->rotateCount(), 1);
  expectMatrix(matrixOf(next(*fresh), "rotateMatrix"), matrixOf(next(*turned), "rotateMatrix"), "turns back");
  expectMatrix(matrixOf(next(*fresh), "overlayMatrix"), matrixOf(next(*turned), "overlayMatrix"), "tiles again");
}

// The random draws are checked by their spread over many rolls, with a fixed seed before each
// series so that a run can be repeated.
TEST_F(OverlayPanelsTest, ShuffleDrawsAStepInSixOfElevenWithTurnsMirrorsStrengthAndTiles) {
  auto& services = PXEditStackServices::shared();
  for (const char* name : {"PXPaperPanelViewController", "PXNoisePanelViewController", "PXLightleakPanelViewController"}) {
    EXPECT_TRUE(static_cast<bool>(services.shuffleProviderFactory(name))) << name;
  }
  // The vignette panel registers no provider, so the dice have nothing to ask it for.
  EXPECT_FALSE(static_cast<bool>(services.shuffleProviderFactory("PXVignettePanelViewController")));

  // A light leak drawn by the dice is named as the panel names it.
  std::srand(5);
  const PXDecorationShuffleProvider leaks(lightleakOverlayFamily());
  for (int i = 0; i < 40; ++i) {
    const auto step = leaks.makeShuffleStep({640, 480});
    // A null step means that this roll adds no overlay, which is a normal outcome and is passed
    // over.
    if (!step) continue;
    const std::string image = step->parameterValueContainer()->getStringValueForParameter("overlayImage").value_or("");
    // Dropping the nine letters of "lightleak" leaves the number, so "lightleak2" is expected as
    // "Light Leak 2"; "none" has its own name.
    EXPECT_EQ(step->name(), image == "none" ? "None" : "Light Leak " + image.substr(9)) << image;
  }

  std::srand(7);
  const PXDecorationShuffleProvider paper(paperOverlayFamily());
  constexpr int kRolls = 4000;
  int steps = 0;
  std::set<int> turns;
  std::set<std::string> shapes;
  int canvas1Plain = 0;
  for (int i = 0; i < kRolls; ++i) {
    const auto step = paper.makeShuffleStep({640, 480});
    if (!step) continue;
    ++steps;
    const auto& c = *step->parameterValueContainer();
    EXPECT_EQ(step->internalName(), "paper");
    const float strength = c.getFloatValueForParameter("blendFactor");
    EXPECT_GE(strength, 0.3f);
    EXPECT_LE(strength, 1.0f);
    const int n = c.getIntValueForParameter("rotateCount");
    turns.insert(n);
    const Matrix rotate = matrixOf(c, "rotateMatrix");
    const std::string image = c.getStringValueForParameter("overlayImage").value_or("");
    // A step can also carry "none". Its matrices must both be plain, and it is left out of the
    // shapes counted below, which need a real overlay.
    if (image == "none") {
      EXPECT_EQ(rotate, kIdentity);
      EXPECT_EQ(matrixOf(c, "overlayMatrix"), kIdentity);
      continue;
    }
    // The turn and mirror, read from where the matrix sends three points.
    const PXOverlayTransform t = PXOverlayTransform::fromMatrix(rotate);
    // The determinant is 1 for a turn alone and -1 once a mirror is in it. A left turn gives 0 * 0
    // - 1 * (-1) = 1. Any other size would mean that the matrix also scales.
    const double det = t.a * t.d - t.b * t.c;
    EXPECT_NEAR(std::abs(det), 1.0, 1e-6);
    // The key joins the turn count with an "m" for a mirror: "-1", "0" and "1", and the same three
    // with "m", make the six expected at the end.
    shapes.insert(std::to_string(n) + (det < 0 ? "m" : ""));
    // Without a turn or mirror the overlay matrix is the tile scale alone. The dice's tiles come
    // to 640 / 512 = 1.25 and 480 / 512 = 0.9375, larger tiles than the 2 and 1.5 the panel gives
    // the same overlay.
    if (image == "canvas1" && rotate == kIdentity) {
      ++canvas1Plain;
      expectMatrix(matrixOf(c, "overlayMatrix"), {1.25, 0, 0, 0, 0.9375, 0, 0, 0, 1}, "tiles at 640 / w");
    }
  }
  // About 2182 of the 4000 rolls should give a step, and the margin of 0.03 accepts 2062 to 2301.
  // The standard deviation of the share is near 0.008, so the margin is almost four of them wide.
  EXPECT_NEAR(double(steps) / kRolls, 6.0 / 11, 0.03);
  EXPECT_EQ(turns, (std::set<int>{-1, 0, 1}));
  EXPECT_EQ(shapes.size(), 6u) << "three turns, each with and without a mirror";
  // The tile check sits inside a condition, so this makes sure that it ran at least once.
  EXPECT_GT(canvas1Plain, 0);
}

// A rolled "None" overlay leaves the picture as it is, so it is no step:
// after the dice and an export (which applies the look), the first undo
// changes the picture. (The look could end in a light leak "None" step,
// and the first undo then took back nothing that showed.)
TEST_F(OverlayPanelsTest, AfterDiceAndExportTheFirstUndoChangesThePicture) {
  openPhoto();
  // A step that shows is recorded first, so that even a roll that adds nothing visible leaves an
  // undo that must change the picture.
  addStep("PXBrightnessFilter", 1.3f);
  // A seed whose roll draws a light leak "None" last, found by replaying the
  // draws of the contributors registered here, in the order the dice asks.
  auto& services = PXEditStackServices::shared();
  auto rollsALeakNoneLast = [&](unsigned seed) {
    std::srand(seed);
    // The replay must use up random numbers just as the dice do: one draw for the preset panel,
    // then the overlay panels in their listed order. One draw more or less and the seed would
    // stand for another roll.
    std::vector<std::string_view> names{shufflePresetPanelClassNameForDraw(randomIntInRange(0, 100))};
    names.insert(names.end(), PXShuffleOverlayPanelClassNames.begin(), PXShuffleOverlayPanelClassNames.end());
    std::shared_ptr<PXFilter> last;
    for (std::string_view name : names) {
      const auto factory = services.shuffleProviderFactory(name);
      // A name without a factory is skipped before anything is drawn for it, so it does not shift
      // the sequence.
      if (!factory) continue;
      const auto provider = std::dynamic_pointer_cast<PXDecorationShuffleProvider>(factory());
      if (!provider) {
        // A provider of another kind would draw in a way this replay cannot follow, so the test
        // reports it and does not trust the seed.
        ADD_FAILURE() << name << " draws what this replay does not know";
        return false;
      }
      // Null steps do not overwrite the last one: what counts is the last step that the roll
      // really produced.
      if (auto step = provider->makeShuffleStep({640, 427})) last = std::move(step);
    }
    return last && last->internalName() == "lightleak" &&
           last->parameterValueContainer()->getStringValueForParameter("overlayImage") == "none";
  };
  unsigned seed = 1;
  while (seed < 2000 && !rollsALeakNoneLast(seed)) ++seed;
  // The search covers seeds 1 to 1999; reaching 2000 means that none fitted, and the rest of the
  // test would prove nothing.
  ASSERT_LT(seed, 2000u) << "no roll ends in a light leak \"None\"";

  tap(*bar().actionBar()->controlButton());
  advanceBy(0.5);
  // The seed is set again right before the dice are tapped, because the search and anything run
  // since have moved the random sequence on.
  std::srand(seed);
  tap(*bar().foldingToolbarViewController()->bottomToolbarViewController()->shuffleButton());
  finishRenders();
  ASSERT_TRUE(edits().isShuffleStaged());
  tap(*bar().actionBar()->controlButton());
  advanceBy(0.5);

  // The export, as the share sheet asks for it: the look is applied.
  std::shared_ptr<gfx::Image> exported;
  edits().processImageSize_completionBlock({640, 640}, [&](std::shared_ptr<gfx::Image> image) { exported = image; });
  // The image arrives through the completion block, so the loop is run until the block has filled
  // it in; on a timeout the test stops here.
  ASSERT_TRUE(dispatch::runUntil([&] { return exported != nullptr; }, 30));
  ASSERT_FALSE(edits().isShuffleStaged());
  for (const auto& step : edits().filterArray()) {
    // The value is optional and an empty one is not equal to "none", so steps without an overlay,
    // such as the brightness step, pass.
    EXPECT_NE(step->parameterValueContainer()->getStringValueForParameter("overlayImage"), "none")
        << step->internalName() << " \"None\" is a step";
  }
  // Taken after the export has applied the look, so the comparison covers the undo alone.
  const std::vector<uint8_t> before = testsupport::pixelsOf(*previewResult());
  undoFromTheMenu();
  EXPECT_NE(testsupport::pixelsOf(*previewResult()), before) << "the first undo left the picture as it was";
}

TEST_F(OverlayPanelsTest, Layout) {
  const double W = ui::mainScreen().size.width;
  const double H = ui::mainScreen().size.height;
  // Each case holds a function and not a panel, so the panels are made one at a time inside the
  // loop.
  struct Case {
    std::function<std::shared_ptr<PXDecorationPanelViewController>()> make;
    size_t rows;
  };
  const Case cases[] = {
      {[] { return std::make_shared<PXPaperPanelViewController>(); }, 11},
      {[] { return std::make_shared<PXNoisePanelViewController>(); }, 11},
      {[] { return std::make_shared<PXLightleakPanelViewController>(); }, 12},
      {[] { return std::make_shared<PXVignettePanelViewController>(); }, 5},
  };
  for (const Case& c : cases) {
    auto panel = c.make();
    SCOPED_TRACE(std::string(panel->family().internalName));
    // 106 is the 40 of the slider row plus the 66 of the bar, and the top at H - 166 leaves 60
    // points free below.
    EXPECT_EQ(panel->view()->frame(), gfx::makeRect(0, H - 166, W, 106));
    EXPECT_EQ(panel->blendFactorSlider()->frame(), gfx::makeRect(27, 0, W - 55, 40));
    EXPECT_EQ(panel->actionBar()->frame(), gfx::makeRect(0, 40, W, 66));
    EXPECT_EQ(panel->family().rows.size(), c.rows);
    auto none = panel->actionBar()->getChooseListItem("none");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->choosingMarkType(), kPXChoosingMarkTypeTint);
    // "none" is marked as chosen on a new panel before anyone taps it.
    EXPECT_TRUE(none->isChosen());
    for (const PXOverlayRow& row : panel->family().rows) {
      auto item = panel->actionBar()->getChooseListItem(std::string(row.internalName));
      ASSERT_NE(item, nullptr) << row.internalName;
      EXPECT_EQ(item->buttonDimension(), (gfx::Size{56, 46}));
      EXPECT_NE(item->image(), nullptr) << "icon of " << row.internalName;
      // The "none" item carries the tint mark checked above, so the rectangle is asked only of the
      // real overlays.
      if (row.internalName != "none") { EXPECT_EQ(item->choosingMarkType(), kPXChoosingMarkTypeRectangle); }
    }
  }
}

// ---- A walk per panel from the overlay menu: choose, turn, strength,
// confirm, undo.

struct Walk {
  // One name does three jobs: it picks the entry in the overlay menu, is expected on the recorded
  // step, and names the test case, so it must be unique and made of letters, digits or
  // underscores.
  const char* internalName;
  const char* overlay;
  const char* golden;
  // False for the vignette, whose gadget has no turn buttons to tap.
  bool turns;
  const char* stepName;  // what the history row shows
};

class OverlayPanelWalk : public OverlayPanelsTest, public ::testing::WithParamInterface<Walk> {};

TEST_P(OverlayPanelWalk, ChooseTurnStrengthConfirmUndo) {
  const Walk& walk = GetParam();
  openPhoto();
  const std::vector<uint8_t> photo = testsupport::pixelsOf(*previewResult());
  auto panel = openFromMenu<PXDecorationPanelViewController>("overlay", walk.internalName);
  ASSERT_NE(panel, nullptr);
  advanceBy(0.4);
  settle();
  // Opening the panel must not change the picture, since "none" is what it opens on.
  EXPECT_EQ(testsupport::pixelsOf(*onScreen()), photo);

  tap(*panel->actionBar()->getChooseListItem(walk.overlay));
  advanceBy(0.15);
  settle();
  ASSERT_NE(panel->image(), nullptr);
  const std::vector<uint8_t> laid = testsupport::pixelsOf(*panel->image());
  EXPECT_NE(laid, photo) << "the overlay shows";
  if (walk.turns) {
    tapGadget(*panel, "left90");
    advanceBy(0.2);
    settle();
    EXPECT_EQ(panel->rotateCount(), 1);
    EXPECT_NE(testsupport::pixelsOf(*panel->image()), laid) << "the turn shows";
  }
  // Read again even when no turn was made, so the strength is compared with the latest picture in
  // both cases; for the vignette it equals the one just laid.
  const std::vector<uint8_t> turned = testsupport::pixelsOf(*panel->image());
  auto& slider = *panel->blendFactorSlider();
  slider.setValue(0.7);
  // Both events go out together, standing for a drag and the release that ends it.
  slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged | ui::ControlEvent::TouchUpInside);
  settle();
  EXPECT_NE(testsupport::pixelsOf(*panel->image()), turned) << "the strength shows";
  EXPECT_EQ(onScreen(), panel->image());
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden(walk.golden));

  // Held from before the confirm, so that the preview can be compared with that same image object
  // afterwards: confirming takes over what was shown.
  const auto confirmed = panel->image();
  tapGadget(*panel, "confirm");
  advanceBy(0.5);
  ASSERT_EQ(edits().count(), 1u);
  const auto step = edits().getUndoFilterAtIndex(0);
  EXPECT_EQ(step->internalName(), walk.internalName);
  EXPECT_EQ(step->name(), walk.stepName);
  EXPECT_FLOAT_EQ(step->parameterValueContainer()->getFloatValueForParameter("blendFactor"), 0.7f);
  EXPECT_NE(step->historyPreviewImage(), nullptr);
  EXPECT_EQ(previewResult(), confirmed);

  undoFromTheMenu();
  EXPECT_EQ(edits().count(), 0u);
  EXPECT_EQ(testsupport::pixelsOf(*previewResult()), photo);
}

// The last argument turns the internal name into the suffix of the test, so a failure reads
// ChooseTurnStrengthConfirmUndo/paper and not a bare index.
INSTANTIATE_TEST_SUITE_P(OverlayMenu, OverlayPanelWalk,
                         ::testing::Values(Walk{"paper", "canvas1", "paper_panel", true, "Canvas1"},
                                           Walk{"noise", "grunge03", "noise_panel", true, "Grunge3"},
                                           Walk{"lightleak", "lightleak2", "lightleak_panel", true, "Light Leak 2"},
                                           Walk{"vignette", "vignette2", "vignette_panel", false, "Vignette 2"}),
                         [](const ::testing::TestParamInfo<Walk>& info) { return std::string(info.param.internalName); });

}  // namespace
