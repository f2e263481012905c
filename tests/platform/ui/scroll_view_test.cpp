#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/scroll_view.h"
#include "tests/platform/ui/ui_test_util.h"

namespace scroll_view_test {

using gfx::makeRect;
using gfx::Point;
using ui::TouchPhase;

// A strip whose drags may take any content touch, controls included.
class StripScrollView : public ui::ScrollView {
 public:
  using ScrollView::ScrollView;
  bool touchesShouldCancelInContentView(ui::View*) override { return true; }
};

class Recorder : public ui::ScrollViewDelegate {
 public:
  void scrollViewDidScroll(ui::ScrollView&) override { ++scrolls; }
  void scrollViewWillBeginDragging(ui::ScrollView&) override { calls.push_back("begin drag"); }
  void scrollViewDidEndDragging(ui::ScrollView&, bool decelerate) override {
    calls.push_back(decelerate ? "end drag, coasting" : "end drag");
  }
  void scrollViewDidEndDecelerating(ui::ScrollView&) override { calls.push_back("end coasting"); }
  void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override { calls.push_back("end animation"); }
  std::shared_ptr<ui::View> viewForZooming(ui::ScrollView&) override { return zoomView; }
  void scrollViewDidEndZooming(ui::ScrollView&, ui::View* view, double scale) override {
    calls.push_back("end zoom at " + std::to_string(scale) + (view == zoomView.get() ? "" : " (another view)"));
  }

  std::vector<std::string> calls;
  int scrolls = 0;
  std::shared_ptr<ui::View> zoomView;
};

// A 100 x 60 strip at (0, 100) of the window over 300 x 60 of content, with a
// button at (10, 10, 40, 40) of the content.
class ScrollViewTest : public uitest::UiTest {
 protected:
  void build(std::shared_ptr<ui::ScrollView> view) {
    scroll = std::move(view);
    window->addSubview(scroll);
    scroll->addSubview(button);
    scroll->setContentSize({300, 60});
    scroll->setDelegate(recorder);
    for (auto [event, name] : {std::pair{ui::ControlEvent::TouchDown, "down"},
                               std::pair{ui::ControlEvent::TouchUpInside, "up inside"},
                               std::pair{ui::ControlEvent::TouchUpOutside, "up outside"},
                               std::pair{ui::ControlEvent::TouchCancel, "cancel"}}) {
      button->addAction([this, name = std::string(name)](ui::Control&) { events.push_back(name); }, event);
    }
  }
  void buildStrip() { build(std::make_shared<StripScrollView>(makeRect(0, 100, 100, 60))); }

  // One finger along the path (window coordinates), all at the current time.
  void drag(const std::vector<Point>& path) {
    window->handleTouch(0, TouchPhase::Began, path.front());
    for (size_t i = 1; i + 1 < path.size(); ++i) window->handleTouch(0, TouchPhase::Moved, path[i]);
    window->handleTouch(0, TouchPhase::Ended, path.back());
  }

  std::shared_ptr<ui::Window> window = makeWindow();
  std::shared_ptr<ui::ScrollView> scroll;
  std::shared_ptr<ui::Button> button = std::make_shared<ui::Button>(makeRect(10, 10, 40, 40));
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::vector<std::string> events;
};

TEST_F(ScrollViewTest, DragMovesTheOffsetAndCancelsTheContentTouch) {
  buildStrip();
  window->handleTouch(0, TouchPhase::Began, {30, 130});
  window->handleTouch(0, TouchPhase::Moved, {25, 130});  // within the pan's hysteresis
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
  EXPECT_TRUE(button->isHighlighted());

  window->handleTouch(0, TouchPhase::Moved, {15, 130});  // the drag begins here, without a jump
  EXPECT_TRUE(scroll->isDragging());
  EXPECT_FALSE(button->isHighlighted());
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
  window->handleTouch(0, TouchPhase::Moved, {5, 133});
  EXPECT_EQ(scroll->contentOffset(), (Point{10, 0}));  // the content fits vertically
  window->handleTouch(0, TouchPhase::Moved, {-400, 130});
  EXPECT_EQ(scroll->contentOffset(), (Point{200, 0}));  // no bounce past the end
  window->handleTouch(0, TouchPhase::Moved, {-350, 130});
  EXPECT_EQ(scroll->contentOffset(), (Point{150, 0}));
  window->handleTouch(0, TouchPhase::Moved, {400, 130});
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));  // nor past the start
  window->handleTouch(0, TouchPhase::Ended, {400, 130});

  EXPECT_EQ(events, (std::vector<std::string>{"down", "cancel"}));
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"begin drag", "end drag"}));
  EXPECT_FALSE(scroll->isDragging());
  EXPECT_FALSE(scroll->isDecelerating());  // no time passed: no speed to coast with
  // Scrolled content is hit where it shows: the button now under (30, 130)
  // is found through the offset.
  scroll->setContentOffset({5, 0});
  events.clear();
  uitest::tap(*window, {10, 130});
  EXPECT_EQ(events, (std::vector<std::string>{"down", "up inside"}));
}

TEST_F(ScrollViewTest, ContentThatKeepsItsTouchOrFitsIsNotDragged) {
  // By default a control keeps its touch; the strip stays.
  build(std::make_shared<ui::ScrollView>(makeRect(0, 100, 100, 60)));
  drag({{30, 130}, {10, 130}, {-50, 130}, {-50, 130}});
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
  EXPECT_EQ(events, (std::vector<std::string>{"down", "up outside"}));
  // Dragged from between the controls, it scrolls.
  drag({{80, 130}, {60, 130}, {40, 130}, {40, 130}});
  EXPECT_EQ(scroll->contentOffset(), (Point{20, 0}));

  // Content that fits, or scrolling turned off: the finger stays with the button.
  for (bool fits : {true, false}) {
    events.clear();
    scroll->setContentOffset({0, 0});
    scroll->setCanCancelContentTouches(true);
    scroll->setContentSize(fits ? gfx::Size{100, 60} : gfx::Size{300, 60});
    scroll->setScrollEnabled(fits);
    drag({{80, 130}, {60, 130}, {40, 130}, {40, 130}});
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0})) << fits;
  }
}

TEST_F(ScrollViewTest, ScrollRectToVisibleMovesAsLittleAsItTakes) {
  buildStrip();
  scroll->setContentSize({300, 200});
  struct Case {
    gfx::Rect rect;
    Point offset;
  };
  const Case cases[] = {
      {makeRect(150, 10, 20, 20), {100, 0}},   // shown already
      {makeRect(50, 10, 20, 20), {50, 0}},     // to the left
      {makeRect(250, 10, 40, 20), {190, 0}},   // to the right: its right edge at the view's
      {makeRect(280, 10, 100, 20), {200, 0}},  // past the content: kept within it
      {makeRect(10, 10, 150, 20), {10, 0}},    // wider than the view: its start
      {makeRect(120, 150, 10, 30), {100, 120}},
      {makeRect(-50, -50, 10, 10), {0, 0}},
  };
  for (const Case& c : cases) {
    scroll->setContentOffset({100, 0});
    scroll->scrollRectToVisible(c.rect, false);
    EXPECT_EQ(scroll->contentOffset(), c.offset) << c.rect.minX() << "," << c.rect.minY();
  }
  EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(ScrollViewTest, AnimatedScrollReachesTheRectAtTheEnd) {
  buildStrip();
  scroll->scrollRectToVisible(makeRect(250, 10, 40, 20), true);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
  advanceTo(0.15);
  EXPECT_NEAR(scroll->contentOffset().x, 95, 0.5);  // half way, on a symmetric curve
  EXPECT_TRUE(recorder->calls.empty());
  advanceTo(0.3);
  EXPECT_EQ(scroll->contentOffset(), (Point{190, 0}));
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"end animation"}));
  const int scrolls = recorder->scrolls;
  EXPECT_GE(scrolls, 17);  // every frame on the way
  advanceTo(1);
  EXPECT_EQ(recorder->scrolls, scrolls);

  // Already in view: nothing moves and nothing is reported.
  scroll->scrollRectToVisible(makeRect(200, 0, 10, 10), true);
  advanceTo(2);
  EXPECT_EQ(recorder->calls.size(), 1u);

  // A drag stops an animation where it is.
  recorder->calls.clear();
  scroll->setContentOffset({0, 0}, true);
  advanceTo(2.1);
  window->handleTouch(0, TouchPhase::Began, {80, 130});
  window->handleTouch(0, TouchPhase::Moved, {95, 130});
  const double stopped = scroll->contentOffset().x;
  EXPECT_GT(stopped, 0);
  window->handleTouch(0, TouchPhase::Ended, {95, 130});
  advanceTo(3);
  EXPECT_EQ(scroll->contentOffset().x, stopped);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"begin drag", "end drag"}));
}

TEST_F(ScrollViewTest, AQuickDragCoastsToAStopWithinTheContent) {
  buildStrip();
  scroll->setDecelerationRate(ui::ScrollView::kDecelerationRateFast);
  window->handleTouch(0, TouchPhase::Began, {90, 130});
  for (int i = 1; i <= 5; ++i) {
    advanceTo(i / 60.0);
    window->handleTouch(0, TouchPhase::Moved, {90 - 10.0 * i, 130});
  }
  EXPECT_EQ(scroll->contentOffset(), (Point{40, 0}));
  window->handleTouch(0, TouchPhase::Ended, {40, 130});
  EXPECT_TRUE(scroll->isDecelerating());
  advanceTo(6 / 60.0 + 0.05);
  const double coasting = scroll->contentOffset().x;
  EXPECT_GT(coasting, 40);
  advanceTo(2);
  EXPECT_FALSE(scroll->isDecelerating());
  const double rest = scroll->contentOffset().x;
  EXPECT_GT(rest, coasting);
  EXPECT_LT(rest, 200);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"begin drag", "end drag, coasting", "end coasting"}));

  // With the normal rate the same flick would run past the end: it stops there.
  scroll->setDecelerationRate(ui::ScrollView::kDecelerationRateNormal);
  scroll->setContentOffset({0, 0});
  for (int i = 0; i <= 5; ++i) {
    advanceTo(3 + i / 60.0);
    window->handleTouch(0, i == 0 ? TouchPhase::Began : TouchPhase::Moved, {90 - 10.0 * i, 130});
  }
  window->handleTouch(0, TouchPhase::Ended, {40, 130});
  advanceTo(3.2);
  // A finger on coasting content stops it.
  window->handleTouch(0, TouchPhase::Began, {50, 130});
  EXPECT_FALSE(scroll->isDecelerating());
  const double held = scroll->contentOffset().x;
  advanceTo(4);
  EXPECT_EQ(scroll->contentOffset().x, held);
  window->handleTouch(0, TouchPhase::Ended, {50, 130});
  scroll->setContentOffset({0, 0});
  for (int i = 0; i <= 5; ++i) {
    advanceTo(5 + i / 60.0);
    window->handleTouch(0, i == 0 ? TouchPhase::Began : TouchPhase::Moved, {90 - 10.0 * i, 130});
  }
  window->handleTouch(0, TouchPhase::Ended, {40, 130});
  // The end is reached about 0.4 s later, and the coasting stops there.
  advanceTo(5.6);
  EXPECT_EQ(scroll->contentOffset(), (Point{200, 0}));
  EXPECT_FALSE(scroll->isDecelerating());
}

TEST_F(ScrollViewTest, ZoomScalesTheZoomViewAboutTheCentreWithinItsLimits) {
  buildStrip();
  auto content = std::make_shared<ui::View>(makeRect(0, 0, 100, 60));
  scroll->addSubview(content);
  recorder->zoomView = content;
  scroll->setMinimumZoomScale(1);
  scroll->setMaximumZoomScale(3);
  scroll->setContentSize({100, 60});

  struct Step {
    double scale;
    double expected;
    Point offset;
  };
  for (const Step& s : {Step{2, 2, {50, 30}}, Step{5, 3, {100, 60}}, Step{0.5, 1, {0, 0}}}) {
    scroll->setZoomScale(s.scale);
    EXPECT_EQ(scroll->zoomScale(), s.expected) << s.scale;
    EXPECT_EQ(scroll->contentSize(), (gfx::Size{100 * s.expected, 60 * s.expected})) << s.scale;
    EXPECT_EQ(content->frame(), makeRect(0, 0, 100 * s.expected, 60 * s.expected)) << s.scale;
    EXPECT_EQ(scroll->contentOffset(), s.offset) << s.scale;
  }

  // Animated: on the clock, ending at the scale.
  scroll->setZoomScale(2, true);
  advanceTo(0.15);
  EXPECT_GT(scroll->zoomScale(), 1);
  EXPECT_LT(scroll->zoomScale(), 2);
  advanceTo(0.3);
  EXPECT_EQ(scroll->zoomScale(), 2);
  EXPECT_EQ(scroll->contentOffset(), (Point{50, 30}));

  // Two fingers spreading from 40 to 80 points apart double the zoom, the
  // content under their centre staying there.
  scroll->setZoomScale(1);
  window->handleTouches({{0, TouchPhase::Began, {40, 130}}, {1, TouchPhase::Began, {60, 130}}});
  window->handleTouches({{0, TouchPhase::Moved, {30, 130}}, {1, TouchPhase::Moved, {70, 130}}});
  window->handleTouches({{0, TouchPhase::Moved, {10, 130}}, {1, TouchPhase::Moved, {90, 130}}});
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 2);
  EXPECT_EQ(scroll->contentOffset(), (Point{50, 30}));
  recorder->calls.clear();
  window->handleTouches({{0, TouchPhase::Ended, {10, 130}}, {1, TouchPhase::Ended, {90, 130}}});
  EXPECT_EQ(std::count(recorder->calls.begin(), recorder->calls.end(), "end zoom at 2.000000"), 1)
      << "a pinch reports its end once";

  // A pinch whose second finger lifts first ends zooming then, not again
  // when the last finger lifts; a one-finger drag never zooms.
  recorder->calls.clear();
  window->handleTouches({{0, TouchPhase::Began, {40, 130}}, {1, TouchPhase::Began, {60, 130}}});
  window->handleTouches({{0, TouchPhase::Moved, {30, 130}}, {1, TouchPhase::Moved, {70, 130}}});
  window->handleTouches({{0, TouchPhase::Moved, {10, 130}}, {1, TouchPhase::Moved, {90, 130}}});
  window->handleTouches({{1, TouchPhase::Ended, {90, 130}}});
  window->handleTouches({{0, TouchPhase::Moved, {5, 130}}});
  window->handleTouches({{0, TouchPhase::Ended, {5, 130}}});
  drag({{50, 130}, {40, 130}, {30, 130}, {20, 130}});
  EXPECT_EQ(std::count_if(recorder->calls.begin(), recorder->calls.end(),
                          [](const std::string& c) { return c.starts_with("end zoom"); }),
            1);
  scroll->setZoomScale(2);

  // Without a zoom view nothing zooms.
  recorder->zoomView = nullptr;
  scroll->setZoomScale(3);
  EXPECT_EQ(scroll->zoomScale(), 2);
}

TEST_F(ScrollViewTest, IndicatorsShowOnlyWhenAskedAndWhileMoving) {
  buildStrip();
  drag({{80, 130}, {60, 130}, {40, 130}, {40, 130}});
  EXPECT_EQ(scroll->subviews().size(), 1u);  // the button alone

  scroll->setShowsHorizontalScrollIndicator(true);
  ASSERT_EQ(scroll->subviews().size(), 2u);
  const auto indicator = scroll->subviews().back();
  EXPECT_EQ(indicator->alpha(), 0);
  window->handleTouch(0, TouchPhase::Began, {80, 130});
  window->handleTouch(0, TouchPhase::Moved, {60, 130});
  window->handleTouch(0, TouchPhase::Moved, {50, 130});
  EXPECT_EQ(indicator->alpha(), 1);
  // A third of the content shows: the indicator is a third of the track, at
  // the offset's share of the way, along the bottom edge of what is shown.
  const gfx::Rect f = indicator->frame();
  EXPECT_NEAR(f.width(), 95.0 / 3, 1e-9);
  EXPECT_NEAR(f.minX(), scroll->contentOffset().x + 2.5 + (95 - 95.0 / 3) * scroll->contentOffset().x / 200, 1e-9);
  EXPECT_NEAR(f.maxY(), 57.5, 1e-9);
  window->handleTouch(0, TouchPhase::Ended, {50, 130});
  EXPECT_EQ(indicator->alpha(), 0);  // fading out: the model value is already 0
  EXPECT_FALSE(indicator->isUserInteractionEnabled());
}

}  // namespace
