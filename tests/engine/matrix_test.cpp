#include "engine/matrix.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

namespace matrix_test {

using Mat = std::array<float, 16>;
using Vec = std::array<float, 4>;

constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

Vec transform(const Mat& m, Vec v) {
  Vec out{};
  matrixTransformVector(m.data(), v.data(), out.data());
  return out;
}

Mat product(const Mat& a, const Mat& b) {
  Mat out{};
  matrixMultiply(a.data(), b.data(), out.data());
  return out;
}

Mat rotationX(float a) { Mat m{}; matrixRotationX(m.data(), a); return m; }
Mat rotationY(float a) { Mat m{}; matrixRotationY(m.data(), a); return m; }
Mat rotationZ(float a) { Mat m{}; matrixRotationZ(m.data(), a); return m; }

Mat translation(float x, float y, float z) {
  const float v[3] = {x, y, z};
  Mat m{};
  matrixTranslation(v, m.data());
  return m;
}

Mat ortho(float l, float r, float b, float t, float n, float f) {
  Mat m{};
  matrixOrtho(m.data(), l, r, b, t, n, f);
  return m;
}

Mat perspective(float fovY, float aspect, float n, float f) {
  Mat m{};
  matrixPerspective(m.data(), fovY, aspect, n, f);
  return m;
}

std::array<float, 3> project(const Mat& m, std::array<float, 4> viewport, std::array<float, 3> point) {
  std::array<float, 3> out{};
  projectPointToViewport(m.data(), viewport.data(), point.data(), out.data());
  return out;
}

void expectVecNear(const Vec& got, const Vec& want, float tol = 1e-6f) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

void expectMatNear(const Mat& got, const Mat& want, float tol = 1e-6f) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], tol) << "index " << i;
}

// Distinct, non-symmetric entries so that a transposed index shows.
const Mat kSample = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const Mat kOther = {2, -1, 0, 3, 1, 4, -2, 0, 0, 1, 5, -1, 3, 0, 2, 1};

TEST(Matrix, IdentityAndTranslationLayout) {
  Mat id{};
  id.fill(7);
  matrixIdentity(id.data());
  EXPECT_EQ(id, (Mat{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));

  const Mat t = translation(3, 4, 5);
  EXPECT_EQ(t, (Mat{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1}));
  expectVecNear(transform(t, {1, 2, 3, 1}), {4, 6, 8, 1});
  expectVecNear(transform(t, {1, 2, 3, 0}), {1, 2, 3, 0});  // directions ignore translation
}

TEST(Matrix, RotationsTurnTheAxes) {
  struct Case {
    const char* name;
    Mat m;
    Vec in, expected;
  };
  const Case cases[] = {
      {"Z", rotationZ(kHalfPi), {1, 0, 0, 1}, {0, 1, 0, 1}},
      {"Z", rotationZ(kHalfPi), {0, 1, 0, 1}, {-1, 0, 0, 1}},
      {"X", rotationX(kHalfPi), {0, 1, 0, 1}, {0, 0, 1, 1}},
      {"X", rotationX(kHalfPi), {0, 0, 1, 1}, {0, -1, 0, 1}},
      {"Y", rotationY(kHalfPi), {0, 0, 1, 1}, {1, 0, 0, 1}},
      {"Y", rotationY(kHalfPi), {1, 0, 0, 1}, {0, 0, -1, 1}},
      {"Z", rotationZ(0), {2, 3, 4, 1}, {2, 3, 4, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectVecNear(transform(c.m, c.in), c.expected);
  }
}

TEST(Matrix, MultiplyComposesRightToLeft) {
  Mat id{};
  matrixIdentity(id.data());
  EXPECT_EQ(product(id, kSample), kSample);
  EXPECT_EQ(product(kSample, id), kSample);

  // Worked by hand: column c of A x B is A times column c of B.
  const Mat ab = product(kSample, kOther);
  EXPECT_EQ(ab, (Mat{36, 40, 44, 48, 3, 6, 9, 12, 37, 42, 47, 52, 34, 40, 46, 52}));

  // T x R turns first, then moves; R x T moves first.
  const Mat tr = product(translation(10, 0, 0), rotationZ(kHalfPi));
  const Mat rt = product(rotationZ(kHalfPi), translation(10, 0, 0));
  expectVecNear(transform(tr, {1, 0, 0, 1}), {10, 1, 0, 1}, 1e-5f);
  expectVecNear(transform(rt, {1, 0, 0, 1}), {0, 11, 0, 1}, 1e-5f);

  // Two different rotations do not commute; two about one axis add up.
  const Mat xz = product(rotationX(0.5f), rotationZ(0.7f));
  const Mat zx = product(rotationZ(0.7f), rotationX(0.5f));
  EXPECT_NE(xz, zx);
  EXPECT_GT(std::abs(transform(xz, {1, 0, 0, 1})[2] - transform(zx, {1, 0, 0, 1})[2]), 0.1f);
  expectMatNear(product(rotationZ(0.3f), rotationZ(0.4f)), rotationZ(0.7f));
}

TEST(Matrix, ResultMayAliasAnInput) {
  const Mat expected = product(kSample, kOther);
  Mat a = kSample;
  matrixMultiply(a.data(), kOther.data(), a.data());
  EXPECT_EQ(a, expected);

  Mat b = kOther;
  matrixMultiply(kSample.data(), b.data(), b.data());
  EXPECT_EQ(b, expected);

  Mat sq = kSample;
  matrixMultiply(sq.data(), sq.data(), sq.data());
  EXPECT_EQ(sq, product(kSample, kSample));

  Vec v = {1, -2, 3, 1};
  const Vec want = transform(kSample, v);
  matrixTransformVector(kSample.data(), v.data(), v.data());
  EXPECT_EQ(v, want);
}

TEST(Matrix, OrthoMapsTheBoxToClipSpace) {
  const Mat m = ortho(0, 640, 0, 480, -1, 1);
  expectVecNear(transform(m, {0, 0, 0, 1}), {-1, -1, 0, 1});
  expectVecNear(transform(m, {640, 480, 0, 1}), {1, 1, 0, 1});
  expectVecNear(transform(m, {320, 240, 0, 1}), {0, 0, 0, 1});

  // Bottom and top swapped: the y axis runs downwards, x is untouched.
  const Mat flipped = ortho(0, 640, 480, 0, -1, 1);
  expectVecNear(transform(flipped, {0, 0, 0, 1}), {-1, 1, 0, 1});
  expectVecNear(transform(flipped, {640, 480, 0, 1}), {1, -1, 0, 1});

  // Right-handed: the near plane at z = -near, the far plane at z = -far.
  const Mat depth = ortho(-1, 1, -1, 1, 1, 10);
  EXPECT_NEAR(transform(depth, {0, 0, -1, 1})[2], -1, 1e-6f);
  EXPECT_NEAR(transform(depth, {0, 0, -10, 1})[2], 1, 1e-6f);
}

TEST(Matrix, PerspectiveElements) {
  const Mat m = perspective(kHalfPi, 2, 1, 10);  // f = 1 / tan(pi/4) = 1
  const Mat want = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -11.0f / 9, -1, 0, 0, -20.0f / 9, 0};
  expectMatNear(m, want);
}

TEST(Matrix, ProjectPointToViewport) {
  const std::array<float, 4> viewport = {10, 20, 640, 480};
  const Mat p = perspective(kHalfPi, 640.0f / 480.0f, 1, 10);

  struct Case {
    std::array<float, 3> point, expected;
    float tol;
  };
  // At the near plane the frustum spans x in +-4/3, y in +-1.
  const Case cases[] = {
      {{0, 0, -1}, {330, 260, 0}, 1e-4f},
      {{0, 0, -10}, {330, 260, 1}, 1e-5f},
      {{4.0f / 3, 1, -1}, {650, 500, 0}, 1e-3f},
      {{-40.0f / 3, -10, -10}, {10, 20, 1}, 1e-3f},
  };
  for (const Case& c : cases) {
    const auto out = project(p, viewport, c.point);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.expected[i], c.tol) << c.point[2] << " component " << i;
  }

  // The near and far planes the perspective filter uses.
  const Mat deep = perspective(0.7853982f, 1.5f, 0.1f, 1000000);
  EXPECT_NEAR(project(deep, viewport, {0, 0, -0.1f})[2], 0, 1e-4f);
  EXPECT_NEAR(project(deep, viewport, {0, 0, -1000000})[2], 1, 1e-4f);

  // An ortho box matching the viewport maps points to themselves.
  const auto same = project(ortho(0, 640, 0, 480, -1, 1), {0, 0, 640, 480}, {100, 50, 0});
  EXPECT_NEAR(same[0], 100, 1e-4f);
  EXPECT_NEAR(same[1], 50, 1e-4f);
  EXPECT_NEAR(same[2], 0.5f, 1e-6f);
}

TEST(Matrix, ProjectRoundsTheHalfOffsetToFloatBeforeScaling) {
  // With the identity, the normalised x is the point's x. Its half offset
  // (x + 1) / 2 is rounded to float first; carrying it in double through the
  // viewport scale lands one float step away here.
  Mat id{};
  matrixIdentity(id.data());
  const float x = -0x1.aadb3p-4f;
  const float halfOffset = 0x1.caa49ap-2f;  // float((x + 1) / 2)
  const float expected = 81.0f + halfOffset * 969.0f;
  const float carriedInDouble = static_cast<float>(81.0 + (static_cast<double>(x) + 1.0) * 0.5 * 969.0);
  ASSERT_NE(expected, carriedInDouble);
  EXPECT_EQ(project(id, {81, 0, 969, 1}, {x, 0, 0})[0], expected);
}

}  // namespace
