/*
 * Checks the numeric, colour and 2D geometry helpers against small tables of inputs with
 * hand-worked results. Most tests loop over a local Case array and attach the input to the failure
 * message, so a failing row can be told from the others. The colour tests build on one another:
 * fixed HSV and RGB values come first, then hue wrapping is compared with in-range hues, then both
 * conversions are chained in a round trip. Edge inputs such as zero, reversed or equal edges,
 * non-finite hues and parallel lines sit beside the ordinary ones, because their results are part
 * of what callers get.
 */
#include "engine/math_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace math_utils_test {

constexpr double kPi = std::numbers::pi;
// Absolute tolerance, not relative. It suits the values here, which are at most a few hundred; the
// wrap and round-trip hue checks use a looser 1e-9 because their extra arithmetic on degrees loses
// more digits.
constexpr double kEps = 1e-12;

struct Rgb {
  double r, g, b;
};

// The channels start at -1, outside the 0 to 1 range, so an output that hsvToRgb leaves unwritten
// fails the comparison instead of passing as black.
Rgb hsv(double h, double s, double v) {
  Rgb c{-1, -1, -1};
  hsvToRgb(h, s, v, c.r, c.g, c.b);
  return c;
}

// A NaN channel fails too, since EXPECT_NEAR needs the difference to compare as no greater than
// the tolerance.
void expectRgbNear(const Rgb& got, const Rgb& want, double tol = kEps) {
  EXPECT_NEAR(got.r, want.r, tol);
  EXPECT_NEAR(got.g, want.g, tol);
  EXPECT_NEAR(got.b, want.b, tol);
}

TEST(MathUtils, IsPowerOfTwo) {
  struct Case {
    int32_t x;
    bool expected;
  };
  const Case cases[] = {
      {0, false},    {1, true},           {2, true},          {3, false},
      {1000, false}, {1024, true},        {1 << 30, true},    {std::numeric_limits<int32_t>::max(), false},
      {-1, false},   {-2, false},         {-1024, false},
      // Two's complement makes the lone set sign bit a power of two; computing
      // x - 1 on it must not overflow (the sanitizer build traps if it does).
      {std::numeric_limits<int32_t>::min(), true},
  };
  for (const Case& c : cases) EXPECT_EQ(isPowerOfTwo(c.x), c.expected) << c.x;
}

TEST(MathUtils, CubicBezierPoint) {
  const gfx::Point p0{0, 0}, p1{0, 1}, p2{1, 1}, p3{1, 0};
  EXPECT_EQ(cubicBezierPoint(p0, p1, p2, p3, 0), p0);
  EXPECT_EQ(cubicBezierPoint(p0, p1, p2, p3, 1), p3);
  // Middle weights 1/8, 3/8, 3/8, 1/8: a wrong binomial factor moves this.
  const gfx::Point mid = cubicBezierPoint(p0, p1, p2, p3, 0.5);
  EXPECT_DOUBLE_EQ(mid.x, 0.5);
  // The two inner control points have y = 1, so y is 3/8 + 3/8 = 0.75.
  EXPECT_DOUBLE_EQ(mid.y, 0.75);
  // Asymmetric: t and 1 - t must not be swapped.
  const gfx::Point q = cubicBezierPoint({0, 0}, {3, 0}, {3, 0}, {3, 0}, 0.25);
  // With three control points at x = 3, x is 3 * (1 - (1 - t)^3) = 1.734375. Swapping t and 1 - t
  // would give 3 * (1 - 0.25^3) = 2.953125.
  EXPECT_DOUBLE_EQ(q.x, 3 * (1 - 0.75 * 0.75 * 0.75));
  EXPECT_DOUBLE_EQ(q.y, 0);
}

TEST(MathUtils, HsvToRgbSectorsAndGrey) {
  struct Case {
    double h, s, v;
    Rgb expected;
  };
  // The row for hue 210 exercises all three inputs: the maximum is v = 0.8, the minimum is 0.8 *
  // (1 - 0.5) = 0.4, and green lies halfway between them at 0.6 because 210 is the middle of the
  // 180 to 240 sector.
  const Case cases[] = {
      {0, 1, 1, {1, 0, 0}},     {30, 1, 1, {1, 0.5, 0}},  {60, 1, 1, {1, 1, 0}},
      {120, 1, 1, {0, 1, 0}},   {180, 1, 1, {0, 1, 1}},   {240, 1, 1, {0, 0, 1}},
      {300, 1, 1, {1, 0, 1}},   {330, 1, 1, {1, 0, 0.5}}, {210, 0.5, 0.8, {0.4, 0.6, 0.8}},
      {90, 1, 0.5, {0.25, 0.5, 0}},
      // No saturation: grey at any hue.
      {0, 0, 0.3, {0.3, 0.3, 0.3}}, {77, 0, 0.3, {0.3, 0.3, 0.3}}, {359, 0, 0.9, {0.9, 0.9, 0.9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "h=" << c.h << " s=" << c.s << " v=" << c.v);
    expectRgbNear(hsv(c.h, c.s, c.v), c.expected);
  }
}

TEST(MathUtils, HsvToRgbWrapsHuesOutsideTheCircle) {
  struct Case {
    double h, sameAs;
  };
  // Adding 360 to -1e-20 rounds to exactly 360, so a wrap that stops there must still yield the
  // red of hue 0. 725 needs two turns taken off, and -720 lands on 0 from below.
  const Case cases[] = {{360, 0}, {480, 120}, {725, 5}, {-120, 240}, {-30, 330}, {-720, 0}, {-1e-20, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "h=" << c.h);
    expectRgbNear(hsv(c.h, 0.7, 0.9), hsv(c.sameAs, 0.7, 0.9), 1e-9);
  }
  // Non-finite hues fall back to red rather than leaking NaN or leaving the
  // outputs unwritten.
  const double inf = std::numeric_limits<double>::infinity();
  for (double h : {std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
    SCOPED_TRACE(testing::Message() << "h=" << h);
    expectRgbNear(hsv(h, 1, 1), {1, 0, 0});
  }
}

TEST(MathUtils, RgbToHsv) {
  struct Case {
    Rgb in;
    double h, s, v;
  };
  // For (0.2, 0.4, 0.8) the spread is 0.6, so s = 0.6 / 0.8 = 0.75 and h = 240 + 60 * (0.2 - 0.4)
  // / 0.6 = 220. Greys have no spread and black has no maximum to divide by; the expected hue and
  // saturation there are 0.
  const Case cases[] = {
      {{1, 1, 1}, 0, 0, 1},        {{0, 0, 0}, 0, 0, 0},   {{0.4, 0.4, 0.4}, 0, 0, 0.4},
      {{1, 0, 0}, 0, 1, 1},        {{0, 1, 0}, 120, 1, 1}, {{0, 0, 1}, 240, 1, 1},
      {{1, 0, 1}, 300, 1, 1},      {{1, 0, 0.5}, 330, 1, 1},  // red maximum with g < b wraps up by 360
      {{0.2, 0.4, 0.8}, 220, 0.75, 0.8},
      // Tied maxima: the boundaries between sectors.
      {{1, 1, 0}, 60, 1, 1},       {{0, 1, 1}, 180, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rgb=" << c.in.r << "," << c.in.g << "," << c.in.b);
    double h = -1, s = -1, v = -1;
    rgbToHsv(c.in.r, c.in.g, c.in.b, h, s, v);
    EXPECT_NEAR(h, c.h, kEps);
    EXPECT_NEAR(s, c.s, kEps);
    EXPECT_NEAR(v, c.v, kEps);
  }
}

TEST(MathUtils, HsvRoundTripAcrossEverySector) {
  // 7.5 is exact in binary, so the loop meets the sector boundaries 60, 120 and so on without
  // drift and ends at 352.5. Saturation and value stay above zero because a grey or black colour
  // no longer carries its hue.
  for (double h = 0; h < 360; h += 7.5) {
    for (double s : {0.25, 1.0}) {
      for (double v : {0.5, 1.0}) {
        SCOPED_TRACE(testing::Message() << "h=" << h << " s=" << s << " v=" << v);
        const Rgb c = hsv(h, s, v);
        double h2 = -1, s2 = -1, v2 = -1;
        rgbToHsv(c.r, c.g, c.b, h2, s2, v2);
        EXPECT_NEAR(h2, h, 1e-9);
        EXPECT_NEAR(s2, s, 1e-12);
        EXPECT_NEAR(v2, v, 1e-12);
      }
    }
  }
}

TEST(MathUtils, SmoothStep) {
  struct Case {
    double e0, e1, x, expected;
  };
  // The ramp is t * t * (3 - 2t): t = 0.25 gives 0.0625 * 2.5 = 0.15625. With edges 1 and 0, x =
  // 0.25 gives t = 0.75 and 0.5625 * 1.5 = 0.84375. For equal edges, x on the edge itself counts
  // as past it.
  const Case cases[] = {
      {0, 1, 0.5, 0.5},     {0, 1, 0, 0},         {0, 1, 1, 1},       {0, 1, -3, 0},
      {0, 1, 7, 1},         {0, 1, 0.25, 0.15625}, {0.6, 0.8, 0.7, 0.5}, {0.6, 0.8, 0.5, 0},
      {0.6, 0.8, 0.9, 1},
      // Reversed edges give the falling ramp.
      {1, 0, 0.25, 0.84375},
      // Equal edges: a hard step instead of 0/0.
      {0.5, 0.5, 0.4, 0},   {0.5, 0.5, 0.5, 1},   {0.5, 0.5, 0.6, 1},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(smoothStep(c.e0, c.e1, c.x), c.expected, kEps) << c.e0 << " " << c.e1 << " " << c.x;
  }
}

TEST(MathUtils, RotatePoint) {
  struct Case {
    gfx::Point p;
    double a;
    gfx::Point expected;
  };
  // A positive angle turns +x towards +y. Turning (2, 0) by 30 degrees gives (2 cos 30, 2 sin 30)
  // = (sqrt 3, 1).
  const Case cases[] = {
      {{1, 0}, kPi / 2, {0, 1}},  {{0, 1}, kPi / 2, {-1, 0}}, {{1, 0}, kPi, {-1, 0}},
      {{1, 1}, -kPi / 2, {1, -1}}, {{2, 3}, 0, {2, 3}},       {{2, 0}, kPi / 6, {std::sqrt(3.0), 1}},
  };
  for (const Case& c : cases) {
    const gfx::Point r = rotatePoint(c.p, c.a);
    EXPECT_NEAR(r.x, c.expected.x, kEps) << c.p.x << "," << c.p.y << " by " << c.a;
    EXPECT_NEAR(r.y, c.expected.y, kEps) << c.p.x << "," << c.p.y << " by " << c.a;
  }
}

TEST(MathUtils, LineIntersection) {
  struct Case {
    gfx::Point p1, p2, p3, p4, expected;
  };
  const Case cases[] = {
      {{-1, 0}, {2, 0}, {0, 5}, {0, -3}, {0, 0}},  // the two axes
      {{0, 0}, {2, 2}, {0, 2}, {2, 0}, {1, 1}},
      // Unbounded: the crossing lies beyond both segments.
      {{0, 0}, {1, 0}, {5, 1}, {5, 2}, {5, 0}},
      // A subnormal denominator would overflow 1/den.
      {{0, 0}, {1e-160, 0}, {0, 0}, {0, 1e-160}, {0, 0}},
  };
  for (const Case& c : cases) {
    const gfx::Point r = lineIntersection(c.p1, c.p2, c.p3, c.p4);
    EXPECT_NEAR(r.x, c.expected.x, kEps);
    EXPECT_NEAR(r.y, c.expected.y, kEps);
  }
}

TEST(MathUtils, ParallelLinesMeetAtInfinityNotNaN) {
  const gfx::Point parallel = lineIntersection({0, 0}, {1, 0}, {0, 1}, {3, 1});
  const gfx::Point coincident = lineIntersection({0, 0}, {1, 1}, {2, 2}, {3, 3});
  for (const gfx::Point& p : {parallel, coincident}) {
    // isinf accepts both signs, so the sign is tested separately: parallel and coincident lines
    // must both give plus infinity on both axes.
    EXPECT_TRUE(std::isinf(p.x) && p.x > 0);
    EXPECT_TRUE(std::isinf(p.y) && p.y > 0);
  }
}

}  // namespace
