/*
 * Checks easing curves as plain functions of time, with no view or clock involved.
 * PXEasingFunction is driven through its numbered presets and through control points set by hand.
 * The Bezier, decay and second-order evaluators are held against closed formulas, or against
 * properties such as settling at 1. Input that would break a formula, such as an unknown type, a
 * zero rate or a NaN, still has to give a usable curve.
 */
#include "controls/easing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/log.h"

TEST(Easing, PinnedValuesOfPresetCurves) {
  EXPECT_NEAR(PXEasingFunction::initWithEasingFunctionType(kPXEasingFunctionEaseOutQuart)->evaluateAt(0.5), 0.815,
              1e-12);
  // The Back curves undershoot below 0.
  EXPECT_NEAR(PXEasingFunction::initWithEasingFunctionType(kPXEasingFunctionEaseInBack)->evaluateAt(0.25),
              -0.096171875, 1e-12);
  // Only the heights shape the curve: the x coordinates are not solved for.
  PXEasingFunction f;
  // Inner heights 0 and 1 give 3 * 0.125 * 0 + 3 * 0.125 * 1 + 0.125 = 0.5 at the middle.
  f.setControlPoints(0.9, 0.0, 0.1, 1.0);
  EXPECT_DOUBLE_EQ(f.evaluateAt(0.5), 0.5);
}

TEST(Easing, EveryTypeRunsFromZeroToOne) {
  // Types 0 to 11 are the known ones, and the next test takes 12 as unknown, so a new type moves
  // both limits.
  for (int type = 0; type < 12; ++type) {
    auto f = PXEasingFunction::initWithEasingFunctionType(type);
    EXPECT_DOUBLE_EQ(f->evaluateAt(0), 0) << type;
    EXPECT_DOUBLE_EQ(f->evaluateAt(1), 1) << type;
  }
}

TEST(Easing, UnknownTypeEasesLinearly) {
  fnd::LogCapture log;
  for (int type : {-1, 12, 1000}) {
    auto f = PXEasingFunction::initWithEasingFunctionType(type);
    ASSERT_TRUE(f);
    for (double t : {0.0, 0.3, 0.5, 1.0}) EXPECT_NEAR(f->evaluateAt(t), t, 1e-12) << type;
  }
  EXPECT_EQ(log.countContaining("easing type"), 3u);
}

TEST(Easing, Evaluators) {
  BezierEvaluator bezier(0, 1);
  EXPECT_DOUBLE_EQ(bezier.evaluateAt(0.5), 0.5);
  // 3 * 0.0625 * 0.75 * 1 + 0.015625 = 0.15625.
  EXPECT_DOUBLE_EQ(bezier.evaluateAt(0.25), 0.15625);

  ExponentialDecayEvaluator decay(1);
  // Dividing by 1 - exp(-1) stretches the decay so that it reaches 1 at t = 1 instead of only
  // nearing it.
  EXPECT_NEAR(decay.evaluateAt(0.5), 1 - (std::exp(-0.5) - std::exp(-1)) / (1 - std::exp(-1)), 1e-12);
  EXPECT_NEAR(decay.evaluateAt(0.5), 0.6225, 1e-4);
  EXPECT_NEAR(decay.evaluateAt(0), 0, 1e-12);
  EXPECT_NEAR(decay.evaluateAt(1), 1, 1e-12);

  SecondOrderResponseEvaluator oscillator(10, 0.5);
  EXPECT_NEAR(oscillator.evaluateAt(0), 0, 1e-12);
  // Settles at 1 after overshooting it.
  double highest = 0;
  for (double t = 0; t <= 2; t += 0.01) highest = std::max(highest, oscillator.evaluateAt(t));
  EXPECT_GT(highest, 1);
  EXPECT_NEAR(oscillator.evaluateAt(5), 1, 1e-6);
}

TEST(Easing, DampingOutsideTheOscillatorsRangeStillRisesFromZeroToOne) {
  // zeta, and whether the curve may overshoot 1.
  const struct {
    double zeta;
    bool overshoots;
  } cases[] = {{0.0, true}, {-0.5, true}, {1.0, false}, {1.5, false}, {40.0, false}, {1e300, false},
               {double(INFINITY), false}, {double(NAN), false}};
  for (const auto& c : cases) {
    SecondOrderResponseEvaluator oscillator(10, c.zeta);
    EXPECT_NEAR(oscillator.evaluateAt(0), 0, 1e-12) << c.zeta;
    double previous = 0, highest = 0;
    for (double t = 0.01; t <= 3; t += 0.01) {
      const double y = oscillator.evaluateAt(t);
      // std::max(highest, NaN) returns highest, so without this check a NaN would go unnoticed in
      // the overshooting cases.
      ASSERT_TRUE(std::isfinite(y)) << c.zeta << " at " << t;
      if (!c.overshoots) {
        EXPECT_GE(y, previous - 1e-12) << c.zeta << " at " << t;
        EXPECT_LE(y, 1 + 1e-12) << c.zeta << " at " << t;
      }
      previous = y;
      highest = std::max(highest, y);
    }
    if (c.overshoots) { EXPECT_GT(highest, 1.5) << c.zeta; }  // undamped: up to 2
  }
  // Critical and over-damped responses, as written out.
  EXPECT_NEAR(SecondOrderResponseEvaluator(10, 1).evaluateAt(0.1), 1 - std::exp(-1.0) * 2, 1e-12);
  const double d = std::sqrt(1.25);
  EXPECT_NEAR(SecondOrderResponseEvaluator(10, 1.5).evaluateAt(0.1),
              1 - std::exp(-1.5) * (std::cosh(d) + 1.5 / d * std::sinh(d)), 1e-12);
  // The slower exponential falls at 10 * (1.5 - sqrt(1.25)), about 3.82 per unit of time, which
  // leaves roughly 1.2e-5 at t = 3.
  EXPECT_NEAR(SecondOrderResponseEvaluator(10, 1.5).evaluateAt(3), 1, 1e-4);
}

TEST(Easing, DecayWithoutRateIsLinear) {
  fnd::LogCapture log;
  // exp(-1e-300) rounds to 1, so 1 - exp(-c) is 0 there just as for c = 0, and the plain formula
  // would divide 0 by 0.
  for (double c : {0.0, 1e-300, double(NAN)}) {
    auto decay = ExponentialDecayEvaluator::initWithCoefficient(c);
    for (double t : {0.0, 0.25, 1.0}) {
      const double y = decay->evaluateAt(t);
      EXPECT_TRUE(std::isfinite(y)) << c;
      EXPECT_NEAR(y, t, 1e-9) << c;
    }
  }
}
