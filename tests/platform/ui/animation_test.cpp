/*
 * Drives view animations, layer animations, timing curves and display links over a test clock and
 * checks what a view shows at chosen moments. A view has two sets of values: the model, which
 * changes at once, and the presentation, which moves towards it as advanceTo() carries the clock
 * to an absolute time, counted from the start of the test. Completions report true when an
 * animation ran out and false when it was replaced, dropped or removed. Where a completion is due
 * without the clock moving, dispatch::runPending() has to run the main queue first.
 */
#include "platform/ui/animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/ui/display_link.h"
#include "platform/ui/view.h"
#include "tests/platform/ui/ui_test_util.h"

namespace animation_test {

using gfx::makeRect;
using ui::View;

class AnimationTest : public uitest::UiTest {
 protected:
  // In no window. Its centre starts at (50, 50), the point from which the tests work out positions
  // along the way.
  std::shared_ptr<View> view = std::make_shared<View>(makeRect(0, 0, 100, 100));
};

TEST_F(AnimationTest, ModelIsSetAtOnceAndCompletionFiresAtTheEnd) {
  const size_t runningBefore = ui::runningAnimationCount();
  std::optional<bool> finished;
  ui::animate(
      0.25, [&] { view->setAlpha(0); }, [&](bool f) { finished = f; });
  EXPECT_EQ(view->alpha(), 0);  // the model at once
  EXPECT_EQ(view->presentationAlpha(), 1);
  EXPECT_EQ(ui::runningAnimationCount(), runningBefore + 1);

  advanceTo(0.125);
  EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-9);  // halfway on the symmetric default curve
  // Just short of the end, with the queue run as well: a completion sent too early would show
  // here.
  advanceTo(0.2499999);
  dispatch::runPending();
  EXPECT_FALSE(finished.has_value());
  advanceTo(0.25);
  ASSERT_TRUE(finished.has_value());
  EXPECT_TRUE(*finished);
  EXPECT_EQ(view->presentationAlpha(), 0);
  EXPECT_FALSE(view->hasAnimations());
  EXPECT_EQ(ui::runningAnimationCount(), runningBefore);
}

TEST_F(AnimationTest, TurnedOffViewAnimationsEndAtOnceAndLayerAnimationsStillRun) {
  ui::setAnimationsEnabled(false);
  std::optional<bool> finished;
  ui::animate(
      0.4, 0.6, ui::AnimationCurve::EaseIn, [&] { view->setAlpha(0); }, [&](bool f) { finished = f; });
  ui::BasicAnimation move = ui::BasicAnimation::position({50, 50}, {150, 50});
  move.duration = 1;
  view->addAnimation(move, "move");
  // The switch belongs to no view and outlives the test, so it is read and turned back on before
  // the first check; the ASSERT further down can end the test early.
  const bool wasEnabled = ui::areAnimationsEnabled();
  ui::setAnimationsEnabled(true);
  EXPECT_FALSE(wasEnabled);

  EXPECT_EQ(view->presentationAlpha(), 0) << "no fade, no delay";
  EXPECT_EQ(ui::runningAnimationCount(), 1u) << "the layer animation alone";
  EXPECT_FALSE(finished.has_value()) << "the completion waits for the main queue";
  dispatch::runPending();
  ASSERT_TRUE(finished.has_value());
  EXPECT_TRUE(*finished);
  advanceTo(0.5);
  EXPECT_GT(view->presentationCenter().x, 50) << "the layer animation is on its way";
  EXPECT_LT(view->presentationCenter().x, 150);

  ui::animate(0.25, [&] { view->setAlpha(1); });
  EXPECT_EQ(view->presentationAlpha(), 0) << "turned on again, views move again";
}

TEST_F(AnimationTest, ASupersededAnimationReportsNotFinished) {
  std::vector<std::pair<char, bool>> completions;
  ui::animate(
      0.25, 0, ui::AnimationCurve::Linear, [&] { view->setCenter({150, 50}); },
      [&](bool f) { completions.emplace_back('a', f); });
  advanceTo(0.1);
  const gfx::Point midway = view->presentationCenter();
  // 0.1 s of 0.25 s is 0.4 of the way on a linear curve: 50 + 0.4 x 100 = 90.
  EXPECT_NEAR(midway.x, 90, 1e-9);
  ui::animate(
      0.25, 0, ui::AnimationCurve::Linear, [&] { view->setCenter({50, 50}); },
      [&](bool f) { completions.emplace_back('b', f); });
  EXPECT_EQ(view->presentationCenter(), midway);  // carries on from where it was
  dispatch::runPending();
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0], std::make_pair('a', false));
  advanceTo(0.35);
  ASSERT_EQ(completions.size(), 2u);
  EXPECT_EQ(completions[1], std::make_pair('b', true));

  // Changing one property twice in one call is still one finished animation;
  // a change without animation drops a running one.
  completions.clear();
  ui::animate(
      0.25, [&] {
        view->setAlpha(0.5);
        view->setAlpha(0);
      },
      [&](bool f) { completions.emplace_back('c', f); });
  ui::animate(
      0.25, [&] { view->setCenter({10, 10}); }, [&](bool f) { completions.emplace_back('d', f); });
  // Set outside animate(), this drops d while c still has until 0.6 s to run, hence d's false
  // before c's true in the list.
  view->setCenter({20, 20});
  EXPECT_EQ(view->presentationCenter(), (gfx::Point{20, 20}));
  advanceTo(1);
  EXPECT_EQ(completions, (std::vector<std::pair<char, bool>>{{'d', false}, {'c', true}}));
}

TEST_F(AnimationTest, DelayCurvesAndFramesMoveThePresentation) {
  std::optional<double> doneAt;
  ui::animate(
      0.2, 0.1, ui::AnimationCurve::Linear, [&] { view->setFrame(makeRect(0, 100, 100, 100)); },
      [&](bool) { doneAt = clock_->nowSeconds(); });
  EXPECT_EQ(view->frame(), makeRect(0, 100, 100, 100));
  advanceTo(0.05);
  EXPECT_EQ(view->presentationFrame(), makeRect(0, 0, 100, 100));  // still waiting
  advanceTo(0.2);
  // At 0.2 s the delay has used 0.1 s and half of the 0.2 s duration is gone, so the top edge
  // stands at 50 of 100.
  EXPECT_NEAR(view->presentationFrame().minY(), 50, 1e-9);
  // The clock is sent straight to 0.5 s, yet the completion reads 0.3 s, delay 0.1 plus duration
  // 0.2: on its way the clock stops where the animation ends.
  advanceTo(0.5);
  ASSERT_TRUE(doneAt.has_value());
  EXPECT_NEAR(*doneAt, 0.3, 1e-12);

  // Ease-in starts slowly, ease-out quickly.
  EXPECT_LT(ui::TimingFunction::easeIn().evaluate(0.5), 0.5);
  EXPECT_GT(ui::TimingFunction::easeOut().evaluate(0.5), 0.5);
  EXPECT_NEAR(ui::TimingFunction::easeInOut().evaluate(0.5), 0.5, 1e-9);
  EXPECT_NEAR(ui::TimingFunction::standard().evaluate(0.5), 0.8024, 1e-3);
  EXPECT_EQ(ui::TimingFunction::linear().evaluate(0.3), 0.3);
  EXPECT_EQ(ui::TimingFunction::easeInOut().evaluate(1.5), 1);

  // Nothing animated: done on the next turn. Without animation: applied at once.
  std::optional<bool> empty;
  ui::animate(0.25, [] {}, [&](bool f) { empty = f; });
  dispatch::runPending();
  EXPECT_EQ(empty, true);
  ui::animate(0.25, [&] { ui::performWithoutAnimation([&] { view->setAlpha(0.3); }); });
  EXPECT_EQ(view->presentationAlpha(), 0.3);
}

TEST_F(AnimationTest, ATurnStaysATurnHalfway) {
  // Blending the matrix entries instead of the angle would give a = b = 0.5 half way, a
  // determinant of 0.5 and so a shrunken view. Turned by 45 degrees, a and b are both about 0.7071
  // and the determinant stays 1.
  ui::animate(1, 0, ui::AnimationCurve::Linear,
              [&] { view->setTransform(gfx::AffineTransform::makeRotation(std::numbers::pi / 2)); });
  advanceTo(0.5);
  const gfx::AffineTransform t = view->presentationTransform();
  EXPECT_NEAR(t.a, std::cos(std::numbers::pi / 4), 1e-9);
  EXPECT_NEAR(t.b, std::sin(std::numbers::pi / 4), 1e-9);
  EXPECT_NEAR(t.determinant(), 1, 1e-9);
}

TEST_F(AnimationTest, AutoreversingRepeatedPositionAnimation) {
  view->setCenter({100, 50});
  auto shake = ui::BasicAnimation::position({110, 50}, {90, 50});
  shake.duration = 0.06;
  shake.autoreverses = true;
  shake.repeatCount = 3;
  shake.timingFunction = ui::TimingFunction::linear();
  std::optional<bool> stopped;
  shake.didStop = [&](bool f) { stopped = f; };
  view->addAnimation(shake);

  // One pass there and back is 0.12 s; three of them end at 0.36 s.
  const std::pair<double, double> probes[] = {{0, 110},    {0.03, 100}, {0.06, 90},  {0.09, 100},
                                              {0.12, 110}, {0.15, 100}, {0.30, 90},  {0.33, 100}};
  // At 0.30 s two passes (0.24 s) are over and the third has run 0.06 s, one whole leg, so x is
  // 90; 0.03 s later it is half way back at 100.
  for (const auto& [time, x] : probes) {
    advanceTo(time);
    EXPECT_NEAR(view->presentationCenter().x, x, 1e-9) << "at " << time;
    EXPECT_EQ(view->center(), (gfx::Point{100, 50}));  // the model never moves
  }
  EXPECT_FALSE(stopped.has_value());
  advanceTo(0.36);
  EXPECT_EQ(stopped, true);
  EXPECT_EQ(view->presentationCenter(), (gfx::Point{100, 50}));
  EXPECT_FALSE(view->hasAnimations());

  // Removed by its key before the end: not finished.
  stopped.reset();
  view->addAnimation(shake, "shake");
  advanceTo(0.4);
  view->removeAnimation("shake");
  dispatch::runPending();
  EXPECT_EQ(stopped, false);
  EXPECT_EQ(view->presentationCenter(), (gfx::Point{100, 50}));

  // Kept after its end: holds its final value until removed.
  auto slide = ui::BasicAnimation::position({0, 0}, {200, 0});
  slide.removedOnCompletion = false;
  view->addAnimation(slide, "slide");
  advanceTo(1);
  EXPECT_EQ(view->presentationCenter(), (gfx::Point{200, 0}));
  view->removeAllAnimations();
  EXPECT_EQ(view->presentationCenter(), (gfx::Point{100, 50}));

  // Repeated for ever: still going after many rounds, until removed.
  auto pulse = ui::BasicAnimation::position({100, 0}, {100, 100});
  pulse.duration = 0.5;
  pulse.timingFunction = ui::TimingFunction::linear();
  pulse.repeatCount = HUGE_VAL;
  view->addAnimation(pulse, "pulse");
  // Begun at 1 s, it has run 1000.25 s, or 2000.5 rounds of 0.5 s. Without autoreverse a round
  // starts again at 0, so half a round gives y = 50.
  advanceTo(1001.25);
  EXPECT_NEAR(view->presentationCenter().y, 50, 1e-6);
  view->removeAnimation("pulse");
  EXPECT_EQ(view->presentationCenter(), (gfx::Point{100, 50}));

  fnd::LogCapture log;
  // The property wants a number and the values are points: addAnimation() logs one line and adds
  // nothing.
  ui::BasicAnimation wrong;
  wrong.property = ui::AnimatableProperty::Alpha;  // with point values
  view->addAnimation(wrong);
  EXPECT_EQ(log.count(), 1u);
  EXPECT_FALSE(view->hasAnimations());
}

TEST_F(AnimationTest, DisplayLinkTicksSixtyTimesASecondOnTheClock) {
  std::vector<double> ticks;
  auto link = ui::DisplayLink::create([&](ui::DisplayLink& l) { ticks.push_back(l.timestamp()); });
  advanceTo(1);
  ASSERT_EQ(ticks.size(), 60u);
  // The first tick comes one frame after creation, not at 0, so the sixtieth falls on 1.0 s.
  EXPECT_NEAR(ticks.front(), 1.0 / 60, 1e-9);
  EXPECT_NEAR(ticks.back(), 1.0, 1e-9);

  link->setPaused(true);
  advanceTo(1.5);
  EXPECT_EQ(ticks.size(), 60u);
  link->setPaused(false);
  advanceTo(2);
  EXPECT_EQ(ticks.size(), 90u);

  // Paused and resumed inside its own callback: still one tick a frame.
  int blinks = 0;
  // Resuming in the callback must not leave two ticks pending for one frame, or blinks would pass
  // 60 in the second from 2 to 3.
  auto blink = ui::DisplayLink::create([&](ui::DisplayLink& l) {
    if (++blinks > 1) return;
    l.setPaused(true);
    l.setPaused(false);
  });
  advanceTo(3);
  EXPECT_EQ(blinks, 60);
  EXPECT_EQ(ticks.size(), 150u);
  blink->invalidate();

  // Invalidated from its own callback: no further tick.
  auto once = ui::DisplayLink::create([&](ui::DisplayLink& l) {
    ticks.push_back(-1);
    l.invalidate();
  });
  link->invalidate();
  std::weak_ptr<ui::DisplayLink> gone = once;
  // The test lets go of its only owning pointer before the first tick, and the tick still comes: a
  // valid link is kept alive elsewhere until it is invalidated. The 151st entry is the -1 it
  // pushed.
  once.reset();
  advanceTo(4);
  EXPECT_EQ(ticks.size(), 151u);
  EXPECT_TRUE(gone.expired());  // its callback released
  EXPECT_FALSE(link->isValid());

  fnd::LogCapture log;
  EXPECT_EQ(ui::DisplayLink::create(nullptr), nullptr);
  EXPECT_EQ(log.count(), 1u);
}

}  // namespace
