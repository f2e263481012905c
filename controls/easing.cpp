#include "controls/easing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/foundation/log.h"

namespace {

// p1x, p1y, p2x, p2y per PXEasingFunctionType.
constexpr double kEasingTable[12][4] = {
    {0.55, 0.085, 0.68, 0.53},   {0.25, 0.46, 0.45, 0.94},  {0.455, 0.03, 0.515, 0.955},
    {0.55, 0.055, 0.675, 0.19},  {0.215, 0.61, 0.355, 1.0}, {0.645, 0.045, 0.355, 1.0},
    {0.895, 0.03, 0.685, 0.22},  {0.165, 0.84, 0.44, 1.0},  {0.77, 0.0, 0.175, 1.0},
    {0.6, -0.28, 0.735, 0.045},  {0.175, 0.885, 0.32, 1.275}, {0.68, -0.55, 0.265, 1.55},
};

double bezierHeight(double t, double first, double second) {
  const double u = 1 - t;
  return 3 * u * u * t * first + 3 * u * t * t * second + t * t * t;
}

}  // namespace

std::shared_ptr<PXEasingFunction> PXEasingFunction::initWithEasingFunctionType(int type) {
  auto function = std::make_shared<PXEasingFunction>();
  if (type < 0 || type >= 12) {
    fnd::logf("PXEasingFunction: unknown easing type %d, easing linearly", type);
    return function;
  }
  const double* row = kEasingTable[type];
  function->setControlPoints(row[0], row[1], row[2], row[3]);
  return function;
}

void PXEasingFunction::setControlPoints(double p1x, double p1y, double p2x, double p2y) {
  p1x_ = p1x;
  p1y_ = p1y;
  p2x_ = p2x;
  p2y_ = p2y;
}

double PXEasingFunction::evaluateAt(double t) const { return bezierHeight(t, p1y_, p2y_); }

std::shared_ptr<BezierEvaluator> BezierEvaluator::initWithFirst_second(double first, double second) {
  return std::make_shared<BezierEvaluator>(first, second);
}

double BezierEvaluator::evaluateAt(double t) const {
  return bezierHeight(t, firstControlPoint_, secondControlPoint_);
}

ExponentialDecayEvaluator::ExponentialDecayEvaluator(double coefficient)
    : coeff_(coefficient), offset_(std::exp(-coefficient)), scale_(1 / (1 - std::exp(-coefficient))) {}

std::shared_ptr<ExponentialDecayEvaluator> ExponentialDecayEvaluator::initWithCoefficient(double coefficient) {
  if (coefficient == 0 || !std::isfinite(coefficient)) {
    fnd::logf("ExponentialDecayEvaluator: rate %g has no decay, easing linearly", coefficient);
  }
  return std::make_shared<ExponentialDecayEvaluator>(coefficient);
}

double ExponentialDecayEvaluator::evaluateAt(double t) const {
  // 1 - e^-c vanishes at c = 0 (the scale is infinite); the limit is t.
  if (coeff_ == 0 || !std::isfinite(coeff_) || !std::isfinite(scale_)) return t;
  return 1 - scale_ * (std::exp(-coeff_ * t) - offset_);
}

std::shared_ptr<SecondOrderResponseEvaluator> SecondOrderResponseEvaluator::initWithOmega_zeta(double omega,
                                                                                               double zeta) {
  return std::make_shared<SecondOrderResponseEvaluator>(omega, zeta);
}

double SecondOrderResponseEvaluator::evaluateAt(double t) const {
  // The formula is the under-damped oscillator's. A damping ratio of 1 or
  // more would divide by zero or take the root of a negative number: such an
  // oscillator does not overshoot, and gets the critically or over-damped
  // response; one that is not a finite number is taken as critical, and one
  // below 0 (which would never settle) as undamped.
  const double zeta = std::isfinite(zeta_) ? std::max(zeta_, 0.0) : 1.0;
  const double x = omega_ * t;
  if (zeta < 1) {
    const double d = std::sqrt(1 - zeta * zeta);
    const double phase = zeta > 0 ? std::atan(d / zeta) : std::numbers::pi / 2;
    return 1 - std::exp(-zeta * x) / d * std::sin(d * x + phase);
  }
  if (zeta == 1) return 1 - std::exp(-x) * (1 + x);
  // Roots zeta -+ d with d = sqrt(zeta^2 - 1); the slow one as 1 / (zeta + d)
  // and the fast term relative to it, so that nothing overflows.
  const double d = zeta * std::sqrt((1 - 1 / zeta) * (1 + 1 / zeta));
  const double slow = std::exp(-x / (zeta + d));
  const double fast = std::exp(-2 * d * x);
  return 1 - slow * ((1 + fast) / 2 + zeta / d * (1 - fast) / 2);
}
