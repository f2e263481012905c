// The tilt-shift panel with its guide, driven as a user does on the launched
// editor: menus, taps, drags, two-finger gestures, confirm, undo and re-edit.

#include "tests/panels/effect_panel_test_util.h"

namespace tilt_shift_panel_test {

using namespace effecttest;

// Pins the range of the result: the angle runs clockwise from the first direction to the second
// and lies from 0 up to a full turn. Equal directions must give 0, not a full turn, opposite ones
// half a turn, and a turn the other way comes back as what is left of the full turn.
TEST(AngleBetweenDirections, TurnsClockwiseOnTheScreenInOneTurn) {
  // 0.01 radians is a hundred times the tolerance below, so an implementation that gave -0.01 or 0
  // for the small anticlockwise turn, in place of about 6.273, would fail.
  const float small = 0.01f;
  const struct {
    float a, b, c, d, want;
  } cases[] = {
      {1, 0, 1, 0, 0},
      {0, 1, 0, 1, 0},
      {1, 0, -1, 0, float(kPi)},
      {0, -1, 0, 1, float(kPi)},
      {1, 0, 0, 1, float(kPi / 2)},                                  // clockwise on the screen (y down)
      {1, 0, std::cos(-small), std::sin(-small), float(2 * kPi) - small},  // a small anticlockwise turn
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(angleBetweenDirections(c.a, c.b, c.c, c.d), c.want, 1e-4) << c.a << "," << c.b << " -> " << c.c
                                                                          << "," << c.d;
  }
}

// ---------------------------------------------------------------- the guide

TEST_F(EffectPanelTest, OneFingerDragsTheGuideAndStopsFivePixelsInside) {
  auto panel = openTiltShift();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(view_, nullptr);
  const gfx::Size size = photo();
  const gfx::Point start{size.width / 2, size.height / 2};
  // The state every panel opens in: anchor at the centre of the photo, sharp zone 0.4 of its
  // width, no turn. The later checks build on these numbers, since the drag alone must leave size
  // and angle as they were.
  expectGuide(start, float(0.4 * size.width), 0);
  EXPECT_TRUE(view_->isGuideShown());

  // Off the left edge and a little down: x stops 5 pixels inside, y follows.
  const gfx::Point c = centre();
  touch(ui::TouchPhase::Began, c);
  // 400 points to the left is far more than the anchor can travel, so x is held at the bound. The
  // bound works on each axis by itself, which is why the 10 points down still count in full.
  touch(ui::TouchPhase::Moved, {c.x - 400, c.y + 10});
  EXPECT_TRUE(view_->isGuideShown());
  touch(ui::TouchPhase::Ended, {c.x - 400, c.y + 10});
  expectGuide({5, start.y + 10 * s()}, float(0.4 * size.width), 0);
  // The view works in pixels of the photo and the panel in fractions of it, so the stop at 5
  // pixels must arrive here as 5 / width. A panel that still held the unbounded drag would show a
  // negative x.
  EXPECT_NEAR(panel->anchorPoint().x, 5 / size.width, 1e-9);
  EXPECT_NEAR(panel->anchorPoint().y, (start.y + 10 * s()) / size.height, 1e-9);

  // Down past the bottom: y stops 5 pixels inside.
  touch(ui::TouchPhase::Began, c);
  touch(ui::TouchPhase::Moved, {c.x + 20, c.y + 2000});
  touch(ui::TouchPhase::Ended, {c.x + 20, c.y + 2000});
  expectGuide({5 + 20 * s(), size.height - 5}, float(0.4 * size.width), 0);

  // The guide goes exactly a second after the last lift.
  advanceBy(0.999);
  EXPECT_TRUE(view_->isGuideShown());
  advanceBy(0.002);
  EXPECT_FALSE(view_->isGuideShown());
  waitForRenders();
  // The filter stores floats, so the expected fraction is worked out in double and narrowed once
  // before the comparison.
  EXPECT_FLOAT_EQ(rendered(*panel).getFloatValueForParameter("anchorPointY"),
                  float((size.height - 5) / size.height));
}

TEST_F(EffectPanelTest, TwoFingersPinchSpreadAndTurnWithinTheirBounds) {
  auto panel = openTiltShift();
  ASSERT_NE(panel, nullptr);
  const gfx::Size size = photo();
  const gfx::Point c = centre();
  const gfx::Point start{size.width / 2, size.height / 2};

  // Pinched together: the sharp zone stops at 0.05 pixels.
  twoFingers({c.x - 100, c.y}, {c.x + 100, c.y}, {{{c.x - 1, c.y}, {c.x + 1, c.y}}});
  expectGuide(start, 0.05f, 0);
  EXPECT_NEAR(panel->clearAreaSize(), 0.05 / size.width, 1e-9);

  // Spread wide: at most the larger side.
  twoFingers({c.x - 5, c.y}, {c.x + 5, c.y}, {{{c.x - 300, c.y}, {c.x + 300, c.y}}});
  expectGuide(start, float(std::max(size.width, size.height)), 0);

  // Turned by 30 degrees clockwise at the same distance, in small steps.
  std::vector<std::pair<gfx::Point, gfx::Point>> turn;
  // Six steps of 5 degrees each, the last at 30. The two points lie opposite each other, 50 points
  // from the centre, so distance and midpoint stay the same and only the angle can change.
  for (int i = 1; i <= 6; ++i) {
    const double a = kPi / 6 * i / 6;
    turn.push_back({{c.x + 50 * std::cos(a), c.y + 50 * std::sin(a)}, {c.x - 50 * std::cos(a), c.y - 50 * std::sin(a)}});
  }
  twoFingers({c.x + 50, c.y}, {c.x - 50, c.y}, turn);
  EXPECT_NEAR(view_->rotate(), kPi / 6, 1e-4);
  EXPECT_NEAR(panel->rotate(), kPi / 6, 1e-4);

  // Turned back anticlockwise: the angle adds almost a turn each step, the
  // same direction modulo a full turn.
  twoFingers(turn.back().first, turn.back().second, {{{c.x + 50, c.y}, {c.x - 50, c.y}}});
  // The way back is one step of 30 degrees anticlockwise, counted as 330 clockwise, so the sum is
  // 30 + 330 = 360 and not 0. std::remainder folds any whole number of turns to about 0, also when
  // the sum falls just short of one.
  EXPECT_NEAR(std::remainder(view_->rotate(), 2 * kPi), 0, 1e-4);

  waitForRenders();
  // An exact comparison: the angle goes to the filter as the view holds it, whole turns included,
  // and is only narrowed to float.
  EXPECT_EQ(rendered(*panel).getFloatValueForParameter("rotate"), float(view_->rotate()));
}

TEST_F(EffectPanelTest, CloseFingersMoveAndResizeButDoNotTurn) {
  auto panel = openTiltShift();
  ASSERT_NE(panel, nullptr);
  const gfx::Point c = centre();
  const gfx::Point start{photo().width / 2, photo().height / 2};
  const float clear = view_->clearAreaSizeInternal();
  // 0.05 points apart, then 0.08 apart at right angles, 10 points on.
  twoFingers({c.x, c.y}, {c.x + 0.05, c.y}, {{{c.x + 10, c.y}, {c.x + 10, c.y + 0.08}}});
  EXPECT_NEAR(view_->anchorPointInternal().x, start.x + (10 + 0.0 - 0.025) * s(), 1e-3);
  EXPECT_NEAR(view_->anchorPointInternal().y, start.y + 0.04 * s(), 1e-3);
  EXPECT_NEAR(view_->clearAreaSizeInternal(), clear + s() * (0.08 - 0.05), 1e-3);
  EXPECT_EQ(view_->rotate(), 0);
}

TEST_F(EffectPanelTest, LiftingOneOfTwoFingersLetsTheOtherCarryOnWithoutAJump) {
  auto panel = openTiltShift();
  ASSERT_NE(panel, nullptr);
  const gfx::Point c = centre();
  const gfx::Point a{c.x - 40, c.y}, b{c.x + 40, c.y + 20};
  // The last argument leaves both fingers down, so that the test can lift them one by one below.
  twoFingers(a, b, {}, false);
  // Taken while both fingers are down. Finger 1 is 40 points right of and 10 below the midpoint
  // the pair was followed by, so if the drag went on from the old midpoint, the anchor would jump
  // by that much on the next move.
  const gfx::Point before = view_->anchorPointInternal();
  touches({{0, ui::TouchPhase::Ended, a}});
  // Only finger 1 moves now, by 15 and -10, and the anchor must follow by exactly that.
  touches({{1, ui::TouchPhase::Moved, {b.x + 15, b.y - 10}}});
  EXPECT_NEAR(view_->anchorPointInternal().x, before.x + 15 * s(), 1e-3);
  EXPECT_NEAR(view_->anchorPointInternal().y, before.y - 10 * s(), 1e-3);
  touches({{1, ui::TouchPhase::Ended, {b.x + 15, b.y - 10}}});
  EXPECT_EQ(view_->rotate(), 0);
}

TEST_F(EffectPanelTest, ThreeFingersAndModeNoneChangeNothing) {
  auto panel = openTiltShift();
  ASSERT_NE(panel, nullptr);
  const gfx::Point c = centre();
  // Lets the guide shown on opening go first. Otherwise the checks that it is hidden could not
  // tell whether the three fingers had brought it up.
  advanceBy(1.1);
  ASSERT_FALSE(view_->isGuideShown());
  const gfx::Point anchor = view_->anchorPointInternal();
  const float clear = view_->clearAreaSizeInternal();
  // The difference between two readings of the token is the number of renders started in between,
  // so an equal token later means that nothing was rendered.
  const uint64_t renders = panel->renderToken();

  // All three go down in one event, so no drag with one or two fingers can begin on the way to
  // three.
  touches({{0, ui::TouchPhase::Began, {c.x - 50, c.y}},
           {1, ui::TouchPhase::Began, {c.x + 50, c.y}},
           {2, ui::TouchPhase::Began, {c.x, c.y + 50}}});
  // The moves would shift, resize and turn the guide if any two of the fingers were taken as a
  // pair.
  touches({{0, ui::TouchPhase::Moved, {c.x - 90, c.y + 30}},
           {1, ui::TouchPhase::Moved, {c.x + 90, c.y - 30}},
           {2, ui::TouchPhase::Moved, {c.x, c.y + 90}}});
  EXPECT_FALSE(view_->isGuideShown());
  touches({{0, ui::TouchPhase::Ended, {c.x - 90, c.y + 30}},
           {1, ui::TouchPhase::Ended, {c.x + 90, c.y - 30}},
           {2, ui::TouchPhase::Ended, {c.x, c.y + 90}}});
  expectGuide(anchor, clear, 0);
  EXPECT_FALSE(view_->isGuideShown());
  EXPECT_EQ(panel->renderToken(), renders);

  // None: nothing drawn, touches ignored; the guide shows for the change,
  // exactly a second.
  tapSegment(*panel->segmentControl(), 0);
  EXPECT_TRUE(view_->isGuideShown());
  advanceBy(0.999);
  EXPECT_TRUE(view_->isGuideShown());
  advanceBy(0.002);
  EXPECT_FALSE(view_->isGuideShown());
  waitForRenders();
  EXPECT_EQ(view_->tiltShiftMode(), 0);
  advanceBy(1.1);
  EXPECT_FALSE(view_->isGuideShown());
  // Read only after the render for the mode change is done, or that render would be counted
  // against the touches that follow.
  const uint64_t afterNone = panel->renderToken();
  drag(c, 80);
  twoFingers({c.x - 50, c.y}, {c.x + 50, c.y}, {{{c.x - 10, c.y + 40}, {c.x + 10, c.y - 40}}});
  expectGuide(anchor, clear, 0);
  EXPECT_FALSE(view_->isGuideShown());
  EXPECT_EQ(panel->renderToken(), afterNone);
}

// ---------------------------------------------------------------- the panel

TEST_F(EffectPanelTest, LayoutAndModeNoneRendersThePhotoUnchanged) {
  auto panel = openTiltShift();
  ASSERT_NE(panel, nullptr);
  const double W = ui::mainScreen().size.width, H = ui::mainScreen().size.height;
  // Two rows of 40 points with 10 between them: the segments run from x 10 to 130 and the sliders
  // from 150 to 10 short of the right edge. The preview ends at H - 60, where the panel ends too.
  EXPECT_EQ(panel->view()->frame(), gfx::makeRect(0, H - 160, W, 100));
  EXPECT_EQ(panel->blurModeSegmentedCtrl()->frame(), gfx::makeRect(10, 0, 120, 40));
  EXPECT_EQ(panel->blurSlider()->frame(), gfx::makeRect(150, 0, W - 160, 40));
  EXPECT_EQ(panel->segmentControl()->frame(), gfx::makeRect(10, 50, 120, 40));
  EXPECT_EQ(panel->transitionAreaSizeSlider()->frame(), gfx::makeRect(150, 50, W - 160, 40));
  EXPECT_EQ(view_->frame(), gfx::makeRect(0, 0, W, H - 60));
  EXPECT_EQ(panel->segmentControl()->selectedSegmentIndex(), 2);
  EXPECT_EQ(shown(*panel->blurSlider()), "50");
  // The label is not simply the value times 100: the default that renders as 0.2 in the reset test
  // is shown as 60 here.
  EXPECT_EQ(shown(*panel->transitionAreaSizeSlider()), "60");
  // Pixels are kept rather than the image pointer, because a render that changes nothing may still
  // come in an image of its own.
  const auto source = testsupport::pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage());
  EXPECT_NE(testsupport::pixelsOf(*panel->image()), source) << "circle blurs";

  // Blur kind and strength leave their defaults before the switch to none, so that the return to
  // circle can show that both were kept and not reset.
  tapSegment(*panel->blurModeSegmentedCtrl(), 1);
  EXPECT_EQ(panel->blurModeSegmentSelectIndex(), 1);
  panel->blurSlider()->setValue(0.7);
  // The action is sent by hand after the value is set, as a finger on the slider would cause it.
  panel->blurSlider()->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
  tapSegment(*panel->segmentControl(), 0);
  waitForRenders();
  EXPECT_EQ(panel->tiltShiftMode(), 0);
  EXPECT_EQ(testsupport::pixelsOf(*panel->image()), source) << "none leaves the photo";
  EXPECT_FALSE(panel->blurModeSegmentedCtrl()->isEnabled());
  EXPECT_FALSE(panel->blurSlider()->isEnabled());
  EXPECT_FALSE(panel->transitionAreaSizeSlider()->isEnabled());
  // In mode none the sliders only show these numbers. The 0.7 set above stays in the panel and is
  // back as 70 once circle is chosen.
  EXPECT_EQ(shown(*panel->blurSlider()), "0");
  EXPECT_EQ(shown(*panel->transitionAreaSizeSlider()), "20");

  tapSegment(*panel->segmentControl(), 2);
  waitForRenders();
  EXPECT_TRUE(panel->blurModeSegmentedCtrl()->isEnabled());
  EXPECT_TRUE(panel->blurSlider()->isEnabled());
  EXPECT_TRUE(panel->transitionAreaSizeSlider()->isEnabled());
  EXPECT_EQ(shown(*panel->blurSlider()), "70");
  EXPECT_EQ(shown(*panel->transitionAreaSizeSlider()), "60");
  // The kept values must reach the filter too, not just the controls.
  EXPECT_FLOAT_EQ(rendered(*panel).getFloatValueForParameter("blurValue"), 0.7f);
  EXPECT_EQ(rendered(*panel).getIntValueForParameter("blurMode"), 1);
}

TEST_F(EffectPanelTest, ASliderDragRendersAsItMovesOneAtATimeEndingOnTheLastPosition) {
  auto panel = openTiltShift();
  ASSERT_NE(panel, nullptr);
  const uint64_t before = panel->renderToken();
  const auto& slider = *panel->transitionAreaSizeSlider();
  // Each move lets the render queue and the main queue run a little, as
  // frames would.
  const gfx::Point from = thumbOf(slider);
  touch(ui::TouchPhase::Began, from);
  for (int i = 1; i <= 20; ++i) {
    touch(ui::TouchPhase::Moved, {from.x + 3.0 * i, from.y});
    filterQueue()->sync([] {});
    advanceBy(1.0 / 60);
    // Moves that come while a render is under way may share the next one, so the count may lag
    // behind i but not pass it.
    EXPECT_LE(panel->renderToken() - before, uint64_t(i)) << "never more than one render per move";
  }
  touch(ui::TouchPhase::Ended, {from.x + 60, from.y});
  waitForRenders();
  const uint64_t renders = panel->renderToken() - before;
  // One render for the first move and one for the last would make 2. More than that shows that the
  // picture kept up during the drag.
  EXPECT_GT(renders, 2u) << "renders during the drag";
  EXPECT_FALSE(panel->isRenderPending());
  EXPECT_GT(panel->transitionAreaSize(), 0.2);
  // The last position must be the one rendered, even if it came while an earlier render was still
  // running.
  EXPECT_FLOAT_EQ(rendered(*panel).getFloatValueForParameter("transitionAreaSize"),
                  float(panel->transitionAreaSize()));
  // The view holds the same setting in pixels: the fraction times the width of the photo.
  EXPECT_NEAR(view_->transitionAreaSizeInternal(), panel->transitionAreaSize() * photo().width, 1e-6);
}

TEST_F(EffectPanelTest, ResetGivesTheDefaultsAndOneRender) {
  auto panel = openTiltShift();
  ASSERT_NE(panel, nullptr);
  const gfx::Size size = photo();
  const gfx::Point c = centre();
  tapSegment(*panel->segmentControl(), 1);
  tapSegment(*panel->blurModeSegmentedCtrl(), 1);
  // Moves, resizes and turns the guide at once: the line between the fingers goes from level to 45
  // degrees anticlockwise and from 80 points to about 99 long.
  twoFingers({c.x - 40, c.y}, {c.x + 40, c.y}, {{{c.x - 20, c.y + 60}, {c.x + 50, c.y - 10}}});
  dragSlider(*panel->blurSlider(), 50);
  waitForRenders();
  // Makes sure that the gesture did turn the guide, as otherwise the check for an angle of 0 after
  // the reset would prove nothing.
  ASSERT_NE(view_->rotate(), 0);

  const uint64_t before = panel->renderToken();
  tap(*findItem(*panel->panelGadget()->view(), "reset"));
  // The old result is dropped on the tap, before the new render lands, so code that reads the
  // image must expect null in between.
  EXPECT_EQ(panel->image(), nullptr);
  waitForRenders();
  // The reset changes the mode, blur kind, sliders and guide together, yet these may not each
  // start a render of their own.
  EXPECT_EQ(panel->renderToken() - before, 1u);
  EXPECT_EQ(panel->segmentControl()->selectedSegmentIndex(), 2);
  EXPECT_EQ(panel->blurModeSegmentedCtrl()->selectedSegmentIndex(), 0);
  EXPECT_EQ(shown(*panel->blurSlider()), "50");
  EXPECT_EQ(shown(*panel->transitionAreaSizeSlider()), "60");
  EXPECT_EQ(view_->tiltShiftMode(), 2);
  expectGuide({size.width / 2, size.height / 2}, float(0.4 * size.width), 0);
  // Pixels on the guide against fractions in the filter: the sharp zone is 0.4 times the width
  // above and 0.4 here.
  const auto& c8 = rendered(*panel);
  EXPECT_EQ(c8.getIntValueForParameter("mode"), 2);
  EXPECT_EQ(c8.getIntValueForParameter("blurMode"), 0);
  EXPECT_FLOAT_EQ(c8.getFloatValueForParameter("blurValue"), 0.5f);
  EXPECT_FLOAT_EQ(c8.getFloatValueForParameter("transitionAreaSize"), 0.2f);
  EXPECT_FLOAT_EQ(c8.getFloatValueForParameter("clearAreaSize"), 0.4f);
  EXPECT_FLOAT_EQ(c8.getFloatValueForParameter("anchorPointX"), 0.5f);
  EXPECT_FLOAT_EQ(c8.getFloatValueForParameter("rotate"), 0);
  ASSERT_NE(panel->image(), nullptr);
}

TEST_F(EffectPanelTest, WalkDragPinchTurnLinearConfirmUndoThenReEditNone) {
  auto panel = openTiltShift();
  ASSERT_NE(panel, nullptr);
  const auto original = PXCoreDataManager::sharedSingleton().previewResultImage();
  // Copied now so that the final check after undo does not depend on what happens to the image in
  // the meantime.
  const auto originalPixels = testsupport::pixelsOf(*original);
  const gfx::Point c = centre();

  // The anchor's x must leave 0.5 here: in the gesture that follows, the midpoint keeps its x in
  // both steps, as with (-70 + 70) / 2 = 0, so it alone would leave x unchanged.
  drag({c.x, c.y}, 30);
  twoFingers({c.x - 60, c.y}, {c.x + 60, c.y},
             {{{c.x - 70, c.y - 10}, {c.x + 70, c.y + 30}}, {{c.x - 80, c.y - 30}, {c.x + 80, c.y + 40}}});
  tapSegment(*panel->segmentControl(), 1);
  // Confirm at once: it waits for the render of the last change.
  tap(*findItem(*panel->panelGadget()->view(), "confirm"));
  // Checked before any waiting. A step added on the tap would hold the settings while the picture
  // still came from the circle mode.
  EXPECT_EQ(edits().count(), 0u) << "waits for the last render";
  waitForRenders();
  advanceBy(0.5);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_TRUE(panel->isClosed());

  const auto step = edits().filterArray().back();
  const PXFilterParameterValueContainer& c8 = *step->parameterValueContainer();
  std::vector<std::string> names = c8.parameterNames();
  // Sorted so that the test does not rely on the order in which the container lists its names.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"anchorPointX", "anchorPointY", "blurMode", "blurValue", "clearAreaSize",
                                             "mode", "rotate", "transitionAreaSize"}));
  for (const auto& name : names) {
    const bool isInt = name == "mode" || name == "blurMode";
    // The type matters as well as the value: the two kinds are stored as integers and the other
    // six settings as floats.
    EXPECT_EQ(c8.valueForParameter(name)->type(), isInt ? PXFilterParameterValueTypeInt : PXFilterParameterValueTypeFloat)
        << name;
  }
  EXPECT_EQ(c8.getIntValueForParameter("mode"), 1);
  EXPECT_NE(c8.getFloatValueForParameter("rotate"), 0);
  EXPECT_NE(c8.getFloatValueForParameter("clearAreaSize"), 0.4f);
  EXPECT_NE(c8.getFloatValueForParameter("anchorPointX"), 0.5f);
  // Step, thumbnail and preview come from the same render.
  const auto result = PXCoreDataManager::sharedSingleton().previewResultImage();
  EXPECT_NE(testsupport::pixelsOf(*result), originalPixels);
  // Clones, so that neither the image kept for undo nor the recorded step is touched by the
  // replay.
  auto again = original->clone();
  auto replay = step->clone();
  // The filter needs a current GL context, so the replay runs on the queue that the renders use.
  // sync keeps the captured locals alive until the work is done.
  filterQueue()->sync([&] {
    useBackgroundGLContext();
    replay->process(*again);
    (void)again->getPixelData();
    // The filter is freed while the context is still current, since GL objects can only be deleted
    // with one. Left to the end of the test, it would be destroyed without it.
    replay.reset();
    clearCurrentGLContext();
  });
  EXPECT_EQ(testsupport::pixelsOf(*again), testsupport::pixelsOf(*result));
  // The test still holds the view after the panel has closed, and it must have let go of the photo
  // and gone back to mode none.
  EXPECT_EQ(view_->imageWrapper(), nullptr) << "reset when the panel left";
  EXPECT_EQ(view_->tiltShiftMode(), 0);
  EXPECT_FALSE(view_->isGuideShown());

  auto& bar = static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
  // The toolbar is unfolded and given half a second before its undo button is tapped.
  tap(*bar.actionBar()->controlButton());
  advanceBy(0.5);
  tap(*bar.foldingToolbarViewController()->bottomToolbarViewController()->undoButton());
  finishRenders();
  advanceBy(1.0);
  EXPECT_EQ(edits().count(), 0u);
  // Undo must bring back the very pixels from before the panel was opened.
  EXPECT_EQ(testsupport::pixelsOf(*PXCoreDataManager::sharedSingleton().previewResultImage()), originalPixels);
}

TEST_F(EffectPanelTest, ReEditOfAStepInModeNoneShowsNoneWithTheSlidersOff) {
  openPhoto();
  // The step is built by hand, so the recorded values are known exactly and do not depend on what
  // the panel writes. 0.3 and 0.6 are not the defaults, so a setting that fell back would show.
  auto step = std::make_shared<PXTiltShiftFilter>();
  auto settings = std::make_shared<PXFilterParameterValueContainer>();
  for (const char* name : {"anchorPointX", "anchorPointY", "clearAreaSize", "transitionAreaSize", "rotate"}) {
    settings->setFloatValue_forParameter(0.3f, name);
  }
  settings->setFloatValue_forParameter(0.6f, "blurValue");
  settings->setIntValue_forParameter(0, "mode");
  settings->setIntValue_forParameter(1, "blurMode");
  step->setParameterValueContainer(settings);
  edits().addFilter(step);

  auto panel = reEditLastStep<PXTiltShiftPanelViewController>();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->segmentControl()->selectedSegmentIndex(), 0);
  EXPECT_EQ(panel->blurModeSegmentedCtrl()->selectedSegmentIndex(), 1);
  EXPECT_FALSE(panel->blurSlider()->isEnabled());
  EXPECT_FALSE(panel->transitionAreaSizeSlider()->isEnabled());
  // Compares the whole container: opening in mode none must not overwrite the recorded blur of 0.6
  // with the 0 that its disabled slider shows.
  EXPECT_EQ(rendered(*panel), *settings) << "renders as recorded";

  // A kind outside the segments selects none and is kept as recorded.
  auto odd = std::make_shared<PXTiltShiftFilter>();
  auto oddSettings = settings->clone();
  oddSettings->setIntValue_forParameter(7, "blurMode");
  oddSettings->setIntValue_forParameter(2, "mode");
  odd->setParameterValueContainer(oddSettings);
  auto fresh = std::make_shared<PXTiltShiftPanelViewController>();
  // Called before the settings go in, so that the segmented control is there to take them. This
  // panel is not pushed, so the check reads the container it would hand to a filter and waits for
  // no render.
  fresh->view();
  fresh->setReEditFilterData(odd);
  EXPECT_EQ(fresh->blurModeSegmentedCtrl()->selectedSegmentIndex(), ui::SegmentedControl::kNoSegment);
  // The control has no segment for 7, and its kNoSegment must not be written back in its place.
  // Confirming without a change would otherwise alter the step.
  EXPECT_EQ(*fresh->createFilterParameterValueContainer(), *oddSettings);
}

TEST_F(EffectPanelTest, WithoutAnImageTheGuideKeepsItsFractions) {
  auto view = PXPreviewView::makePreviewView<PXTiltShift2PreviewView>(gfx::makeRect(0, 0, 100, 100));
  ASSERT_NE(view, nullptr);
  view->setTiltShiftMode(2);
  view->setAnchorPoint({0.3, 0.7});
  view->setClearAreaSize(0.25);
  // Without an image there is no size to turn pixels into fractions. Dividing by a width of 0
  // would give NaN or infinity, so the update must leave the fractions exactly as they were set.
  view->updateTiltShiftFilterData(true);
  EXPECT_EQ(view->anchorPoint(), (gfx::Point{0.3, 0.7}));
  EXPECT_EQ(view->clearAreaSize(), 0.25);
  EXPECT_TRUE(std::isfinite(view->anchorPoint().x));
}

// ---------------------------------------------------------------- pictures

TEST_F(EffectPanelTest, GoldenCircleGuideAndTurnedBand) {
  auto panel = openTiltShift();
  ASSERT_NE(panel, nullptr);
  // Starts the guide's second anew, so that the picture taken 0.3 seconds later has the guide in
  // it however long the opening took.
  view_->hideGuideLineAfterOneSecond();
  advanceBy(0.3);
  EXPECT_TRUE(screenMatchesGolden("tilt_shift_circle", 667));

  tapSegment(*panel->segmentControl(), 1);
  // The angle is set on the view directly, and valueChanged then makes the panel take it up and
  // render.
  view_->setRotate(kPi / 6);
  panel->valueChanged(true);
  waitForRenders();
  // The second is started again after the wait for the render, for the same reason as above.
  view_->hideGuideLineAfterOneSecond();
  advanceBy(0.3);
  EXPECT_TRUE(screenMatchesGolden("tilt_shift_band_30", 667));
}

}  // namespace
