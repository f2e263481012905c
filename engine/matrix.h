#pragma once
// 4 x 4 float matrices in the GL convention: column-major (row r, column c at
// index 4c + r), column vectors, right-handed projections. Every function
// writes through the caller's pointer and allocates nothing. Constructors take
// the result first (matrixTranslation alone second); products take it last.

// out: 16 floats.
void matrixIdentity(float* out);
void matrixRotationX(float* out, float angle);
void matrixRotationY(float* out, float angle);
void matrixRotationZ(float* out, float angle);
// vector: (x, y, z).
void matrixTranslation(const float* vector, float* out);
void matrixPerspective(float* out, float fovY, float aspect, float nearZ, float farZ);
void matrixOrtho(float* out, float left, float right, float bottom, float top, float nearZ, float farZ);

// out = a x b. out may be a or b.
void matrixMultiply(const float* a, const float* b, float* out);
// out = m x vector, vectors of 4 floats. out may be vector.
void matrixTransformVector(const float* m, const float* vector, float* out);

// Window coordinates of point (x, y, z) under m for viewport (x, y, width,
// height), with depth from 0 at the near plane to 1 at the far plane.
// out: 3 floats.
void projectPointToViewport(const float* m, const float* viewport, const float* point, float* out);
