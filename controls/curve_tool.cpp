/*
 * Lets the user shape one curve per channel by dragging, adding and removing points, and draws the
 * curves over a grid. The tool draws the ramps, the grid and the channels not being edited; a
 * transparent layer above it draws the current one. Touches are converted to curve coordinates, 0
 * to 255 with y upward, and change the current channel's interactable points. The layer's next
 * draw derives the Bezier control points from these, and a later touch searches those control
 * points for a place to insert, so a redraw of the layer has to follow a change of the points.
 */
#include "controls/curve_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "controls/control_style.h"
#include "engine/math_utils.h"
#include "platform/dispatch/clock.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/animation.h"
#include "platform/ui/label.h"

namespace {

// The sampling step of drawn and touched curves: single-precision 0.01,
// added in double precision, gives 101 samples a segment.
const double kSampleStep = double(0.01f);

double clampLevel(double v) { return std::clamp(v, 0.0, 255.0); }

// Each segment has four control points of its own, so segment 2 reads indices 8 to 11. A cubic can
// swing past the points it joins; clamping keeps both the drawn line and a point inserted on it
// within 0 to 255.
gfx::Point clampedSample(const PXCurvePoints& points, size_t segment, double t) {
  const gfx::Point p = cubicBezierPoint(points[4 * segment], points[4 * segment + 1], points[4 * segment + 2],
                                        points[4 * segment + 3], t);
  return {clampLevel(p.x), clampLevel(p.y)};
}

double distance(gfx::Point a, gfx::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// "%d" of the value truncated toward zero.
std::string truncatedNumber(double v) {
  char text[64];
  // Adding 0.0 turns a negative zero into a plain one: -0.3 truncates to -0, which would otherwise
  // print with its sign.
  std::snprintf(text, sizeof text, "%.0f", std::trunc(v) + 0.0);
  return text;
}

double nowSeconds() { return dispatch::clock()->nowSeconds(); }

}  // namespace

// ---- PXCurveLayer

PXCurveLayer::PXCurveLayer(const gfx::Rect& frame) : ui::View(frame) {
  // The layer covers the whole tool, so it must let touches through to it.
  setUserInteractionEnabled(false);
  setOpaque(false);
}

std::shared_ptr<PXCurveLayer> PXCurveLayer::initWithView(const std::shared_ptr<PXCurveTool>& view,
                                                         const gfx::Rect& frame) {
  auto layer = std::make_shared<PXCurveLayer>(frame);
  // Held weakly, since the tool owns the layer and a strong pointer back would keep both alive.
  layer->view_ = view;
  return layer;
}

void PXCurveLayer::draw(gfx::BitmapContext& context, const gfx::Rect&) {
  if (auto tool = view_.lock()) tool->drawCurveLayer_inContext(*this, context);
}

// ---- PXCurveTool

std::shared_ptr<PXCurveTool> PXCurveTool::initWithFrame(const gfx::Rect& frame) {
  auto tool = std::make_shared<PXCurveTool>(Key{}, frame);
  // setUp hands the layer a shared pointer to the tool, so it has to run after make_shared has
  // returned, not in the constructor.
  tool->setUp();
  return tool;
}

PXCurveTool::PXCurveTool(Key, const gfx::Rect& frame) : ui::Control(frame) {}

PXCurveTool::~PXCurveTool() = default;

void PXCurveTool::setUp() {
  setBackgroundColor(gfx::Color::clear());
  setOpaque(false);
  auto self = std::static_pointer_cast<PXCurveTool>(sharedView());
  curveLayer_ = PXCurveLayer::initWithView(self, gfx::makeRect(0, 0, bounds().width(), bounds().height()));
  addSubview(curveLayer_);
  setNeedsDisplay();
}

gfx::Color PXCurveTool::channelColor(PXCurveChannel channel) {
  switch (channel) {
    case PXCurveChannelRed:
      return gfx::Color::rgb(1, 0.3, 0.3);
    case PXCurveChannelGreen:
      return gfx::Color::rgb(0.3, 1, 0.3);
    case PXCurveChannelBlue:
      return gfx::Color::rgb(0.3, 0.5, 1);
    default:
      return gfx::Color::rgb(1, 1, 1);
  }
}

// View y grows downward and curve y upward, so y is flipped about the origin, the bottom-left
// corner of the curve area. One point of the view is one level: a touch 30 right of the origin and
// 200 above it is (30, 200).
gfx::Point PXCurveTool::toCurve(gfx::Point p) const { return {p.x - curveAreaOriginX_, curveAreaOriginY_ - p.y}; }

void PXCurveTool::curveModelDidChange() {
  setNeedsDisplay();
  if (curveLayer_) curveLayer_->setNeedsDisplay();
}

void PXCurveTool::valueChanged() {
  if (curveLayer_) curveLayer_->setNeedsDisplay();
  if (auto delegate = delegate_.lock()) delegate->curveToolChanged(*this);
}

// ---- Labels and the dashed cross

void PXCurveTool::showLabelsAtPoint(gfx::Point point) {
  // The two labels are made together and fade in; later calls only move them and change their
  // text, until hideLabels gives them up.
  if (!labelX_) {
    auto make = [this] {
      auto label = std::make_shared<ui::Label>();
      label->setFont(controls::labelFont());
      label->setTextAlignment(ui::TextAlignment::Center);
      label->setTextColor(gfx::Color::white(1));
      label->setBackgroundColor(gfx::Color::rgb(0, 0, 0));
      label->setCornerRadius(5);
      label->setAlpha(0);
      addSubview(label);
      return label;
    };
    labelX_ = make();
    labelY_ = make();
    auto x = labelX_, y = labelY_;
    ui::animate(kLabelFadeDuration, [&] {
      x->setAlpha(1);
      y->setAlpha(1);
    });
  }
  labelX_->setText(truncatedNumber(point.x));
  labelX_->setFrame(gfx::makeRect(curveAreaOriginX_ + point.x - 15, -10, 30, 15));
  labelY_->setText(truncatedNumber(point.y));
  labelY_->setFrame(gfx::makeRect(-20, curveAreaOriginY_ - point.y - 7, 30, 15));
  drawDashLines_ = true;
  dashLinesCrossPoint_ = point;
  setNeedsDisplay();
}

void PXCurveTool::hideLabels() {
  if (labelX_) {
    // The fading labels are no longer the tool's: a touch that comes before
    // the fade ends gets labels of its own instead of ones about to go.
    auto x = std::move(labelX_), y = std::move(labelY_);
    labelX_.reset();
    labelY_.reset();
    ui::animate(
        kLabelFadeDuration,
        [&] {
          x->setAlpha(0);
          y->setAlpha(0);
        },
        // Weakly: the fading labels hold this completion, and the tool holds
        // them until it runs.
        [weakX = std::weak_ptr<ui::Label>(x), weakY = std::weak_ptr<ui::Label>(y)](bool) {
          if (auto label = weakX.lock()) label->removeFromSuperview();
          if (auto label = weakY.lock()) label->removeFromSuperview();
        });
  }
  drawDashLines_ = false;
  setNeedsDisplay();
}

// ---- Touches

void PXCurveTool::touchesBegan(const ui::TouchSet& touches, const ui::Event&) {
  if (touches.empty()) return;
  const gfx::Point touch = toCurve(touches.front()->locationInView(this));
  PXCurvePoints& points = *currentInteractablePoints();

  bool inReach = false;
  // The loop runs on after a hit, so of several points in reach the last is held. The two end
  // points can be held but skip the double tap below, so a tap never removes them.
  for (size_t i = 0; i < points.size(); ++i) {
    if (!(distance(points[i], touch) < kReach)) continue;
    inReach = true;
    currentChooseInteractablePointIndex_ = int(i);
    lastTouchPoint_ = touch;
    showLabelsAtPoint(points[i]);
    if (i == 0 || i + 1 == points.size()) continue;
    const double now = nowSeconds();
    // A second touch on the same inner point within kDoubleTapInterval of the first removes it.
    // The held index is dropped as well, so the rest of this touch moves nothing; the labels go
    // when it ends.
    if (lastTouchInteractablePointIndex_ == int(i) && hasLastTouchTime_ && now - lastTouchTime_ < kDoubleTapInterval) {
      points.erase(points.begin() + std::ptrdiff_t(i));
      currentChooseInteractablePointIndex_ = -1;
      lastTouchInteractablePointIndex_ = -1;
      valueChanged();
      return;
    }
    lastTouchTime_ = now;
    hasLastTouchTime_ = true;
    lastTouchInteractablePointIndex_ = int(i);
  }
  if (inReach) return;

  // A touch away from the points breaks a double tap. A point inserted below does not count as
  // tapped yet, so removing it takes two more touches.
  lastTouchInteractablePointIndex_ = -1;
  const PXCurvePoints& control = currentCurveControlPoints();
  if (control.size() < 4) return;
  const size_t segments = control.size() / 4;
  bool found = false;
  size_t bestSegment = 0;
  gfx::Point best;
  double bestDistance = kReach;
  for (size_t s = 0; s < segments; ++s) {
    for (double t = 0; t <= 1; t += kSampleStep) {
      const gfx::Point sample = clampedSample(control, s, t);
      const double d = distance(sample, touch);
      if (d < bestDistance) {
        bestDistance = d;
        best = sample;
        bestSegment = s;
        found = true;
      }
    }
  }
  if (!found) return;
  // The touch must lie across one leg of the segment's control polygon.
  bool across = false;
  for (size_t leg = 0; leg < 3 && !across; ++leg) {
    const gfx::Point a = control[4 * bestSegment + leg];
    const gfx::Point b = control[4 * bestSegment + leg + 1];
    across = a.x <= touch.x && touch.x <= b.x;
  }
  if (!across) return;
  // The model's control points may lag behind the list (drawn last time);
  // never insert beyond the list's end.
  const size_t at = std::min(bestSegment + 1, points.size());
  // Segment s joins points s and s + 1, so a point on it goes in at s + 1: with three points, a
  // touch on segment 1 inserts at index 2, before the last.
  points.insert(points.begin() + std::ptrdiff_t(at), best);
  currentChooseInteractablePointIndex_ = int(at);
  showLabelsAtPoint(touch);
  lastTouchPoint_ = touch;
  valueChanged();
}

void PXCurveTool::touchesMoved(const ui::TouchSet& touches, const ui::Event&) {
  PXCurvePoints& points = *currentInteractablePoints();
  if (touches.empty() || currentChooseInteractablePointIndex_ < 0 ||
      size_t(currentChooseInteractablePointIndex_) >= points.size()) {
    return;
  }
  const size_t index = size_t(currentChooseInteractablePointIndex_);
  const bool end = index == 0 || index + 1 == points.size();
  const gfx::Point touch = toCurve(touches.front()->locationInView(this));
  const gfx::Point held = points[index];
  // The point moves by the finger's step since the last event, so it does not jump to a finger
  // that landed beside it.
  double y = held.y + (touch.y - lastTouchPoint_.y);
  double x = end ? held.x : held.x + (touch.x - lastTouchPoint_.x);
  bool nearNeighbour = false;
  if (index > 0) {
    const gfx::Point previous = points[index - 1];
    // Keeps x rising along the list, at least one level apart: between neighbours at 100 and 140,
    // the point stays within 101 to 139.
    x = std::max(x, previous.x + 1);
    nearNeighbour = nearNeighbour || distance({x, y}, previous) < kReach;
  }
  if (index + 1 < points.size()) {
    const gfx::Point next = points[index + 1];
    x = std::min(x, next.x - 1);
    nearNeighbour = nearNeighbour || distance({x, y}, next) < kReach;
  }
  x = clampLevel(x);
  y = clampLevel(y);
  showLabelsAtPoint({x, y});
  points[index] = {x, y};
  // The finger is remembered unclamped: a point at 250 dragged up by 20 stops at 255, and dragging
  // down by 20 then takes it at once to 235.
  lastTouchPoint_ = touch;
  // An inner point dragged within reach of a neighbour is taken out. Dropping the held index makes
  // the remaining moves of this touch do nothing.
  if (nearNeighbour && !end) {
    points.erase(points.begin() + std::ptrdiff_t(index));
    currentChooseInteractablePointIndex_ = -1;
    hideLabels();
  }
  valueChanged();
}

void PXCurveTool::touchesEnded(const ui::TouchSet&, const ui::Event&) {
  currentChooseInteractablePointIndex_ = -1;
  hideLabels();
  if (auto delegate = delegate_.lock()) delegate->curveToolChanged(*this);
}

void PXCurveTool::touchesCancelled(const ui::TouchSet&, const ui::Event&) {
  currentChooseInteractablePointIndex_ = -1;
  // Forgetting the last tap keeps a cancelled touch from being the first half of a double tap.
  // Points already moved stay where they are, and the delegate is not called again.
  lastTouchInteractablePointIndex_ = -1;
  hideLabels();
}

// ---- Drawing

void PXCurveTool::drawGradientBar(gfx::BitmapContext& context) {
  auto ramp = gfx::Gradient::create({gfx::Color::rgb(0, 0, 0), gfx::Color::rgb(1, 1, 1)}, {0, 1});
  if (!ramp) return;
  const double ox = curveAreaOriginX_, oy = curveAreaOriginY_;
  context.saveGState();
  // A linear gradient has no limit across its axis; the clip makes it a bar 10 thick, below the
  // area for x and left of it for y, black at the origin and white at 255.
  context.clipToRect(gfx::makeRect(ox, oy, 256, 10));
  context.drawLinearGradient(*ramp, {ox, oy}, {ox + 255, oy}, gfx::kGradientDrawsNone);
  context.restoreGState();
  context.saveGState();
  context.clipToRect(gfx::makeRect(ox - 10, oy - 255, 10, 256));
  context.drawLinearGradient(*ramp, {ox, oy}, {ox, oy - 255}, gfx::kGradientDrawsNone);
  context.restoreGState();
}

void PXCurveTool::drawGrid(gfx::BitmapContext& context) {
  context.saveGState();
  // From here to the restore, coordinates are curve levels with y upward, matching toCurve, so
  // points are drawn unconverted.
  context.translateCTM(curveAreaOriginX_, curveAreaOriginY_);
  context.scaleCTM(1, -1);
  context.setBlendMode(gfx::BlendMode::XOR);
  context.setStrokeColor(gfx::Color::white(0.6));
  context.setLineWidth(1);
  context.beginPath();
  context.moveTo(0, 0);
  context.addLineTo(255, 0);
  context.addLineTo(255, 255);
  context.addLineTo(0, 255);
  context.addLineTo(0, 0);
  context.strokePath();
  context.setLineWidth(0.5);
  std::vector<gfx::Point> lines;
  for (double at : {64.0, 128.0, 192.0}) {
    lines.push_back({0, at});
    lines.push_back({255, at});
    lines.push_back({at, 0});
    lines.push_back({at, 255});
  }
  lines.push_back({0, 0});
  lines.push_back({255, 255});
  context.strokeLineSegments(lines);
  if (drawDashLines_) {
    context.setStrokeColor(gfx::Color::white(0.8));
    context.setLineWidth(1);
    context.setLineDash(0, {4, 3});
    const gfx::Point cross = dashLinesCrossPoint_;
    context.strokeLineSegments({{0, cross.y}, {255, cross.y}, {cross.x, 0}, {cross.x, 255}});
  }
  context.restoreGState();
}

void PXCurveTool::drawCurvesFromControlPoints_context_color_drawInteractablePoints_lineWidth(
    const PXCurvePoints& controlPoints, gfx::BitmapContext& context, const gfx::Color& color,
    bool drawInteractablePoints, double lineWidth) {
  context.saveGState();
  context.translateCTM(curveAreaOriginX_, curveAreaOriginY_);
  context.scaleCTM(1, -1);
  context.setBlendMode(gfx::BlendMode::Normal);
  const size_t segments = controlPoints.size() / 4;
  auto strokeCurve = [&](const gfx::Color& stroke, double width) {
    context.setStrokeColor(stroke);
    context.setLineWidth(width);
    for (size_t s = 0; s < segments; ++s) {
      context.beginPath();
      context.moveTo(controlPoints[4 * s].x, controlPoints[4 * s].y);
      for (double t = 0; t <= 1; t += kSampleStep) {
        const gfx::Point p = clampedSample(controlPoints, s, t);
        context.addLineTo(p.x, p.y);
      }
      context.strokePath();
    }
  };
  // The dark backing of all segments goes down before the colour, so no segment's backing covers
  // the end of the one before. At line width 2 it is 3 wide and shows half a point on each side.
  strokeCurve(gfx::Color::white(0, 0.4), lineWidth + 1);
  strokeCurve(color, lineWidth);
  if (drawInteractablePoints) {
    for (const gfx::Point& p : *currentInteractablePoints()) {
      context.setFillColor(gfx::Color::white(0, 0.4));
      context.fillEllipseInRect(gfx::makeRect(p.x - 5, p.y - 5, 10, 10));
      context.setStrokeColor(gfx::Color::white(1));
      context.setLineWidth(2);
      // A stroke of 2 on a radius of 3 covers radii 2 to 4, leaving a rim 1 point wide of the dark
      // disc around the white ring.
      context.strokeEllipseInRect(gfx::makeRect(p.x - 3, p.y - 3, 6, 6));
    }
  }
  context.restoreGState();
}

void PXCurveTool::draw(gfx::BitmapContext& context, const gfx::Rect&) {
  drawGradientBar(context);
  drawGrid(context);
  PXCurvePoints scratch;
  for (PXCurveChannel channel : {PXCurveChannelBlue, PXCurveChannelGreen, PXCurveChannelRed, PXCurveChannelAll}) {
    // The layer above draws the current channel. The others go down in the listed order, later
    // ones on top, through a scratch list that leaves the current channel's control points alone.
    if (channel == currentCurveChannel()) continue;
    auto points = getInteractablePointsOfCurveChannel(channel);
    if (!points) continue;
    generateControlPoints_fromInteractablePoints(scratch, *points);
    drawCurvesFromControlPoints_context_color_drawInteractablePoints_lineWidth(scratch, context,
                                                                              channelColor(channel), false, 1);
  }
}

void PXCurveTool::drawCurveLayer_inContext(PXCurveLayer&, gfx::BitmapContext& context) {
  // Refills the control points that touchesBegan searches, so they are as fresh as the last draw
  // of this layer.
  generateControlPoints_fromInteractablePoints(currentCurveControlPoints(), *currentInteractablePoints());
  drawCurvesFromControlPoints_context_color_drawInteractablePoints_lineWidth(
      currentCurveControlPoints(), context, channelColor(currentCurveChannel()), true, 2);
}
