/*
 * Tests a box given by a transform and its full edge lengths: building it from an Aabb or from
 * rows, taking its bounds, copying it, and testing overlap and containment. Worked cases come
 * first; random boxes are then judged against a double-precision reference, in which FrameOf
 * converts a box and LargestGap measures how far two boxes are apart. The random test resets the
 * heap in each round, so box pointers must not be kept from one round to the next.
 */
#include "game/math/oriented_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/math/oriented_box_overlap.h"
#include "tests/game/math/geometry_test_support.h"

namespace tarn::math {
namespace {

using test::DVec3;
using test::Floats;

constexpr float kR = 0.70710678f;  // cos 45°

// Lists the 16 transform elements row by row and then the three sizes, 19 floats in all, so that a
// whole box can be compared at once.
std::vector<float> Floats(const OrientedBox& b) {
  std::vector<float> out;
  for (const auto& row : b.transform.m)
    for (float v : row) out.push_back(v);
  for (float v : {float(b.size.x), float(b.size.y), float(b.size.z)}) out.push_back(v);
  return out;
}

class OrientedBoxTest : public test::GeometryMemoryTest {
 protected:
  // Axis rows (row 2 = row 0 × row 1), centre and size.
  OrientedBox* Make(const Vec3f& r0, const Vec3f& r1, const Vec3f& r2, const Vec3f& centre, const Vec3f& size) {
    // The centre goes into row 3 and the fourth column is (0, 0, 0, 1). The size is the full
    // length of the edges, so a face lies half of it from the centre.
    OrientedBox* b = NewArray<OrientedBox>(1);
    const Mat4f m = {
        {{r0.x, r0.y, r0.z, 0}, {r1.x, r1.y, r1.z, 0}, {r2.x, r2.y, r2.z, 0}, {centre.x, centre.y, centre.z, 1}}};
    Store(b->transform, m);
    Store(b->size, size);
    return b;
  }
  OrientedBox* Axial(const Vec3f& centre, const Vec3f& size) {
    return Make({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, centre, size);
  }
  // Row 0 is the box's own x axis, turned from X halfway towards Y.
  OrientedBox* TurnedZ45(const Vec3f& size) { return Make({kR, kR, 0}, {-kR, kR, 0}, {0, 0, 1}, {0, 0, 0}, size); }
  OrientedBox* FromAabb(const Aabb* box) {
    OrientedBox* b = NewArray<OrientedBox>(1);
    OrientedBoxFromAabb(b, box);
    return b;
  }
};

TEST_F(OrientedBoxTest, FromAabbAndBackToBounds) {
  const Aabb* box = Box({-1, -2, -3}, {1, 2, 3});
  const OrientedBox* b = FromAabb(box);
  // The centre is the middle of the corners, here the origin, and the size is their difference: 1
  // − (−1) = 2, then 4 and 6.
  EXPECT_EQ(Floats(*b), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 4, 6}));
  Aabb* bounds = Box({}, {});
  OrientedBoxBounds(bounds, b);
  EXPECT_EQ(Floats(*bounds), (std::vector<float>{-1, -2, -3, 1, 2, 3}));
}

TEST_F(OrientedBoxTest, BoundsOfATurnedBoxAndOfAnInvertedOne) {
  Aabb* bounds = Box({}, {});
  // The edge of length 2 lies along Y and the one of length 4 along −X, so the bounds reach 2 in x
  // and 1 in y.
  OrientedBoxBounds(bounds, Make({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}, {2, 4, 6}));
  EXPECT_EQ(Floats(*bounds), (std::vector<float>{-2, -1, -3, 2, 1, 3}));
  // hi below lo: the negative size is kept, and the bounds still come out ordered.
  const OrientedBox* inverted = FromAabb(Box({1, 1, 1}, {-1, -3, -1}));
  // In y the size is −3 − 1 = −4 and the centre (1 − 3) / 2 = −1. The bounds have to use the
  // magnitude of the half size, 2, which gives −3 to 1.
  EXPECT_EQ(float(inverted->size.y), -4.0f);
  OrientedBoxBounds(bounds, inverted);
  EXPECT_EQ(Floats(*bounds), (std::vector<float>{-1, -3, -1, 1, 1, 1}));
}

TEST_F(OrientedBoxTest, FromRowsIgnoresTheFourthColumnAndCopiesBits) {
  Matrix44* rows = NewArray<Matrix44>(1);
  Store(*rows, Mat4f{{{1, 0, 0, 7}, {0, 1, 0, 8}, {0, 0, 1, -3}, {5, 6, 7, 9}}});
  rows->m[0][1] = -0.0f;
  rows->m[1][0] = std::numeric_limits<float>::quiet_NaN();
  const Vec3f size{1, 2, 3};
  OrientedBox* b = NewArray<OrientedBox>(1);
  OrientedBoxFromRows(b, rows, Point(size));
  // Bits are compared because −0 equals 0 as a float and a NaN equals nothing, so a float compare
  // would miss the one and fail on the other.
  EXPECT_EQ(test::Bits(b->transform.m[0][1]), test::Bits(-0.0f));
  EXPECT_EQ(test::Bits(b->transform.m[1][0]), test::Bits(rows->m[1][0]));
  const std::vector<float> column3 = {b->transform.m[0][3], b->transform.m[1][3], b->transform.m[2][3],
                                      b->transform.m[3][3]};
  EXPECT_EQ(column3, (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ((std::vector<float>{b->transform.m[3][0], b->transform.m[3][1], b->transform.m[3][2]}),
            (std::vector<float>{5, 6, 7}));
}

TEST_F(OrientedBoxTest, CopyFloats19CopiesTheRecordOnly) {
  OrientedBox* records = NewArray<OrientedBox>(3);
  OrientedBoxFromAabb(&records[0], Box({-1, -2, -3}, {4, 5, 6}));
  // Both the target and the record after it are filled, so the last check can tell whether the
  // copy ran past its end.
  std::memset(static_cast<void*>(&records[1]), 0xAB, 2 * sizeof(OrientedBox));
  CopyFloats19(&records[1], &records[0]);
  EXPECT_EQ(std::memcmp(&records[1], &records[0], sizeof(OrientedBox)), 0);
  EXPECT_EQ(*reinterpret_cast<const uint8_t*>(&records[2]), 0xAB);
}

TEST_F(OrientedBoxTest, OverlapWorkedCases) {
  const Aabb* touching = Box({1, -1, -1}, {3, 1, 1});
  const Aabb* apart = Box({1.001f, -1, -1}, {3, 1, 1});
  // On the world axes the turned box reaches √2 ≈ 1.414 and so passes x = 1.3. Along its own x
  // axis, however, this corner lies at 1.3 · √2 ≈ 1.84, beyond the half size of 1, and only that
  // axis separates the two.
  const Aabb* corner_far = Box({1.3f, 1.3f, -1}, {2, 2, 1});
  // Along the turned box's own x axis this corner lies at 0.5 · √2 ≈ 0.71, within the half size of
  // 1.
  const Aabb* corner_near = Box({0.5f, 0.5f, -1}, {2, 2, 1});
  const OrientedBox* cube = Axial({0, 0, 0}, {2, 2, 2});
  const OrientedBox* turned = TurnedZ45({2, 2, 2});
  struct Case {
    const char* name;
    const OrientedBox* box;
    const Aabb* aabb;
    uint32_t expected;
  } cases[] = {
      {"same box", FromAabb(corner_far), corner_far, 1},
      {"faces touch at x = 1", cube, touching, 1},
      {"a gap of 0.001", cube, apart, 0},
      {"separated on the box's own axis only", turned, corner_far, 0},
      {"turned box reaches the corner", turned, corner_near, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OrientedBoxOverlapsAabb(c.box, c.aabb), c.expected) << c.name;
    // The same test with the Aabb as a second oriented box.
    EXPECT_EQ(OrientedBoxesOverlap(c.box, FromAabb(c.aabb)), c.expected) << c.name;
  }
}

TEST_F(OrientedBoxTest, ContainsPointWorkedCases) {
  const OrientedBox* cube = Axial({0, 0, 0}, {2, 2, 2});
  const OrientedBox* turned = Make({kR, kR, 0}, {-kR, kR, 0}, {0, 0, 1}, {1, 2, 3}, {4, 2, 2});
  // Gives the point f times the x size away from the centre along the box's own x axis. The face
  // is at f = 0.5: for a size of 4, 0.4 gives 1.6, inside the half size of 2, and 0.6 gives 2.4,
  // outside.
  const auto along = [](const OrientedBox* b, float f) {
    const float s = f * float(b->size.x);
    return Vec3f{b->transform.m[3][0] + s * b->transform.m[0][0], b->transform.m[3][1] + s * b->transform.m[0][1],
                 b->transform.m[3][2] + s * b->transform.m[0][2]};
  };
  struct Case {
    const char* name;
    const OrientedBox* box;
    Vec3f point;
    uint32_t expected;
  } cases[] = {
      {"centre", cube, {0, 0, 0}, 1},
      {"on a face", cube, {1, 0, 0}, 1},
      {"just outside a face", cube, {1.01f, 0, 0}, 0},
      {"below a face", cube, {0, 0, -1.01f}, 0},
      {"0.4 of the size along the turned axis", turned, along(turned, 0.4f), 1},
      {"0.6 of the size along the turned axis", turned, along(turned, 0.6f), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(OrientedBoxContainsPoint(c.box, Point(c.point)), c.expected) << c.name;
}

// References in double precision: the separating-axis theorem over the face normals of both boxes
// and the cross products of their edges, computed directly. The result is the largest gap |p| − r
// over the axes (normalised), so that cases within rounding of touching can be left out.
struct Frame {
  DVec3 axis[3];
  DVec3 centre;
  double half[3];
};
Frame FrameOf(const OrientedBox& b) {
  Frame f;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) f.axis[i][j] = b.transform.m[i][j];
    f.centre[i] = b.transform.m[3][i];
  }
  f.half[0] = b.size.x / 2.0;
  f.half[1] = b.size.y / 2.0;
  f.half[2] = b.size.z / 2.0;
  return f;
}
double Dot(const DVec3& a, const DVec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
DVec3 Cross(const DVec3& a, const DVec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Two boxes are apart exactly if one of these 3 + 3 + 9 = 15 axes shows a positive gap, so the
// largest gap decides: above 0 they are separate, below 0 they overlap.
double LargestGap(const Frame& a, const Frame& b) {
  std::vector<DVec3> axes;
  for (int i = 0; i < 3; ++i) {
    axes.push_back(a.axis[i]);
    axes.push_back(b.axis[i]);
    for (int j = 0; j < 3; ++j) axes.push_back(Cross(a.axis[i], b.axis[j]));
  }
  const DVec3 d = {b.centre[0] - a.centre[0], b.centre[1] - a.centre[1], b.centre[2] - a.centre[2]};
  double gap = -1e300;
  for (const DVec3& axis : axes) {
    const double n = std::sqrt(Dot(axis, axis));
    // Edges that are nearly parallel have a cross product near zero, whose direction is mere
    // rounding and whose length must not be divided by. The face normals cover that case.
    if (n < 1e-6) continue;
    double r = 0;
    // r is the sum of the two boxes' half extents projected on the axis; the boxes are apart on it
    // when their centres are farther away than r.
    for (int i = 0; i < 3; ++i)
      r += a.half[i] * std::fabs(Dot(a.axis[i], axis)) + b.half[i] * std::fabs(Dot(b.axis[i], axis));
    // The axes from cross products are not of unit length; dividing by n turns the gap into a
    // distance, comparable between axes and with the 1e-3 below.
    gap = std::max(gap, (std::fabs(Dot(d, axis)) - r) / n);
  }
  return gap;
}

TEST_F(OrientedBoxTest, TestsAgreeWithBruteForceOnRandomBoxes) {
  test::Random random(34);
  int overlapping = 0, separated = 0, inside = 0, outside = 0;
  for (int n = 0; n < 4000; ++n) {
    // Each round allocates its boxes anew, so the heap is emptied first and does not fill up over
    // 4000 rounds.
    ResetHeap();
    const auto random_box = [&] {
      // A rotation matrix from a unit quaternion has perpendicular unit rows, as the reference and
      // the tests need for the axes.
      const test::DMat r = test::ref::QuatToMatrix(random.UnitQuat());
      return Make({float(r[0][0]), float(r[0][1]), float(r[0][2])}, {float(r[1][0]), float(r[1][1]), float(r[1][2])},
                  {float(r[2][0]), float(r[2][1]), float(r[2][2])},
                  {float(random.Uniform(-3, 3)), float(random.Uniform(-3, 3)), float(random.Uniform(-3, 3))},
                  {float(random.Uniform(0.2, 4)), float(random.Uniform(0.2, 4)), float(random.Uniform(0.2, 4))});
    };
    const OrientedBox* a = random_box();
    const OrientedBox* b = random_box();
    const Vec3f lo{float(random.Uniform(-4, 2)), float(random.Uniform(-4, 2)), float(random.Uniform(-4, 2))};
    const Vec3f hi{lo.x + float(random.Uniform(0.1, 3)), lo.y + float(random.Uniform(0.1, 3)),
                   lo.z + float(random.Uniform(0.1, 3))};
    const Aabb* aabb = Box(lo, hi);

    const double box_gap = LargestGap(FrameOf(*a), FrameOf(*b));
    // Within 1e-3 of touching, float rounding may tip the answer either way, so such cases are
    // left out.
    if (std::fabs(box_gap) > 1e-3) {
      EXPECT_EQ(OrientedBoxesOverlap(a, b), box_gap <= 0 ? 1u : 0u) << "case " << n << ", gap " << box_gap;
      (box_gap <= 0 ? overlapping : separated)++;
    }
    const double aabb_gap = LargestGap(FrameOf(*a), FrameOf(*FromAabb(aabb)));
    if (std::fabs(aabb_gap) > 1e-3) {
      EXPECT_EQ(OrientedBoxOverlapsAabb(a, aabb), aabb_gap <= 0 ? 1u : 0u) << "case " << n << ", gap " << aabb_gap;
    }

    const Frame f = FrameOf(*a);
    const DVec3 p = {f.centre[0] + random.Uniform(-2, 2), f.centre[1] + random.Uniform(-2, 2),
                     f.centre[2] + random.Uniform(-2, 2)};
    const DVec3 rel = {p[0] - f.centre[0], p[1] - f.centre[1], p[2] - f.centre[2]};
    double worst = 0;  // largest |coordinate| / half-extent
    // A value of 1 means on a face and more than 1 outside. The sizes are at least 0.2, so the
    // half extent divided by is never 0.
    for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(Dot(rel, f.axis[k])) / f.half[k]);
    if (std::fabs(worst - 1) > 1e-3) {
      EXPECT_EQ(OrientedBoxContainsPoint(a, Point(float(p[0]), float(p[1]), float(p[2]))), worst <= 1 ? 1u : 0u)
          << "case " << n;
      (worst <= 1 ? inside : outside)++;
    }
  }
  // Both outcomes of every test were met often.
  EXPECT_GT(overlapping, 400);
  EXPECT_GT(separated, 400);
  EXPECT_GT(inside, 200);
  EXPECT_GT(outside, 400);
}

}  // namespace
}  // namespace tarn::math
