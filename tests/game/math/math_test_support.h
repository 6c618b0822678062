// What the math tests share: records placed in guest memory at addresses that are only 4-byte
// aligned, conversions between records and host values, and a double-precision reference.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "game/math/types.h"
#include "tests/support/guest_memory_fixture.h"

namespace tarn::math::test {

// Guest records for one test: each New<T>() takes the next free slot, 4 bytes past a 16-byte
// boundary unless the record must be 16-byte aligned.
class MathMemoryTest : public orvix::test::GuestMemoryTest {
 protected:
  // The arena holds 64 KiB and New never gives a slot back. A 64-byte matrix takes 80 bytes with
  // its padding, so one test has room for about 800 of them; loops should reuse records.
  static constexpr uint32_t kArena = 0x40000000;
  static constexpr uint32_t kArenaSize = 0x10000;

  // A derived fixture that overrides SetUp must call this one first, since New zeroes its slot and
  // the arena must be committed by then.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(kArena, kArenaSize);
  }
  template <typename T>
  T* New(bool aligned16 = false) {
    // Rounding up before adding 4 keeps each record at the same offset. The first matrix lies at
    // 0x40000004 and ends at 0x40000044; the next one rounds up to 0x40000050 and lies at
    // 0x40000054.
    next_ = (next_ + 15) & ~15u;
    if (!aligned16) next_ += 4;
    T* record = memory().At<T>(next_);
    address_of_last_ = next_;
    next_ += sizeof(T);
    EXPECT_LE(next_, kArena + kArenaSize);
    std::memset(static_cast<void*>(record), 0, sizeof(T));
    return record;
  }
  // Guest address of the newest record, for tests that need it beside the host pointer New
  // returned. It is 0 until the first New and changes with each further one.
  uint32_t last_address() const { return address_of_last_; }

 private:
  uint32_t next_ = kArena;
  uint32_t address_of_last_ = 0;
};

using DVec3 = std::array<double, 3>;
using DVec4 = std::array<double, 4>;
using DMat = std::array<DVec4, 4>;

inline Mat4f ToFloat(const DMat& d) {
  Mat4f m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = float(d[i][j]);
  return m;
}
// Widening a float to double is exact, so the reference computes from the very inputs the tested
// routine received; ToFloat above rounds.
inline DMat ToDouble(const Mat4f& m) {
  DMat d;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) d[i][j] = m[i][j];
  return d;
}
inline DMat ToDouble(const Matrix44& m) { return ToDouble(Load(m)); }
inline void Put(Matrix44* out, const Mat4f& m) { Store(*out, m); }
inline void Put(Vec3* out, float x, float y, float z) { Store(*out, {x, y, z}); }
inline void Put(Quat* out, const Vec4f& q) { Store(*out, q); }
inline DVec3 ToDouble(const Vec3& v) { return {double(v.x), double(v.y), double(v.z)}; }
inline DVec4 ToDouble(const Quat& q) { return {double(q.x), double(q.y), double(q.z), double(q.w)}; }
// Compares what == cannot: 0.0 and -0.0 differ in their bits, and a NaN equals itself when its
// payload is the same.
inline uint32_t Bits(float x) { return std::bit_cast<uint32_t>(x); }
inline uint32_t Bits(const orvix::be<float>& x) { return Bits(float(x)); }

// Double-precision reference, in the same conventions (row vectors, rows 0 to 2 the axes).
namespace ref {

// With row vectors the left factor acts first: p·(a·b) moves p by a, then by b. The sum
// accumulates in out, so out has to start at zero.
inline DMat Multiply(const DMat& a, const DMat& b) {
  DMat out{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) out[i][j] += a[i][k] * b[k][j];
  return out;
}
inline DMat Identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }
// Gauss–Jordan elimination with partial pivoting; also returns the determinant.
inline DMat Inverse(const DMat& m, double* determinant = nullptr) {
  // Each row operation that turns a into the identity is applied to inv as well, which leaves the
  // inverse in inv. The input must be invertible, as a zero pivot makes k infinite.
  DMat a = m, inv = Identity();
  double det = 1;
  for (int c = 0; c < 4; ++c) {
    int p = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    if (p != c) {
      std::swap(a[p], a[c]);
      std::swap(inv[p], inv[c]);
      // Swapping two rows flips the sign of the determinant; the pivots multiplied in below, taken
      // before their row is scaled to 1, supply its size.
      det = -det;
    }
    det *= a[c][c];
    const double k = 1 / a[c][c];
    for (int j = 0; j < 4; ++j) {
      a[c][j] *= k;
      inv[c][j] *= k;
    }
    // Rows above the pivot are cleared too, so no back substitution follows. The factor f is
    // copied first because the inner loop overwrites a[r][c] itself.
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      for (int j = 0; j < 4; ++j) {
        a[r][j] -= f * a[c][j];
        inv[r][j] -= f * inv[c][j];
      }
    }
  }
  if (determinant) *determinant = det;
  return inv;
}
inline double Determinant(const DMat& m) {
  double det;
  Inverse(m, &det);
  return det;
}
// A positive angle turns y towards z: at a quarter turn row 1, the image of the y axis, becomes
// (0, 0, 1). RotationY likewise turns z towards x, and RotationZ x towards y.
inline DMat RotationX(double a) {
  const double s = std::sin(a), c = std::cos(a);
  return {{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
}
inline DMat RotationY(double a) {
  const double s = std::sin(a), c = std::cos(a);
  return {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}
inline DMat RotationZ(double a) {
  const double s = std::sin(a), c = std::cos(a);
  return {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}
inline DMat Transpose(const DMat& m) {
  DMat t;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) t[i][j] = m[j][i];
  return t;
}
// The rotation block of a quaternion in the row-vector form.
inline DMat QuatToMatrix(const DVec4& q) {
  // The quaternion must have unit length, as nothing here divides by its norm. For a quarter turn
  // about Z, z = w = √0.5, and row 0 becomes (1 − 2·0.5, 2·0.5, 0) = (0, 1, 0).
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0},
           {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0},
           {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0},
           {0, 0, 0, 1}}};
}
// The axis may have any length except zero, since dividing by n normalizes it: (0, 0, 2) with
// angle 1 gives z = 2·sin(0.5)/2 = sin(0.5).
inline DVec4 AxisAngle(DVec3 axis, double angle) {
  const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const double s = std::sin(angle / 2) / n;
  return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2)};
}
inline double Dot(const DVec4& a, const DVec4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }
inline DVec4 Slerp(const DVec4& a, const DVec4& b, double t) {
  // The clamp keeps acos defined when rounding takes the dot product of unit inputs just past 1.
  // The inputs must be neither equal nor opposite, or sin(theta) vanishes below; b is not negated
  // to get the shorter arc.
  const double theta = std::acos(std::clamp(Dot(a, b), -1.0, 1.0));
  const double s0 = std::sin((1 - t) * theta) / std::sin(theta), s1 = std::sin(t * theta) / std::sin(theta);
  return {a[0] * s0 + b[0] * s1, a[1] * s0 + b[1] * s1, a[2] * s0 + b[2] * s1, a[3] * s0 + b[3] * s1};
}
// The Hamilton product a·f, which rotates by f first and then by a. In row-vector matrices that is
// QuatToMatrix(f)·QuatToMatrix(a), with the factors the other way round.
inline DVec4 Product(const DVec4& a, const DVec4& f) {
  return {a[3] * f[0] + a[0] * f[3] + a[1] * f[2] - a[2] * f[1], a[3] * f[1] + a[1] * f[3] + a[2] * f[0] - a[0] * f[2],
          a[3] * f[2] + a[2] * f[3] + a[0] * f[1] - a[1] * f[0], a[3] * f[3] - a[0] * f[0] - a[1] * f[1] - a[2] * f[2]};
}
// Takes the point's fourth coordinate as 1, so row 3 is added whole. Column 3 is not read and
// there is no perspective division.
inline DVec3 Transform(const DMat& m, const DVec3& p) {
  DVec3 out;
  for (int j = 0; j < 3; ++j) out[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
  return out;
}

}  // namespace ref

// Largest element difference of two matrices.
inline double MaxDifference(const DMat& a, const DMat& b) {
  double d = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) d = std::max(d, std::fabs(a[i][j] - b[i][j]));
  return d;
}

// A small deterministic generator for tables of random inputs.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  double Uniform(double lo, double hi) {
    // The state advances modulo 2^64, so a seed fixes the whole sequence. Its upper 53 bits, as
    // many as a double's significand holds, are scaled by 2^-53 to a fraction in [0, 1).
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * double(state_ >> 11) * 0x1p-53;
  }
  Mat4f Matrix(double lo = -2, double hi = 2) {
    Mat4f m;
    for (auto& row : m)
      for (float& v : row) v = float(Uniform(lo, hi));
    return m;
  }
  DVec4 UnitQuat() {
    DVec4 q;
    double n;
    // Keeping only points inside the unit ball makes the directions uniform; normalizing every
    // point of the cube would favour its corners. The lower bound of 0.1 avoids dividing by a tiny
    // norm.
    do {
      for (double& c : q) c = Uniform(-1, 1);
      n = std::sqrt(ref::Dot(q, q));
    } while (n < 0.1 || n > 1);
    for (double& c : q) c /= n;
    return q;
  }

 private:
  uint64_t state_;
};

inline Vec4f ToFloat(const DVec4& q) { return {float(q[0]), float(q[1]), float(q[2]), float(q[3])}; }

}  // namespace tarn::math::test
