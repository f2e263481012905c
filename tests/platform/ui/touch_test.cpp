/*
 * Feeds synthetic finger events into a window and checks where they end up: in the views hit, up
 * the responder chain, in control actions and in gesture recognizers. Test views, a controller and
 * a window write what they receive into one shared journal, so a test can compare both the
 * receivers and their order. Control and gesture tests collect events or states through callbacks
 * instead. Time comes from the fixture's clock, moved with advanceTo, and the tests about repeated
 * taps and velocity depend on its exact steps.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/ui/application.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture.h"
#include "platform/ui/view_controller.h"
#include "tests/platform/ui/ui_test_util.h"

namespace touch_test {

using gfx::makeRect;
namespace ControlEvent = ui::ControlEvent;
using ui::TouchPhase;
using ui::View;

using Journal = std::vector<std::string>;

// Notes each touch phase it sees under its name, then passes it on.
class RecordingView : public View {
 public:
  RecordingView(const gfx::Rect& frame, std::string name, Journal* journal)
      : View(frame), name_(std::move(name)), journal_(journal) {}
  // The note is written before the base class call, so a view's entry comes ahead of those its
  // ancestors add while the touch climbs. Without the base call the chain would stop here and the
  // tests of bubbling would see one entry.
  void touchesBegan(const ui::TouchSet& t, const ui::Event& e) override {
    note("began", t);
    View::touchesBegan(t, e);
  }
  void touchesMoved(const ui::TouchSet& t, const ui::Event& e) override {
    note("moved", t);
    View::touchesMoved(t, e);
  }
  void touchesEnded(const ui::TouchSet& t, const ui::Event& e) override {
    note("ended", t);
    View::touchesEnded(t, e);
  }
  void touchesCancelled(const ui::TouchSet& t, const ui::Event& e) override {
    note("cancelled", t);
    View::touchesCancelled(t, e);
  }

 private:
  // The count is added only for more than one touch: two fingers landing together give "pad began
  // x2", a single one moving gives "pad moved".
  void note(const char* phase, const ui::TouchSet& touches) {
    journal_->push_back(name_ + " " + phase + (touches.size() > 1 ? " x" + std::to_string(touches.size()) : ""));
  }
  std::string name_;
  // Not owned. It points at the fixture's journal, so a recording view must not receive touches
  // after its test has ended.
  Journal* journal_;
};

// GoogleTest builds a new fixture for each test, so every test starts with an empty journal.
// Within a test, entries pile up until the test clears them.
class TouchTest : public uitest::UiTest {
 protected:
  std::shared_ptr<RecordingView> rec(double x, double y, double w, double h, const std::string& name) {
    return std::make_shared<RecordingView>(makeRect(x, y, w, h), name, &journal);
  }
  Journal journal;
};

// One row of the hit test table. The setup changes a freshly built tree before the point is
// tested, and expected is the label of the view that should be returned.
struct HitCase {
  const char* name;
  std::function<void(View& parent, View& child, View& grandchild)> setup;
  gfx::Point point;  // window coordinates
  const char* expected;
};

// Window -> P (50, 50, 200, 200) -> C (20, 20, 100, 100) -> G (10, 10, 30, 30):
// G spans window 80..110 on both axes.
TEST_F(TouchTest, HitTestingFollowsTheUsualRules) {
  // Each changed row differs from the plain tree in one property, which ties a failure to one
  // rule. The two alpha rows fix the threshold: 0.005 is passed over, 0.01 can still be hit.
  // Switching off or hiding C takes G out as well, so those rows fall through to P. In "outside
  // its parent" G covers x 220 to 250 while C ends at 170, so the point reaches P although G lies
  // under it.
  const HitCase cases[] = {
      {"plain", [](View&, View&, View&) {}, {90, 90}, "G"},
      {"hidden", [](View&, View&, View& g) { g.setHidden(true); }, {90, 90}, "C"},
      {"nearly transparent", [](View&, View&, View& g) { g.setAlpha(0.005); }, {90, 90}, "C"},
      {"faint but visible", [](View&, View&, View& g) { g.setAlpha(0.01); }, {90, 90}, "G"},
      {"interaction off", [](View&, View&, View& g) { g.setUserInteractionEnabled(false); }, {90, 90}, "C"},
      {"parent interaction off", [](View&, View& c, View&) { c.setUserInteractionEnabled(false); }, {90, 90}, "P"},
      {"hidden parent", [](View&, View& c, View&) { c.setHidden(true); }, {90, 90}, "P"},
      {"outside its parent", [](View&, View&, View& g) { g.setFrame(makeRect(150, 10, 30, 30)); }, {230, 90}, "P"},
      {"outside everything", [](View&, View&, View&) {}, {300, 300}, "window"},
      {"scaled parent", [](View&, View& c, View&) { c.setTransform(gfx::AffineTransform::makeScale(2, 2)); },
       {60, 60}, "G"},
      {"scaled to nothing", [](View&, View& c, View&) { c.setTransform(gfx::AffineTransform::makeScale(0, 0)); },
       {120, 120}, "P"},
      {"scrolled parent", [](View&, View& c, View&) { c.setBounds(makeRect(10, 10, 100, 100)); }, {72, 72}, "G"},
      {"not scrolled", [](View&, View&, View&) {}, {72, 72}, "C"},
  };
  // The tree is rebuilt for each row so that no setup leaks into the next. For the scaled row, C
  // grows around its centre at 120, so window 60 maps to (60 - 120) / 2 + 50 = 20 inside C, which
  // falls in G's 10 to 40. For the scrolled row, the bounds origin of 10 shifts G to window 70 to
  // 100, so 72 hits it; unscrolled, 72 is only 2 into C.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = makeWindow();
    auto p = std::make_shared<View>(makeRect(50, 50, 200, 200));
    auto ch = std::make_shared<View>(makeRect(20, 20, 100, 100));
    auto g = std::make_shared<View>(makeRect(10, 10, 30, 30));
    window->addSubview(p);
    p->addSubview(ch);
    ch->addSubview(g);
    c.setup(*p, *ch, *g);
    auto hit = window->hitTest(c.point, nullptr);
    // Turns the pointer into a label so that a failure prints readable names; a null or unexpected
    // view becomes "none".
    const std::string got = hit == g ? "G" : hit == ch ? "C" : hit == p ? "P" : hit == window ? "window" : "none";
    EXPECT_EQ(got, c.expected);
  }
}

// Overrides only the began phase, so moved and ended touches pass through the controller without
// leaving an entry.
class RecordingController : public ui::ViewController {
 public:
  explicit RecordingController(Journal* journal) : journal_(journal) {}
  void touchesBegan(const ui::TouchSet& t, const ui::Event& e) override {
    journal_->push_back("controller began");
    ViewController::touchesBegan(t, e);
  }

 private:
  Journal* journal_;
};

// Like the controller, it notes only began. It stands above the root view's controller in the
// chain, so its entry comes last.
class RecordingWindow : public ui::Window {
 public:
  explicit RecordingWindow(Journal* journal) : journal_(journal) {}
  void touchesBegan(const ui::TouchSet& t, const ui::Event& e) override {
    journal_->push_back("window began");
    Window::touchesBegan(t, e);
  }

 private:
  Journal* journal_;
};

TEST_F(TouchTest, UnhandledTouchesClimbTheResponderChain) {
  auto window = std::make_shared<RecordingWindow>(&journal);
  window->makeKeyAndVisible();
  auto controller = std::make_shared<RecordingController>(&journal);
  controller->setView(rec(0, 0, 375, 667, "root"));
  window->setRootViewController(controller);
  auto mid = rec(10, 10, 200, 200, "mid");
  auto leaf = rec(10, 10, 50, 50, "leaf");
  controller->view()->addSubview(mid);
  mid->addSubview(leaf);

  // The leaf covers window 20 to 70 on both axes, so the point lands on it. The views pass the
  // touch up, then the root view hands it to its controller and the controller to the window.
  window->handleTouch(0, TouchPhase::Began, {30, 30});
  EXPECT_EQ(journal, (Journal{"leaf began", "mid began", "root began", "controller began", "window began"}));
  EXPECT_EQ(window->nextResponder().get(), &ui::Application::shared());
  EXPECT_EQ(ui::Application::shared().nextResponder(), nullptr);
  EXPECT_EQ(controller->nextResponder(), window);

  // The touch keeps its view wherever the finger goes, and ends there.
  journal.clear();
  window->handleTouch(0, TouchPhase::Moved, {300, 300});
  window->handleTouch(0, TouchPhase::Ended, {300, 300});
  // Six entries are three views times two phases, as the controller and window note neither. The
  // leaf therefore opens each group, at index 0 and index 3. The assertion stops the test before a
  // short journal is indexed.
  ASSERT_EQ(journal.size(), 6u);
  EXPECT_EQ(journal[0], "leaf moved");
  EXPECT_EQ(journal[3], "leaf ended");
  EXPECT_EQ(window->activeTouchCount(), 0u);
}

TEST_F(TouchTest, TwoFingersOnOneViewArriveTogetherAndBadInputIsIgnored) {
  auto window = makeWindow();
  auto pad = rec(0, 0, 200, 200, "pad");
  pad->setMultipleTouchEnabled(true);
  window->addSubview(pad);
  // Both fingers go in with one call, which is why the view gets them as one set. The next call
  // moves finger 1 alone, and only that finger is reported.
  window->handleTouches({{0, TouchPhase::Began, {10, 10}}, {1, TouchPhase::Began, {50, 50}}});
  window->handleTouches({{1, TouchPhase::Moved, {60, 50}}});
  EXPECT_EQ(journal, (Journal{"pad began x2", "pad moved"}));

  // Captures log output from here on, so that the two rejected events below can be counted, one
  // entry each.
  fnd::LogCapture log;
  window->handleTouch(0, TouchPhase::Began, {10, 10});  // finger 0 is down
  window->handleTouch(7, TouchPhase::Moved, {10, 10});  // finger 7 never landed
  EXPECT_EQ(log.count(), 2u);
  // Both fingers are still tracked here: the repeated landing of finger 0 neither replaced nor
  // ended its touch, and finger 7 was never added. Hence the cancel carries two touches.
  window->cancelAllTouches();
  EXPECT_EQ(journal.back(), "pad cancelled x2");
  EXPECT_EQ(window->activeTouchCount(), 0u);
}

// Receiver for target and action pairs. Two separate methods let a test tell which registration
// fired, and the counters show whether one fired twice.
class Target {
 public:
  void onAction(ui::Control& sender) {
    ++calls;
    lastSender = &sender;
  }
  void other(ui::Control&) { ++otherCalls; }
  int calls = 0;
  int otherCalls = 0;
  ui::Control* lastSender = nullptr;
};

TEST_F(TouchTest, ADisabledControlSwallowsNothing) {
  auto window = makeWindow();
  auto back = rec(0, 0, 200, 200, "back");
  auto control = std::make_shared<ui::Control>(makeRect(0, 0, 100, 100));
  // The two are siblings, with the control added last and so in front. The responder chain from
  // the control would not pass through back, so back gets the touch only if hit testing skips the
  // disabled control.
  window->addSubview(back);
  window->addSubview(control);
  std::vector<ui::ControlEvents> events;
  control->addAction([&](ui::Control&) { events.push_back(ControlEvent::TouchDown); }, ControlEvent::TouchDown);

  control->setEnabled(false);
  uitest::tap(*window, {50, 50});
  EXPECT_EQ(journal, (Journal{"back began", "back ended"}));
  EXPECT_TRUE(events.empty());

  journal.clear();
  control->setEnabled(true);
  uitest::tap(*window, {50, 50});
  EXPECT_TRUE(journal.empty());  // an enabled control keeps its touches
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(TouchTest, ControlEventsFollowTheFinger) {
  auto window = makeWindow();
  auto control = std::make_shared<ui::Control>(makeRect(100, 100, 100, 100));
  window->addSubview(control);
  std::vector<ui::ControlEvents> events;
  // Registers one action for each single event bit up to ValueChanged. The bit is captured by
  // value so that every action records its own, and the vector then shows the exact order of
  // events.
  for (ui::ControlEvents bit = 1; bit <= ControlEvent::ValueChanged; bit <<= 1) {
    control->addAction([&events, bit](ui::Control&) { events.push_back(bit); }, bit);
  }

  window->handleTouch(0, TouchPhase::Began, {150, 150});
  EXPECT_TRUE(control->isHighlighted());
  EXPECT_TRUE(control->isTracking());
  window->handleTouch(0, TouchPhase::Moved, {160, 150});
  // The control spans 100 to 200, so x = 250 is outside. Crossing the edge sends two events, the
  // exit (32) and then a drag outside (8); the next move outside sends only 8. Coming back sends
  // the enter (16) before the drag inside (4).
  window->handleTouch(0, TouchPhase::Moved, {250, 150});
  EXPECT_FALSE(control->isHighlighted());
  window->handleTouch(0, TouchPhase::Moved, {260, 150});
  window->handleTouch(0, TouchPhase::Moved, {150, 150});
  EXPECT_TRUE(control->isHighlighted());
  window->handleTouch(0, TouchPhase::Ended, {150, 150});
  EXPECT_FALSE(control->isHighlighted());
  EXPECT_FALSE(control->isTracking());
  EXPECT_EQ(events, (std::vector<ui::ControlEvents>{1, 4, 32, 8, 8, 16, 4, 64}));

  events.clear();
  // The clock has not moved since the first tap, so this landing counts as a repeat and sends 2
  // after the plain touch down.
  window->handleTouch(0, TouchPhase::Began, {150, 150});  // a quick second tap
  window->handleTouch(0, TouchPhase::Moved, {300, 150});
  window->handleTouch(0, TouchPhase::Ended, {300, 150});
  EXPECT_EQ(events, (std::vector<ui::ControlEvents>{1, 2, 32, 8, 128}));

  events.clear();
  // Moves the clock on so that the next landing is no repeat; the expected list holds 1 without a
  // 2.
  advanceTo(1);
  window->handleTouch(0, TouchPhase::Began, {150, 150});
  window->cancelAllTouches();
  EXPECT_EQ(events, (std::vector<ui::ControlEvents>{1, 256}));
  EXPECT_FALSE(control->isHighlighted());
}

TEST_F(TouchTest, TargetsAreWeakAndMasksSelectEvents) {
  auto control = std::make_shared<ui::Control>(makeRect(0, 0, 10, 10));
  auto target = std::make_shared<Target>();
  constexpr ui::ControlEvents kSliderEvents = 4288;
  static_assert(kSliderEvents == (ControlEvent::ValueChanged | ControlEvent::TouchUpInside |
                                  ControlEvent::TouchUpOutside));
  control->addTarget(target, &Target::onAction, kSliderEvents);
  // If this made a second entry, TouchUpInside would call onAction twice and the count below would
  // be 4 instead of 3.
  control->addTarget(target, &Target::onAction, ControlEvent::TouchUpInside);  // merged, not doubled
  control->addTarget(target, &Target::other, ControlEvent::TouchDown);
  EXPECT_EQ(control->allControlEvents(), kSliderEvents | ControlEvent::TouchDown);

  for (ui::ControlEvents e : {ControlEvent::TouchDown, ControlEvent::TouchDragInside, ControlEvent::TouchUpInside,
                              ControlEvent::TouchUpOutside, ControlEvent::ValueChanged, ControlEvent::TouchCancel}) {
    control->sendActionsForControlEvents(e);
  }
  EXPECT_EQ(target->calls, 3);
  EXPECT_EQ(target->otherCalls, 1);
  EXPECT_EQ(target->lastSender, control.get());

  // Takes away one bit of the merged mask only. TouchUpInside no longer reaches the target, but
  // ValueChanged does, which raises the count from 3 to 4.
  control->removeTarget(target, &Target::onAction, ControlEvent::TouchUpInside);
  control->sendActionsForControlEvents(ControlEvent::TouchUpInside);
  control->sendActionsForControlEvents(ControlEvent::ValueChanged);
  EXPECT_EQ(target->calls, 4);

  // The control does not keep its target alive; a gone target is skipped.
  std::weak_ptr<Target> weak = target;
  target.reset();
  EXPECT_TRUE(weak.expired());
  control->sendActionsForControlEvents(ui::ControlEvent::AllEvents);
  // The mask drops to zero because both registrations belonged to the target that is gone.
  EXPECT_EQ(control->allControlEvents(), 0u);
}

TEST_F(TouchTest, TapRecognizerSeesTapsAndLeavesTheViewItsTouches) {
  auto window = makeWindow();
  auto logo = rec(0, 0, 100, 100, "logo");
  window->addSubview(logo);
  int singles = 0;
  // The handler runs while the state is Ended; once the tap is over, the recognizer is back at
  // Possible and ready for the next touch.
  auto single = std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer& g) {
    ++singles;
    EXPECT_EQ(g.state(), ui::GestureState::Ended);
    EXPECT_EQ(g.locationInView(logo.get()), (gfx::Point{20, 30}));
  });
  logo->addGestureRecognizer(single);
  uitest::tap(*window, {20, 30});
  EXPECT_EQ(singles, 1);
  EXPECT_EQ(journal, (Journal{"logo began", "logo ended"}));
  EXPECT_EQ(single->state(), ui::GestureState::Possible);

  // A finger that wanders is no tap.
  window->handleTouch(0, TouchPhase::Began, {20, 30});
  // A move of 15 points is enough to fail the tap, even though the finger stays inside the view.
  window->handleTouch(0, TouchPhase::Moved, {35, 30});
  window->handleTouch(0, TouchPhase::Ended, {35, 30});
  EXPECT_EQ(singles, 1);

  logo->removeGestureRecognizer(single.get());
  int doubles = 0;
  auto twice = std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer&) { ++doubles; });
  twice->setNumberOfTapsRequired(2);
  logo->addGestureRecognizer(twice);
  // The taps at 1 and 1.3 are 0.3 apart in time and 2 points apart in place, which still makes a
  // pair.
  advanceTo(1);
  uitest::tap(*window, {20, 30});
  advanceTo(1.3);
  uitest::tap(*window, {22, 30});
  EXPECT_EQ(doubles, 1);
  advanceTo(2);
  uitest::tap(*window, {20, 30});
  advanceTo(2.4);  // too slow: the first tap has timed out
  uitest::tap(*window, {20, 30});
  EXPECT_EQ(doubles, 1);
  // The late tap at 2.4 was not lost but began a new pair, which this one completes 0.2 later.
  advanceTo(2.6);
  uitest::tap(*window, {20, 30});
  EXPECT_EQ(doubles, 2);
}

// A strip that scrolls by dragging: its pan recognizer takes the touch away
// from the control under the finger once the drag starts, if it may.
TEST_F(TouchTest, APanTakesOverTheTouchesOfTheContentWhenADragStarts) {
  auto window = makeWindow();
  auto strip = std::make_shared<View>(makeRect(0, 0, 300, 60));
  auto item = std::make_shared<ui::Control>(makeRect(10, 10, 40, 40));
  window->addSubview(strip);
  strip->addSubview(item);
  std::vector<ui::ControlEvents> events;
  for (ui::ControlEvents bit : {ControlEvent::TouchDown, ControlEvent::TouchUpInside, ControlEvent::TouchUpOutside,
                                ControlEvent::TouchCancel}) {
    item->addAction([&events, bit](ui::Control&) { events.push_back(bit); }, bit);
  }
  // Holds the state and translation as they are during each callback, since the recognizer has
  // already reset by the time the test looks.
  std::vector<std::pair<ui::GestureState, double>> pans;
  auto pan = std::make_shared<ui::PanGestureRecognizer>([&](ui::GestureRecognizer& g) {
    auto& p = static_cast<ui::PanGestureRecognizer&>(g);
    pans.emplace_back(p.state(), p.translationInView(strip.get()).x);
  });
  pan->setCancelsTouchesInView(true);
  bool contentMayLoseTouches = true;
  // Captures the flag by reference, so changing it later in the test alters the answer without a
  // new recognizer.
  pan->setShouldBegin([&](ui::GestureRecognizer&) { return contentMayLoseTouches; });
  strip->addGestureRecognizer(pan);

  window->handleTouch(0, TouchPhase::Began, {30, 30});
  window->handleTouch(0, TouchPhase::Moved, {25, 30});  // within the slop
  EXPECT_TRUE(pans.empty());
  // Now 15 points from the landing, the pan begins and the item gets a cancel. Translation counts
  // from where the finger landed, not from the edge of the slop, so the first value is -15 and the
  // next -25.
  window->handleTouch(0, TouchPhase::Moved, {15, 30});
  window->handleTouch(0, TouchPhase::Moved, {5, 30});
  window->handleTouch(0, TouchPhase::Ended, {5, 30});
  EXPECT_EQ(events, (std::vector<ui::ControlEvents>{ControlEvent::TouchDown, ControlEvent::TouchCancel}));
  ASSERT_EQ(pans.size(), 3u);
  EXPECT_EQ(pans[0], std::make_pair(ui::GestureState::Began, -15.0));
  EXPECT_EQ(pans[1], std::make_pair(ui::GestureState::Changed, -25.0));
  EXPECT_EQ(pans[2], std::make_pair(ui::GestureState::Ended, -25.0));
  EXPECT_EQ(pan->state(), ui::GestureState::Possible);

  // When the content may keep its touch, the drag does not start.
  events.clear();
  pans.clear();
  contentMayLoseTouches = false;
  advanceTo(1);
  window->handleTouch(0, TouchPhase::Began, {30, 30});
  // Far enough for a pan, but the callback refuses it. The item keeps the touch and, as it spans
  // 10 to 50, sees the finger lift outside.
  window->handleTouch(0, TouchPhase::Moved, {100, 30});
  window->handleTouch(0, TouchPhase::Ended, {100, 30});
  EXPECT_TRUE(pans.empty());
  EXPECT_EQ(events, (std::vector<ui::ControlEvents>{ControlEvent::TouchDown, ControlEvent::TouchUpOutside}));
}

TEST_F(TouchTest, ASecondFingerDoesNotMakeAPanJump) {
  auto window = makeWindow();
  auto pad = std::make_shared<View>(makeRect(0, 0, 375, 667));
  window->addSubview(pad);
  auto pan = std::make_shared<ui::PanGestureRecognizer>();
  pad->addGestureRecognizer(pan);

  window->handleTouch(0, TouchPhase::Began, {100, 100});
  advanceTo(0.1);
  window->handleTouch(0, TouchPhase::Moved, {120, 100});
  EXPECT_EQ(pan->state(), ui::GestureState::Began);
  EXPECT_EQ(pan->translationInView(nullptr), (gfx::Point{20, 0}));
  // The finger moved 20 points in 0.1 seconds, which gives 200 points per second.
  EXPECT_DOUBLE_EQ(pan->velocityInView(nullptr).x, 200);
  // The mean finger position leaps from 120 to 160 here, yet the translation must stay at 20. The
  // recognizer counts both fingers although the test never enables multiple touch on the view.
  window->handleTouch(1, TouchPhase::Began, {200, 100});
  EXPECT_EQ(pan->numberOfTouches(), 2u);
  EXPECT_EQ(pan->translationInView(nullptr), (gfx::Point{20, 0}));
  window->handleTouches({{0, TouchPhase::Moved, {130, 110}}, {1, TouchPhase::Moved, {210, 110}}});
  EXPECT_EQ(pan->translationInView(nullptr), (gfx::Point{30, 10}));
  // Lifting one finger shifts the mean from 170 to 210, and again the translation must not follow.
  // The pan goes on with the finger that is left and ends only when that one lifts.
  window->handleTouch(0, TouchPhase::Ended, {130, 110});
  EXPECT_EQ(pan->translationInView(nullptr), (gfx::Point{30, 10}));
  EXPECT_EQ(pan->state(), ui::GestureState::Changed);
  window->handleTouch(1, TouchPhase::Ended, {210, 110});
  EXPECT_EQ(pan->state(), ui::GestureState::Possible);
}

}  // namespace
