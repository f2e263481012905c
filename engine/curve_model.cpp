#include "engine/curve_model.h"

#include <algorithm>
#include <cmath>

#include "engine/math_utils.h"
#include "platform/foundation/log.h"

namespace {

using gfx::Point;

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, double k) { return {a.x * k, a.y * k}; }
double length(Point v) { return std::sqrt(v.x * v.x + v.y * v.y); }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }

// Coincident points give the zero vector, not a division by zero.
Point unit(Point v) {
  const double l = length(v);
  return l > 0 ? v * (1 / l) : v;
}

// Steep directions weigh more, so a tangent between a flat and a steep leg
// leans toward the steep one; a zero vector (ratio not a number) weighs 1.
double steepness(Point t) {
  const double ratio = std::fabs(t.y / t.x);
  return ratio > 1 ? ratio : 1;
}

// Also sends a value that is not a number to 0, so nothing undefined is
// ever truncated into a byte.
double clampLevel(double v) {
  if (!(v > 0)) return 0;
  return v < 255 ? v : 255;
}

PXCurvePointList identityList() { return std::make_shared<PXCurvePoints>(PXCurvePoints{{0, 0}, {255, 255}}); }

// The map sampled from the channel's curve: entry i is the truncated output
// of the first sample whose input reached i.
void sampleChannelMap(const PXCurvePoints& points, uint8_t* map) {
  if (points.size() < 2) {
    fnd::logf("curve model: a channel of %zu points has no curve; the map is the identity", points.size());
    for (int i = 0; i < PXCurveChannelMapSize; ++i) map[i] = static_cast<uint8_t>(i);
    return;
  }
  PXCurvePoints control;
  PXCurveModel::generateControlPoints_fromInteractablePoints(control, points);

  bool reached[PXCurveChannelMapSize] = {};
  int pos = 0;
  // The step is the float nearest to 0.001, added in double: 1000 samples a
  // segment, the last just short of t = 1.
  const double step = 0.001f;
  for (size_t k = 0; k + 3 < control.size(); k += 4) {
    for (double t = 0; t <= 1; t += step) {
      const Point p = cubicBezierPoint(control[k], control[k + 1], control[k + 2], control[k + 3], t);
      const double x = clampLevel(p.x);
      const double y = clampLevel(p.y);
      if (x >= pos + 1) {
        if (x > pos + 2) fnd::logf("bezier interval is too big [%f]", x - pos);
        pos = static_cast<int>(x);
        map[pos] = static_cast<uint8_t>(y);
        reached[pos] = true;
      }
    }
  }
  map[0] = static_cast<uint8_t>(clampLevel(points.front().y));
  map[255] = static_cast<uint8_t>(clampLevel(points.back().y));
  // Entries that no sample reached (a curve that jumps, or ends short of
  // 0 or 255 in stored data) hold the last level reached before them.
  for (int i = 1; i < 255; ++i) {
    if (!reached[i]) map[i] = map[i - 1];
  }
}

}  // namespace

PXCurveData::PXCurveData() {
  for (auto& list : curves) list = std::make_shared<PXCurvePoints>();
}

PXCurveModel::PXCurveModel() {
  for (auto& list : interactablePointsArray_) list = identityList();
  currentInteractablePointsArray_ = interactablePointsArray_[PXCurveChannelAll];
}

PXCurveModel::~PXCurveModel() = default;

bool PXCurveModel::isChannel(PXCurveChannel channel, const char* operation) {
  if (channel >= 0 && channel < PXCurveChannelCount) return true;
  fnd::logf("curve model: %s refused channel %d (channels are 0 to 3)", operation, static_cast<int>(channel));
  return false;
}

void PXCurveModel::setCurrentCurveChannel(PXCurveChannel channel) {
  if (!isChannel(channel, "setCurrentCurveChannel")) return;
  currentCurveChannelIndex_ = channel;
  currentInteractablePointsArray_ = interactablePointsArray_[channel];
  curveModelDidChange();
}

void PXCurveModel::reset() {
  for (auto& list : interactablePointsArray_) {
    list->clear();
    list->push_back({0, 0});
    list->push_back({255, 255});
  }
  currentInteractablePointsArray_ = interactablePointsArray_[currentCurveChannelIndex_];
  curveModelDidChange();
}

void PXCurveModel::generateControlPoints_fromInteractablePoints(PXCurvePoints& out, const PXCurvePoints& in) {
  out.clear();
  const size_t n = in.size();
  if (n < 2) return;
  // One unit beyond each end, along the line from its neighbour: the end
  // tangent then points straight at the neighbour.
  const Point before = in[0] + unit(in[0] - in[1]);
  const Point after = in[n - 1] + unit(in[n - 1] - in[n - 2]);

  std::vector<Point> tangent(n);
  std::vector<double> handle(n);
  for (size_t k = 0; k < n; ++k) {
    const Point a = k == 0 ? before : in[k - 1];
    const Point b = k + 1 == n ? after : in[k + 1];
    const Point p = in[k];
    const double lengthIn = length(p - a);
    const double lengthOut = length(b - p);
    const Point tangentIn = unit(p - a);
    const Point tangentOut = unit(b - p);
    // Each direction weighted by the length on the other side.
    tangent[k] = unit(tangentIn * (lengthOut * steepness(tangentIn)) + tangentOut * (lengthIn * steepness(tangentOut)));
    const double m = std::min(lengthIn, lengthOut);
    const double d = dot(tangentIn, tangentOut);
    handle[k] = d >= 0 ? m / 2 : (m * std::sqrt(1 + d) + 1) / 2;
  }

  out.reserve(4 * (n - 1));
  for (size_t k = 0; k + 1 < n; ++k) {
    out.push_back(in[k]);
    out.push_back(in[k] + tangent[k] * handle[k]);
    out.push_back(in[k + 1] - tangent[k + 1] * handle[k + 1]);
    out.push_back(in[k + 1]);
  }
}

bool PXCurveModel::getCurveChannel_colorMap(PXCurveChannel channel, uint8_t* map) const {
  if (!isChannel(channel, "getCurveChannel")) return false;
  sampleChannelMap(*interactablePointsArray_[channel], map);
  return true;
}

void PXCurveModel::getColorMap(uint8_t* colorMap) const {
  uint8_t maps[PXCurveChannelCount][PXCurveChannelMapSize];
  for (int c = 0; c < PXCurveChannelCount; ++c) sampleChannelMap(*interactablePointsArray_[c], maps[c]);
  for (int i = 0; i < PXCurveChannelMapSize; ++i) {
    colorMap[i * 4] = maps[PXCurveChannelRed][i];
    colorMap[i * 4 + 1] = maps[PXCurveChannelGreen][i];
    colorMap[i * 4 + 2] = maps[PXCurveChannelBlue][i];
    colorMap[i * 4 + 3] = maps[PXCurveChannelAll][i];
  }
}

void PXCurveModel::setInteractablePoints_ofCurveChannel(const PXCurvePoints& points, PXCurveChannel channel) {
  if (!isChannel(channel, "setInteractablePoints")) return;
  interactablePointsArray_[channel] = std::make_shared<PXCurvePoints>(points);
  if (channel == currentCurveChannelIndex_) currentInteractablePointsArray_ = interactablePointsArray_[channel];
  curveModelDidChange();
}

PXCurvePointList PXCurveModel::getInteractablePointsOfCurveChannel(PXCurveChannel channel) const {
  if (!isChannel(channel, "getInteractablePoints")) return nullptr;
  return interactablePointsArray_[channel];
}
