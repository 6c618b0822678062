// What the geometry tests share: a bump allocator of guest memory for arrays, shape records built
// from host values, and brute-force references in double precision.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/math/shapes.h"
#include "tests/game/math/math_test_support.h"

namespace tarn::math::test {

class GeometryMemoryTest : public MathMemoryTest {
 protected:
  static constexpr uint32_t kHeap = 0x40100000;
  static constexpr uint32_t kHeapSize = 0x100000;

  void SetUp() override {
    MathMemoryTest::SetUp();
    CommitOrFail(kHeap, kHeapSize);
  }

  // size bytes of zeros, 4 bytes past a 16-byte boundary (guest records need only 4-byte alignment).
  uint32_t Alloc(uint32_t size) {
    next_ = ((next_ + 15) & ~15u) + 4;
    const uint32_t address = next_;
    next_ += size;
    EXPECT_LE(next_, kHeap + kHeapSize);
    std::memset(memory().At<uint8_t>(address), 0, size);
    return address;
  }
  // Gives back everything Alloc handed out (for loops over many random cases).
  void ResetHeap() { next_ = kHeap; }
  template <typename T>
  T* NewArray(uint32_t n) {
    return memory().At<T>(Alloc(uint32_t(n * sizeof(T))));
  }
  template <typename T>
  uint32_t AddressOf(const T* record) {
    return memory().HostToGuestVirtual(record);
  }

  Vec3* Point(float x, float y, float z = 0) { return Point(Vec3f{x, y, z}); }
  Vec3* Point(const Vec3f& v) {
    Vec3* p = NewArray<Vec3>(1);
    Store(*p, v);
    return p;
  }
  Aabb* Box(const Vec3f& lo, const Vec3f& hi) {
    Aabb* b = NewArray<Aabb>(1);
    Store(b->min, lo);
    Store(b->max, hi);
    return b;
  }
  Sphere* MakeSphere(const Vec3f& c, float r) {
    Sphere* s = NewArray<Sphere>(1);
    Store(s->centre, c);
    s->radius = r;
    return s;
  }
  Capsule* MakeCapsule(const Vec3f& p0, const Vec3f& p1, float r) {
    Capsule* c = NewArray<Capsule>(1);
    Store(c->p0, p0);
    Store(c->p1, p1);
    c->radius = r;
    return c;
  }

 private:
  uint32_t next_ = kHeap;
};

inline std::vector<float> Floats(const Vec3& v) { return {v.x, v.y, v.z}; }
inline std::vector<float> Floats(const Aabb& b) { return {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z}; }

namespace ref {

inline DVec3 Lerp(const DVec3& a, const DVec3& b, double t) {
  return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
}
inline double DistanceSq(const DVec3& a, const DVec3& b) {
  const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return x * x + y * y + z * z;
}
inline DVec3 ToDouble(const Vec3f& v) { return {v.x, v.y, v.z}; }

// The minimum over t ∈ [0, 1] of a convex function of t: golden-section search after a coarse scan,
// so that a flat stretch or a kink does not mislead it.
template <typename F>
double MinimizeConvex(F&& f) {
  constexpr int kScan = 16;
  int best = 0;
  double best_value = f(0.0);
  for (int i = 1; i <= kScan; ++i) {
    const double v = f(double(i) / kScan);
    if (v < best_value) {
      best_value = v;
      best = i;
    }
  }
  double lo = std::max(0, best - 1) / double(kScan), hi = std::min(kScan, best + 1) / double(kScan);
  const double g = (std::sqrt(5.0) - 1) / 2;
  double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
  double f1 = f(x1), f2 = f(x2);
  for (int i = 0; i < 60; ++i) {
    if (f1 < f2) {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - g * (hi - lo);
      f1 = f(x1);
    } else {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + g * (hi - lo);
      f2 = f(x2);
    }
  }
  return std::min({best_value, f1, f2});
}

inline double PointSegmentDistanceSq(const DVec3& p, const DVec3& a, const DVec3& b) {
  return MinimizeConvex([&](double t) { return DistanceSq(p, Lerp(a, b, t)); });
}
// The distance from Q(t) to the other segment is convex in t, so the nested minimum is too.
inline double SegmentSegmentDistanceSq(const DVec3& p0, const DVec3& p1, const DVec3& q0, const DVec3& q1) {
  return MinimizeConvex([&](double t) { return PointSegmentDistanceSq(Lerp(q0, q1, t), p0, p1); });
}
inline double PointBoxDistanceSq(const DVec3& p, const DVec3& lo, const DVec3& hi) {
  double s = 0;
  for (int k = 0; k < 3; ++k) {
    const double d = std::max({lo[k] - p[k], 0.0, p[k] - hi[k]});
    s += d * d;
  }
  return s;
}
inline double SegmentBoxDistanceSq(const DVec3& a, const DVec3& b, const DVec3& lo, const DVec3& hi) {
  return MinimizeConvex([&](double t) { return PointBoxDistanceSq(Lerp(a, b, t), lo, hi); });
}

}  // namespace ref
}  // namespace tarn::math::test
