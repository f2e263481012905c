#include "engine/matrix.h"

#include <cmath>
#include <cstring>

namespace {

void setColumns(float* out, const float (&c0)[4], const float (&c1)[4], const float (&c2)[4],
                const float (&c3)[4]) {
  std::memcpy(out, c0, sizeof c0);
  std::memcpy(out + 4, c1, sizeof c1);
  std::memcpy(out + 8, c2, sizeof c2);
  std::memcpy(out + 12, c3, sizeof c3);
}

}  // namespace

void matrixIdentity(float* out) {
  setColumns(out, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
}

// Angles are turned in single precision so that the geometry filters and the
// on-screen transforms agree bit for bit.
void matrixRotationX(float* out, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  setColumns(out, {1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1});
}

void matrixRotationY(float* out, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  setColumns(out, {c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1});
}

void matrixRotationZ(float* out, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  setColumns(out, {c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
}

void matrixTranslation(const float* vector, float* out) {
  setColumns(out, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {vector[0], vector[1], vector[2], 1});
}

void matrixPerspective(float* out, float fovY, float aspect, float nearZ, float farZ) {
  const float f = 1.0f / std::tan(fovY / 2.0f);
  setColumns(out, {f / aspect, 0, 0, 0}, {0, f, 0, 0}, {0, 0, (nearZ + farZ) / (nearZ - farZ), -1},
             {0, 0, 2.0f * farZ * nearZ / (nearZ - farZ), 0});
}

void matrixOrtho(float* out, float left, float right, float bottom, float top, float nearZ, float farZ) {
  const float rl = right - left;
  const float tb = top - bottom;
  const float fn = farZ - nearZ;
  setColumns(out, {2.0f / rl, 0, 0, 0}, {0, 2.0f / tb, 0, 0}, {0, 0, -2.0f / fn, 0},
             {-(left + right) / rl, -(bottom + top) / tb, -(nearZ + farZ) / fn, 1});
}

// Both products gather into a local first: callers that compose in place
// (m = m x r) would otherwise read elements they had already overwritten.
void matrixMultiply(const float* a, const float* b, float* out) {
  float product[16];
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[4 * k + r] * b[4 * c + k];
      product[4 * c + r] = sum;
    }
  }
  std::memcpy(out, product, sizeof product);
}

void matrixTransformVector(const float* m, const float* vector, float* out) {
  float result[4];
  for (int r = 0; r < 4; ++r) {
    float sum = 0;
    for (int k = 0; k < 4; ++k) sum += m[4 * k + r] * vector[k];
    result[r] = sum;
  }
  std::memcpy(out, result, sizeof result);
}

void projectPointToViewport(const float* m, const float* viewport, const float* point, float* out) {
  const float in[4] = {point[0], point[1], point[2], 1.0f};
  float v[4];
  matrixTransformVector(m, in, v);
  const float nx = v[0] / v[3];
  const float ny = v[1] / v[3];
  const float nz = v[2] / v[3];
  // The half-offset runs in double and is rounded once, before the viewport
  // scale: the perspective filter's size decisions hinge on that last bit.
  const auto toUnit = [](float n) { return static_cast<float>((static_cast<double>(n) + 1.0) * 0.5); };
  out[0] = viewport[0] + toUnit(nx) * viewport[2];
  out[1] = viewport[1] + toUnit(ny) * viewport[3];
  out[2] = toUnit(nz);
}
