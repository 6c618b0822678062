// The value types of the game's 3D math as guest records (big-endian), and the host-order values
// that the routines compute on. Matrices are row-major in the row-vector convention: a point is
// the row (x, y, z, 1) times the matrix, rows 0 to 2 are the images of the axes and row 3 is the
// translation; a × b applies a first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::math {

struct Vec3 {
  orvix::be<float> x, y, z;
};
static_assert(sizeof(Vec3) == 12);
static_assert(offsetof(Vec3, y) == 4 && offsetof(Vec3, z) == 8);

// Vector part (x, y, z) and scalar part w: a turn by a about the unit axis u is (u·sin(a/2), cos(a/2)).
struct Quat {
  orvix::be<float> x, y, z, w;
};
static_assert(sizeof(Quat) == 16);
static_assert(offsetof(Quat, z) == 8 && offsetof(Quat, w) == 12);

struct Matrix44 {
  orvix::be<float> m[4][4];  // [row][column]
};
static_assert(sizeof(Matrix44) == 64);
static_assert(offsetof(Matrix44, m[1][1]) == 20 && offsetof(Matrix44, m[2][2]) == 40 &&
              offsetof(Matrix44, m[3][0]) == 48 && offsetof(Matrix44, m[3][3]) == 60);

// Unsigned 16-bit float: exponent in bits 15-10 (bias 31), mantissa in bits 9-0, value
// 2^(E − 31) × (1 + M/1024); no sign, subnormals, infinities or NaNs.
struct UFloat16 {
  orvix::be<uint16_t> bits;
};
static_assert(sizeof(UFloat16) == 2);

// Host-order values: a vector, four lanes of the vector unit, and a whole matrix.
struct Vec3f {
  float x, y, z;
};
// Component by component: exact, so every caller shares these.
inline Vec3f Add(const Vec3f& a, const Vec3f& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3f Sub(const Vec3f& a, const Vec3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3f Scale(const Vec3f& v, float k) { return {v.x * k, v.y * k, v.z * k}; }
using Vec4f = std::array<float, 4>;
using Mat4f = std::array<Vec4f, 4>;

inline Vec3f Load(const Vec3& v) { return {v.x, v.y, v.z}; }
inline void Store(Vec3& out, const Vec3f& v) {
  out.x = v.x;
  out.y = v.y;
  out.z = v.z;
}

inline Mat4f Load(const Matrix44& in) {
  Mat4f out;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[i][j] = in.m[i][j];
  return out;
}
// The first three columns of row r: an axis (rows 0 to 2) or the position (row 3).
inline Vec3f LoadRow3(const Matrix44& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
inline void Store(Matrix44& out, const Mat4f& in) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out.m[i][j] = in[i][j];
}
inline Vec4f Load(const Quat& q) { return {q.x, q.y, q.z, q.w}; }
inline void Store(Quat& out, const Vec4f& q) {
  out.x = q[0];
  out.y = q[1];
  out.z = q[2];
  out.w = q[3];
}

inline constexpr Mat4f kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

}  // namespace tarn::math
