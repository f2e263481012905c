#include "controls/curve_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/math_utils.h"
#include "platform/ui/label.h"
#include "tests/controls/controls_test_util.h"

namespace curve_tool_test {

struct Heard : PXCurveToolDelegate {
  void curveToolChanged(PXCurveTool&) override { ++changes; }
  int changes = 0;
};

class CurveToolTest : public controlstest::ControlsTest {
 protected:
  CurveToolTest() {
    tool_ = PXCurveTool::initWithFrame(gfx::makeRect(30, 100, 300, 280));
    tool_->setDelegate(heard_);
    window_->addSubview(tool_);
  }
  // A curve point in window coordinates.
  static gfx::Point at(double x, double y) { return {30 + 20 + x, 100 + 270 - y}; }
  void setPoints(PXCurvePoints points) {
    tool_->setInteractablePoints_ofCurveChannel(points, tool_->currentCurveChannel());
    // Touches find the curve as it was last drawn.
    window_->layoutAndDisplayIfNeeded();
  }
  const PXCurvePoints& points() const { return *tool_->currentInteractablePoints(); }
  void tapCurve(double x, double y) { tap(at(x, y)); }

  std::shared_ptr<PXCurveTool> tool_;
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

TEST_F(CurveToolTest, EndPointsMoveOnlyVerticallyAndStay) {
  setPoints({{0, 0}, {15, 15}, {255, 255}});
  down(at(-3, -3));
  EXPECT_EQ(tool_->currentChooseInteractablePointIndex(), 0);
  move(at(34, 12));  // 37 right, 15 up: close to the middle point
  EXPECT_EQ(points().size(), 3u);
  EXPECT_EQ(points()[0], (gfx::Point{0, 15}));
  up(at(34, 12));
  EXPECT_EQ(tool_->currentChooseInteractablePointIndex(), -1);

  down(at(250, 250));
  move(at(270, 300));
  EXPECT_EQ(points().back(), (gfx::Point{255, 255}));  // clamped at the top
  move(at(270, 200));
  EXPECT_EQ(points().back(), (gfx::Point{255, 155}));
  up(at(270, 200));
}

TEST_F(CurveToolTest, ADoubleTapRemovesAMiddlePoint) {
  setPoints({{0, 0}, {100, 60}, {180, 200}, {255, 255}});
  tapCurve(100, 60);
  advance(0.1);
  tapCurve(181, 199);  // another point in between: only selects
  advance(0.1);
  tapCurve(182, 201);
  EXPECT_EQ(points().size(), 3u);
  EXPECT_EQ(points()[1], (gfx::Point{100, 60}));
  EXPECT_EQ(heard_->changes, 4);  // three ends and the removal

  // Too slow: the second tap only selects.
  tapCurve(100, 60);
  advance(0.31);
  tapCurve(100, 60);
  EXPECT_EQ(points().size(), 3u);
  // The end points never go.
  tapCurve(0, 0);
  tapCurve(0, 0);
  EXPECT_EQ(points().size(), 3u);
}

TEST_F(CurveToolTest, TouchingTheCurveAddsAPointOnItsNearestSample) {
  setPoints({{0, 0}, {255, 255}});
  const gfx::Point touch{130, 118};
  down(at(touch.x, touch.y));
  ASSERT_EQ(points().size(), 3u);
  EXPECT_EQ(tool_->currentChooseInteractablePointIndex(), 1);
  EXPECT_EQ(heard_->changes, 1);

  // The new point is the one of the 101 samples nearest the touch.
  PXCurvePoints control;
  PXCurveModel::generateControlPoints_fromInteractablePoints(control, {{0, 0}, {255, 255}});
  gfx::Point nearest;
  double best = 1e9;
  int samples = 0;
  for (double t = 0; t <= 1; t += double(0.01f)) {
    const gfx::Point p = cubicBezierPoint(control[0], control[1], control[2], control[3], t);
    ++samples;
    const double d = std::hypot(p.x - touch.x, p.y - touch.y);
    if (d < best) {
      best = d;
      nearest = p;
    }
  }
  EXPECT_EQ(samples, 101);
  EXPECT_EQ(points()[1], nearest);
  EXPECT_NE(points()[1], touch);
  // The labels show the touch, truncated.
  EXPECT_EQ(tool_->labelX()->text(), "130");
  EXPECT_EQ(tool_->labelY()->text(), "118");
  EXPECT_EQ(tool_->labelX()->frame(), gfx::makeRect(20 + 130 - 15, -10, 30, 15));
  EXPECT_EQ(tool_->labelY()->frame(), gfx::makeRect(-20, 270 - 118 - 7, 30, 15));
  EXPECT_TRUE(tool_->drawDashLines());

  // The new point follows the finger.
  move(at(touch.x + 10, touch.y + 30));
  EXPECT_DOUBLE_EQ(points()[1].x, nearest.x + 10);
  EXPECT_DOUBLE_EQ(points()[1].y, nearest.y + 30);
  up(at(touch.x + 10, touch.y + 30));
  EXPECT_EQ(heard_->changes, 3);
  EXPECT_FALSE(tool_->drawDashLines());
  EXPECT_EQ(tool_->labelX(), nullptr);

  // Far from the curve and every point: nothing changes, yet the end of the
  // touch is still reported.
  tapCurve(230, 20);
  EXPECT_EQ(points().size(), 3u);
  EXPECT_EQ(heard_->changes, 4);
}

TEST_F(CurveToolTest, DraggingOntoANeighbourRemovesThePoint) {
  setPoints({{0, 0}, {100, 100}, {140, 150}, {255, 255}});
  down(at(100, 100));
  move(at(128, 138));  // (128, 138) is within 20 of (140, 150)
  EXPECT_EQ(points().size(), 3u);
  EXPECT_EQ(tool_->currentChooseInteractablePointIndex(), -1);
  EXPECT_FALSE(tool_->drawDashLines());
  // Later moves of the same touch do nothing.
  move(at(60, 60));
  EXPECT_EQ(points(), (PXCurvePoints{{0, 0}, {140, 150}, {255, 255}}));
  up(at(60, 60));
  EXPECT_EQ(heard_->changes, 2);
}

TEST_F(CurveToolTest, AMiddlePointStopsOneUnitBeforeItsNeighbour) {
  setPoints({{0, 0}, {100, 200}, {200, 0}, {255, 255}});
  down(at(100, 200));
  move(at(300, 200.4));
  EXPECT_DOUBLE_EQ(points()[1].x, 199);
  move(at(-100, 200.4));
  EXPECT_DOUBLE_EQ(points()[1].x, 1);
  EXPECT_DOUBLE_EQ(points()[1].y, 200.4);
  EXPECT_EQ(tool_->labelY()->text(), "200");
  up(at(-100, 200.4));
}

TEST_F(CurveToolTest, ValuesShownAreTruncated) {
  setPoints({{0, 0}, {100, 127.9}, {255, 255}});
  down(at(100, 127.9));
  EXPECT_EQ(tool_->labelY()->text(), "127");
  EXPECT_EQ(tool_->dashLinesCrossPoint(), (gfx::Point{100, 127.9}));
  cancel(at(100, 127.9));
}

TEST_F(CurveToolTest, ACancelledTouchAndModelChangesTellNobody) {
  setPoints({{0, 0}, {100, 100}, {255, 255}});
  down(at(100, 100));
  move(at(100, 120));
  EXPECT_EQ(heard_->changes, 1);
  cancel(at(100, 120));
  EXPECT_EQ(heard_->changes, 1);
  EXPECT_EQ(tool_->currentChooseInteractablePointIndex(), -1);
  // The cancel also forgets the first tap of a double tap.
  tapCurve(100, 120);
  tool_->reset();
  tool_->setCurrentCurveChannel(PXCurveChannelRed);
  EXPECT_EQ(heard_->changes, 2);
}

TEST_F(CurveToolTest, LabelsFadeInAndOut) {
  setPoints({{0, 0}, {100, 100}, {255, 255}});
  down(at(100, 100));
  auto label = tool_->labelX();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->superview(), tool_);
  up(at(100, 100));
  // Gone from the tool at once; off the screen when the fade ends.
  EXPECT_EQ(tool_->labelX(), nullptr);
  EXPECT_EQ(label->superview(), tool_);
  // A touch during the fade has labels of its own.
  down(at(100, 100));
  ASSERT_NE(tool_->labelX(), nullptr);
  EXPECT_NE(tool_->labelX(), label);
  advance(PXCurveTool::kLabelFadeDuration + 0.01);
  EXPECT_EQ(label->superview(), nullptr);
  EXPECT_EQ(tool_->labelX()->superview(), tool_);
  up(at(100, 100));
}

}  // namespace
