// The window's touch routing, the busy indicator and the callout popup.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/motion/simulated.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/view_controller.h"
#include "shell/activity_indicator.h"
#include "shell/popup_panel.h"
#include "shell/window.h"
#include "tests/platform/ui/ui_pixels.h"
#include "tests/shell/shell_test_util.h"

namespace window_test {

using gfx::makeRect;
using shelltest::Tapped;

// A sheet whose touches can be counted. It covers the window from y 300 down to 667, so a tap at y
// 400 lands on it and one at y 100 misses it. The view is kept in view_ with its own type, because
// view() doesn't give access to began. It stays null until loadView has run.
class Sheet : public ui::ViewController {
 public:
  void loadView() override { setView(view_ = std::make_shared<Tapped>(makeRect(0, 300, 375, 367))); }
  std::shared_ptr<Tapped> view_;
};

// base fills the whole window, so its began counter tells whether the window let a touch through
// to its ordinary content.
class WindowTest : public shelltest::ShellTest {
 protected:
  WindowTest() {
    base = std::make_shared<Tapped>(makeRect(0, 0, 375, 667));
    window->addSubview(base);
  }
  std::shared_ptr<Tapped> base;
};

TEST_F(WindowTest, WhileBusyATapReachesOnlyAModalSheet) {
  auto& indicator = *ActivityIndicator::currentIndicator();
  indicator.displayActivity("Processing...");
  // The indicator is 56 points wide and sits in the middle of the window, so this tap is well
  // outside it. What keeps the touch from base is the window's routing, not a view lying in the
  // way.
  tap({100, 100});
  EXPECT_EQ(base->began, 0);

  auto sheet = std::make_shared<Sheet>();
  window->presentModalViewController(sheet);
  tap({100, 400});
  EXPECT_EQ(sheet->view_->began, 1) << "the sheet takes touches while it slides in, busy or not";
  tap({100, 100});
  EXPECT_EQ(base->began, 0) << "outside the sheet nothing of the window gets the touch";
  EXPECT_EQ(sheet->view_->began, 1);
  // Shown again while a sheet is presented, the indicator goes just under it.
  indicator.removeFromSuperview();
  indicator.displayActivity("Processing...");
  const auto& layers = window->subviews();
  // Has to stop the test when it fails: size() is unsigned, and size() - 2 below would wrap round
  // for a shorter list.
  ASSERT_GE(layers.size(), 2u);
  EXPECT_EQ(layers[layers.size() - 2].get(), &indicator);
  EXPECT_EQ(layers.back(), sheet->view());

  // A second sheet is refused while one is presented: the first stays and one line is logged.
  fnd::LogCapture log;
  window->presentModalViewController(std::make_shared<Sheet>());
  EXPECT_EQ(window->presentViewController(), sheet);
  EXPECT_EQ(log.count(), 1u);

  window->dismissModalViewController();
  window->dismissModalViewController();  // already leaving: ignored
  // advanceTo takes an absolute time. The dismissal began at 0 and takes 0.25 s, so 0.24 is just
  // before its end and 0.25 is the end itself.
  advanceTo(0.24);
  tap({100, 100});
  EXPECT_EQ(base->began, 0) << "routing stays with the sheet until it has left";
  advanceTo(0.25);
  // The end of the slide clears three things together: the presented controller, the dark view and
  // the sheet's place in the window.
  EXPECT_EQ(window->presentViewController(), nullptr);
  EXPECT_EQ(window->darkView(), nullptr);
  EXPECT_EQ(sheet->view()->superview(), nullptr);
  window->dismissModalViewController();  // nothing presented: nothing happens

  tap({100, 100});
  EXPECT_EQ(base->began, 0) << "still busy";
  indicator.hide();
  tap({100, 100});
  EXPECT_EQ(base->began, 1) << "touches pass as soon as the fade-out starts";
}

TEST_F(WindowTest, ATapOutsideAPlainFloatViewClosesItAndIsDelivered) {
  auto floating = std::make_shared<Tapped>(makeRect(20, 40, 100, 100));
  // The view rests at y 40 and enters from 15 points lower, at 55, reaching 40 and full alpha
  // after 0.2 s.
  window->showFloatView_animationDistance(floating, 15);
  EXPECT_EQ(floating->presentationFrame().minY(), 55);
  advanceTo(0.2);
  EXPECT_EQ(floating->presentationFrame().minY(), 40);
  EXPECT_EQ(floating->presentationAlpha(), 1);

  tap({50, 60});
  EXPECT_EQ(floating->began, 1);
  EXPECT_EQ(base->began, 0);

  tap({300, 500});
  EXPECT_EQ(base->began, 1);
  // The window forgets the floating view as soon as the fade starts, though the view itself
  // remains a subview for another 0.2 s, from 0.2 to 0.4.
  EXPECT_EQ(window->floatView(), nullptr);
  // frame() is the model value and already holds the end of the slide, 40 + 15;
  // presentationFrame() would give the position on screen.
  EXPECT_EQ(floating->frame().minY(), 55) << "it slides 15 points down as it fades";
  advanceTo(0.39);
  EXPECT_EQ(floating->superview(), window);
  advanceTo(0.4);
  EXPECT_EQ(floating->superview(), nullptr);
  window->hideFloatView(15);  // none: nothing happens
}

TEST_F(WindowTest, ANewFloatViewHidesTheOldOne) {
  auto first = std::make_shared<Tapped>(makeRect(0, 100, 100, 50));
  auto second = std::make_shared<Tapped>(makeRect(0, 300, 100, 50));
  window->showFloatView_animationDistance(first, 15);
  advanceTo(0.2);
  // From here to 0.4 both views are in the window: the first fading out, the second coming in. The
  // window must keep them apart, so that the end of the first fade removes the first view and
  // leaves the second.
  window->showFloatView_animationDistance(second, 10);
  EXPECT_EQ(window->floatView(), second);
  advanceTo(0.4);
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_EQ(second->frame().minY(), 300);

  // Starting the entrance again would put the view back at 310, so the presented frame is checked
  // as well as the model.
  window->showFloatView_animationDistance(second, 10);  // already shown: nothing changes
  EXPECT_EQ(second->frame().minY(), 300);
  EXPECT_EQ(second->presentationFrame().minY(), 300);

  // Shown again while it fades out, it comes back to where it rested.
  window->hideFloatView(10);
  // Halfway through the fade-out the model frame is already at 310. Taking that as the resting
  // place would leave the view 10 points too low after the second show.
  advanceTo(0.5);
  window->showFloatView_animationDistance(second, 10);
  // The interrupted fade-out would have ended at 0.6. By 0.8 its end has passed and must not have
  // removed the view.
  advanceTo(0.8);
  EXPECT_EQ(second->frame().minY(), 300);
  EXPECT_EQ(second->superview(), window);
}

TEST_F(WindowTest, ATapOnAPopupsSourceControlOnlyClosesIt) {
  auto control = std::make_shared<Tapped>(makeRect(150, 550, 60, 40));
  base->addSubview(control);
  auto popup = PXPopupPanel::initFromControl_size_hasShadow(control, {200, 100}, true);
  ASSERT_NE(popup, nullptr);
  popup->show();
  advanceTo(0.2);
  tap({180, 570});
  EXPECT_EQ(control->began, 0) << "the control would open the popup again";
  EXPECT_EQ(window->floatView(), nullptr);

  // The fade-out started at 0.2 and is over by 0.4, so the popup is shown again from a settled
  // state.
  advanceTo(0.5);
  popup->show();
  tap({20, 100});
  EXPECT_EQ(base->began, 1) << "any other touch that closes it still lands";
  EXPECT_EQ(window->floatView(), nullptr);

  advanceTo(1.0);
  // With this set, a touch elsewhere neither closes the popup nor is swallowed: base counts its
  // second touch. A direct hide() still works.
  popup->setOnlyHidingByClickSrcCtrl(true);
  popup->show();
  tap({20, 100});
  EXPECT_EQ(window->floatView(), popup);
  EXPECT_EQ(base->began, 2);
  popup->hide();
  EXPECT_EQ(window->floatView(), nullptr);

  // A popup that is not the floating view closes nothing.
  auto other = std::make_shared<Tapped>(makeRect(0, 0, 50, 50));
  window->showFloatView_animationDistance(other, 15);
  popup->hide();
  EXPECT_EQ(window->floatView(), other);
}

class BusyIndicatorTest : public shelltest::ShellTest {
 protected:
  // A reference to the shared indicator, which owns nothing: whatever stands behind
  // currentIndicator() has to keep the object alive during the test.
  ActivityIndicator& indicator = *ActivityIndicator::currentIndicator();
};

TEST_F(BusyIndicatorTest, SitsAtTheCentreOfTheWindowItJoins) {
  indicator.displayActivity("");
  // The origin is rounded to whole points, with halves going up: 159.5 becomes 160 and 305.5
  // becomes 306.
  EXPECT_EQ(indicator.frame(), makeRect(160, 306, 56, 56));  // nearest(187.5 - 28), nearest(333.5 - 28)
  EXPECT_FALSE(indicator.isUserInteractionEnabled());
  indicator.hide();
  advanceTo(0.5);

  // The odd width puts the centre at 100.5, so x needs rounding (72.5 to 73) while y comes out
  // whole.
  auto small = std::make_shared<PXWindow>(makeRect(0, 0, 201, 300));
  setApplicationWindow(small);
  // The window is looked up at each display, so the same indicator moves to whichever window the
  // application has now.
  indicator.displayActivity("");
  EXPECT_EQ(indicator.superview(), small);
  EXPECT_EQ(indicator.frame(), makeRect(73, 122, 56, 56));  // nearest(100.5 - 28), 150 - 28
  indicator.hide();
  // The fade takes 0.4 s from 0.5, so by 1.0 the indicator has left the small window before the
  // fixture's own is put back.
  advanceTo(1.0);
  setApplicationWindow(window);
}

TEST_F(BusyIndicatorTest, TwoDisplaysAndOneHideEndIt) {
  fnd::LogCapture log;
  indicator.displayActivity("Processing...");
  EXPECT_EQ(indicator.superview(), window);
  EXPECT_EQ(log.count(), 0u);
  advanceTo(0.1);
  // Displays are not counted. The second one logs a line, and a single hide() later ends both.
  indicator.displayActivity("Processing...");
  EXPECT_EQ(log.count(), 1u) << "the second caller will be ended by the first one's hide";
  advanceTo(0.5);
  EXPECT_EQ(indicator.presentationAlpha(), 1);
  ASSERT_NE(indicator.spinner(), nullptr);
  EXPECT_TRUE(indicator.spinner()->isAnimating());

  indicator.hide();
  EXPECT_FALSE(indicator.isShowing());
  // Hidden at 0.5 with a fade of 0.4 s: still in the window at 0.89, gone at 0.9.
  advanceTo(0.89);
  EXPECT_EQ(indicator.superview(), window);
  advanceTo(0.9);
  EXPECT_EQ(indicator.superview(), nullptr);
  indicator.hide();  // already hidden: nothing
  EXPECT_EQ(indicator.superview(), nullptr);
}

TEST_F(BusyIndicatorTest, ADisplayDuringTheFadeOutKeepsIt) {
  indicator.displayActivity("");
  advanceTo(0.5);
  indicator.hide();
  // The fade begun at 0.5 would end at 0.9. The display at 0.7 falls inside it, and 1.5 is well
  // past that end, so a removal by the old fade would show.
  advanceTo(0.7);
  indicator.displayActivity("");
  EXPECT_TRUE(indicator.isShowing());
  advanceTo(1.5);
  EXPECT_EQ(indicator.superview(), window) << "the stale fade-out end finds it shown again";
  EXPECT_EQ(indicator.presentationAlpha(), 1);
}

TEST_F(BusyIndicatorTest, IsShowingFollowsTheTargetAlpha) {
  indicator.displayActivity("");
  EXPECT_TRUE(indicator.isShowing());
  EXPECT_EQ(indicator.presentationAlpha(), 1) << "seen from the first frame on";
  advanceTo(0.3);
  indicator.hide();
  // hide() sets the model alpha at once and isShowing() reads that, while the presented alpha has
  // yet to fall. This is why the window lets touches through from the start of the fade.
  EXPECT_FALSE(indicator.isShowing());
  EXPECT_GT(indicator.presentationAlpha(), 0.99) << "still visible, no longer showing";
}

TEST_F(BusyIndicatorTest, TheCheckMarkHidesAfterSixTenthsOfASecond) {
  indicator.displayCompleted("Saved");
  ASSERT_NE(indicator.checkMarkView(), nullptr);
  EXPECT_EQ(indicator.checkMarkView()->superview().get(), &indicator);
  // The check mark takes the spinner's place, so spinner() is null until the next
  // displayActivity().
  EXPECT_EQ(indicator.spinner(), nullptr);
  ASSERT_NE(indicator.subMessageLabel(), nullptr);
  EXPECT_EQ(indicator.subMessageLabel()->text(), "Saved");
  advanceTo(0.59);
  EXPECT_TRUE(indicator.isShowing());
  advanceTo(0.6);
  EXPECT_FALSE(indicator.isShowing());
  // 0.6 s of waiting and 0.4 s of fading bring the removal to 1.0.
  advanceTo(1.0);
  EXPECT_EQ(indicator.superview(), nullptr);

  // A display within the 0.6 s cancels the delayed hide and brings the spinner back.
  indicator.displayCompleted("Saved");
  advanceTo(1.3);
  indicator.displayActivity("Processing...");
  // The check mark was shown at 1.0, so its hide was due at 1.6 and the removal at 2.0. At 2.5
  // both would have happened if the display at 1.3 had not cancelled them.
  advanceTo(2.5);
  EXPECT_TRUE(indicator.isShowing());
  // The check mark view is kept for reuse and merely taken out of the indicator.
  EXPECT_EQ(indicator.checkMarkView()->superview(), nullptr);
  ASSERT_NE(indicator.spinner(), nullptr);
  EXPECT_EQ(indicator.spinner()->superview().get(), &indicator);
}

// The device turned (as F7 and F8 turn the simulated one in the window):
// its orientation reaches the indicator as the device's notification, and
// the indicator turns upright for it in 0.3 s about the window's centre.
class TurnedDeviceTest : public BusyIndicatorTest {
 protected:
  // The device is set upright before the notifications begin, so that sampling starts from
  // portrait whatever the device was left at.
  TurnedDeviceTest() {
    motion::SimulatedDevice::shared()->setQuarterTurns(0);
    ui::Device::current().beginGeneratingDeviceOrientationNotifications();
  }
  // The device, the application and the indicator are shared and outlive the test, so each is put
  // back. Once notifications have ended, turning the device no longer changes the status bar
  // orientation, which is therefore set by hand; the indicator is turned last, when portrait is in
  // place.
  ~TurnedDeviceTest() override {
    ui::Device::current().endGeneratingDeviceOrientationNotifications();
    motion::SimulatedDevice::shared()->setQuarterTurns(0);
    ui::Application::shared().setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    indicator.setProperRotation(false);
  }
  // The angle of a rotation, whose a is the cosine and b the sine. The result lies between -pi and
  // pi, so a half turn may come out with either sign.
  static double angleOf(const gfx::AffineTransform& t) { return std::atan2(t.b, t.a); }
};

TEST_F(TurnedDeviceTest, TheIndicatorTurnsWithTheDeviceInAThirdOfASecond) {
  constexpr double pi = std::numbers::pi;
  indicator.displayActivity("Processing...");
  const gfx::Point centre = indicator.center();
  advanceTo(0.15);
  EXPECT_EQ(ui::Device::current().orientation(), ui::DeviceOrientation::Portrait);
  EXPECT_NEAR(angleOf(indicator.presentationTransform()), 0, 1e-9);

  const struct {
    int quarters;  // the simulated device's turn, clockwise
    ui::DeviceOrientation device;
    ui::InterfaceOrientation interface;
    // The indicator turns against the device to stay upright: one quarter clockwise gives -pi/2.
    // Three quarters clockwise equal one the other way, hence pi/2. Going from the first row to
    // the second is thus a half turn.
    double angle;
  } turns[] = {
      {1, ui::DeviceOrientation::LandscapeRight, ui::InterfaceOrientation::LandscapeLeft, -pi / 2},
      {3, ui::DeviceOrientation::LandscapeLeft, ui::InterfaceOrientation::LandscapeRight, pi / 2},
      {0, ui::DeviceOrientation::Portrait, ui::InterfaceOrientation::Portrait, 0},
  };
  double before = 0;
  for (const auto& turn : turns) {
    int notified = 0;
    // The time of the notification, from which the rotation runs. It can be later than the call
    // that turned the device, by up to one sample interval.
    double seen = -1;
    const auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        ui::kDeviceOrientationDidChangeNotification, nullptr, [&](const fnd::Notification&) {
          ++notified;
          seen = now();
        });
    motion::SimulatedDevice::shared()->setQuarterTurns(turn.quarters);
    // The next sample, within 0.1 s, sees the turn.
    advanceTo(now() + ui::Device::kSampleInterval);
    // Removed before the ASSERT, which leaves the function when it fails: the observer refers to
    // locals of this pass of the loop and must not outlive them.
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_EQ(notified, 1) << turn.quarters;
    EXPECT_EQ(ui::Device::current().orientation(), turn.device);
    EXPECT_EQ(ui::Application::shared().statusBarOrientation(), turn.interface);
    EXPECT_NEAR(angleOf(indicator.transform()), turn.angle, 1e-9) << "the model at once";
    // Half the duration is 0.15 s and the sample interval at most 0.1 s, so this is still ahead of
    // the present time.
    advanceTo(seen + ActivityIndicator::kRotationDuration / 2);
    const double halfWay = angleOf(indicator.presentationTransform());
    // 0.2 radians from both ends shows that the turn has started and not finished, without fixing
    // the shape of its easing.
    EXPECT_GT(std::fabs(halfWay - before), 0.2) << turn.quarters << ": on its way at half the time";
    EXPECT_GT(std::fabs(halfWay - turn.angle), 0.2) << turn.quarters << ": on its way at half the time";
    advanceTo(seen + ActivityIndicator::kRotationDuration);
    EXPECT_NEAR(angleOf(indicator.presentationTransform()), turn.angle, 1e-9) << turn.quarters;
    // Centre and bounds are compared rather than the frame, because a frame changes while its view
    // is rotated.
    EXPECT_EQ(indicator.presentationCenter(), centre) << "it stays at the window's centre";
    EXPECT_EQ(indicator.bounds().size, (gfx::Size{56, 56}));
    before = turn.angle;
  }

  // Upside down: half a turn.
  motion::SimulatedDevice::shared()->setQuarterTurns(2);
  // The sample that sees the turn may take a whole interval to come, so the wait covers that and
  // the full rotation.
  advanceTo(now() + ui::Device::kSampleInterval + ActivityIndicator::kRotationDuration);
  EXPECT_EQ(ui::Application::shared().statusBarOrientation(), ui::InterfaceOrientation::PortraitUpsideDown);
  // The absolute value, since a half turn can be read as pi or -pi.
  EXPECT_NEAR(std::fabs(angleOf(indicator.presentationTransform())), pi, 1e-9);
  EXPECT_EQ(indicator.presentationCenter(), centre);
}

TEST_F(TurnedDeviceTest, AnIndicatorMadeOnATurnedDeviceStartsUprightAndStopsListeningWhenItGoes) {
  motion::SimulatedDevice::shared()->setQuarterTurns(3);
  advanceTo(ui::Device::kSampleInterval);
  // The new indicator takes its angle from the orientation known when it is made, so the sample
  // must already have passed the turn on.
  ASSERT_EQ(ui::Application::shared().statusBarOrientation(), ui::InterfaceOrientation::LandscapeRight);
  auto made = std::make_shared<ActivityIndicator>(makeRect(10, 10, 56, 56));
  EXPECT_NEAR(angleOf(made->presentationTransform()), std::numbers::pi / 2, 1e-9) << "at once, without a turn";
  made.reset();
  motion::SimulatedDevice::shared()->setQuarterTurns(1);
  advanceTo(1.0);  // a gone indicator hears nothing (the sanitizer would see it)
  EXPECT_EQ(ui::Application::shared().statusBarOrientation(), ui::InterfaceOrientation::LandscapeLeft);

  // Without the notifications the device's turns reach nobody.
  ui::Device::current().endGeneratingDeviceOrientationNotifications();
  EXPECT_EQ(ui::Device::current().orientation(), ui::DeviceOrientation::Unknown);
  motion::SimulatedDevice::shared()->setQuarterTurns(0);
  advanceTo(2.0);
  EXPECT_EQ(ui::Application::shared().statusBarOrientation(), ui::InterfaceOrientation::LandscapeLeft);
  // Begun again so that the end call in the fixture's destructor has its partner.
  ui::Device::current().beginGeneratingDeviceOrientationNotifications();
}

class PopupTest : public shelltest::ShellTest {};

TEST_F(PopupTest, StaysOnScreenAndPointsAtItsControl) {
  struct Case {
    const char* what;
    gfx::Rect control;
    gfx::Size size;
    gfx::Rect frame;
    // In the popup's own coordinates: the control's centre x less the popup's x, and y at the
    // popup's edge next to the control, its height when above and 0 when below.
    gfx::Point anchor;
    bool above;
  };
  // The popup is centred on the control, then kept on the screen. For the right edge the centre is
  // 355, so x would be 255 and is held to 375 - 200 = 175, with the arrow at 355 - 175 = 180. With
  // no room above, 20 - 100 is negative, so it goes below, at 20 + 40 = 60. A popup of 400 doesn't
  // fit at all, and the left edge wins: x is 0, not -25.
  const Case cases[] = {
      {"centred above", makeRect(160, 500, 60, 40), {200, 100}, makeRect(90, 400, 200, 100), {100, 100}, true},
      {"left edge", makeRect(0, 500, 40, 40), {200, 100}, makeRect(0, 400, 200, 100), {20, 100}, true},
      {"right edge", makeRect(335, 500, 40, 40), {200, 100}, makeRect(175, 400, 200, 100), {180, 100}, true},
      {"no room above", makeRect(100, 20, 40, 40), {200, 100}, makeRect(20, 60, 200, 100), {100, 0}, false},
      {"wider than the screen", makeRect(300, 500, 40, 40), {400, 100}, makeRect(0, 400, 400, 100), {320, 100},
       true},
  };
  for (const Case& c : cases) {
    auto control = std::make_shared<ui::View>(c.control);
    window->addSubview(control);
    auto popup = PXPopupPanel::initFromControl_size_hasShadow(control, c.size, false);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->frame(), c.frame) << c.what;
    EXPECT_EQ(popup->anchorPoint(), c.anchor) << c.what;
    EXPECT_EQ(popup->aboveAnchorPoint(), c.above) << c.what;
    EXPECT_EQ(popup->srcCtrl(), control);
    EXPECT_EQ(popup->animationDistance(), 15);
    control->removeFromSuperview();
  }
  EXPECT_EQ(PXPopupPanel::initFromControl_size_hasShadow(nullptr, {10, 10}, false), nullptr);
}

TEST_F(PopupTest, TheArrowPointsAtTheControlOnEitherSide) {
  // Probed at scale 2 in the popup's own bitmap: rows as points x 2.
  auto control = std::make_shared<ui::View>(makeRect(160, 500, 60, 40));
  window->addSubview(control);
  auto above = PXPopupPanel::initFromControl_size_hasShadow(control, {100, 60}, false);
  auto px = uitest::drawn(*above);
  // 100 points at scale 2. With another scale, the probes below would look at the wrong places.
  ASSERT_EQ(px.width, 200);
  // The control's centre is at 190 and the popup starts at 140, so the tip is at 50 points, column
  // 100.
  const int tipX = int(above->anchorPoint().x * 2);
  EXPECT_GT(px.alpha(tipX, 2 * 59), 0) << "the tip reaches the control";
  EXPECT_EQ(px.alpha(2 * 5, 2 * 55), 0) << "beside the arrow the band is clear";
  EXPECT_GT(px.alpha(2 * 50, 2), 0) << "the box starts at the top";
  EXPECT_EQ(px.at(2 * 50, 2 * 20)[0], 51) << "grey 0.2 by default";

  // At y 10 there is no room for 60 points above, so the next popup goes below. The control's x is
  // unchanged, so tipX still holds.
  control->setFrame(makeRect(160, 10, 60, 40));
  auto below = PXPopupPanel::initFromControl_size_hasShadow(control, {100, 60}, false);
  below->setPanelBackgroundColor(gfx::Color::rgb(1, 0, 0));
  px = uitest::drawn(*below);
  EXPECT_GT(px.alpha(tipX, 1), 0) << "the tip points up at the control";
  EXPECT_EQ(px.alpha(2 * 5, 2 * 5), 0) << "beside the arrow the band is clear";
  EXPECT_GT(px.alpha(2 * 50, 2 * 59), 0) << "the box reaches the bottom";
  // Full red, and drawn after the colour was changed on a finished popup, so the setter affects
  // later drawing.
  EXPECT_EQ(px.at(2 * 50, 2 * 40)[0], 255);
}

}  // namespace
