/*
 * Checks the distance from a point to a segment and the contact of a segment with a vertex list,
 * which may be empty, a point, a segment or a convex polygon. Vertices lays the list out as one
 * array, and Hit runs the query with a hit point preset to 99s, so one comparison covers both the
 * answer and whether anything was written. Polygon cases are repeated with the winding reversed
 * and with the list starting at every vertex, because neither may change the result.
 */
#include "game/math/segment_contact.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/game/math/geometry_test_support.h"

namespace tarn::math {
namespace {

constexpr float kK = kSegmentContactDistance;

class MathSegmentContactTest : public test::GeometryMemoryTest {
 protected:
  Vec3* Vertices(std::initializer_list<Vec3f> list) {
    Vec3* v = NewArray<Vec3>(uint32_t(list.size()));
    uint32_t i = 0;
    for (const Vec3f& p : list) Store(v[i++], p);
    return v;
  }
  // The result and the hit point (left at 99s when nothing is written).
  std::pair<uint32_t, std::vector<float>> Hit(const Vec3f& a, const Vec3f& b, uint16_t count, const Vec3* v) {
    Vec3* hit = Point(99, 99, 99);
    const uint32_t r = SegmentHitsPolygon(Point(a), Point(b), count, v, hit);
    return {r, test::Floats(*hit)};
  }
};

TEST_F(MathSegmentContactTest, PointSegmentDistance) {
  const struct {
    Vec3f a, b, p, closest;
    float distance;
    // Offsets of 3 and 4 give a distance of exactly 5. In the last row the float comparison would
    // accept 1 as well, so it is the closest point that shows a was taken.
    const char* name;
  } cases[] = {
      {{1, 2, 3}, {1, 2, 3}, {1, 2, 5}, {1, 2, 3}, 2, "a = b"},
      {{0, 0, 0}, {2, 0, 0}, {5, 4, 0}, {2, 0, 0}, 5, "beyond b"},
      {{0, 0, 0}, {2, 0, 0}, {-3, 0, 4}, {0, 0, 0}, 5, "before a"},
      {{0, 0, 0}, {2, 0, 0}, {0.5f, 3, 4}, {0.5f, 0, 0}, 5, "beside: the foot"},
      {{0, 0, 0}, {0.0005f, 0, 0}, {0.0005f, 1, 0}, {0, 0, 0}, 1.0000001f, "shorter than the tolerance: a"},
  };
  for (const auto& c : cases) {
    Vec3* closest = Point(9, 9, 9);
    EXPECT_FLOAT_EQ(PointSegmentDistance(Point(c.a), Point(c.b), Point(c.p), closest), c.distance) << c.name;
    EXPECT_EQ(test::Floats(*closest), (std::vector<float>{c.closest.x, c.closest.y, c.closest.z})) << c.name;
  }
}

TEST_F(MathSegmentContactTest, PointAndSegmentContacts) {
  // With a count of 0 the answer must come before either null pointer is used.
  EXPECT_EQ(SegmentHitsPolygon(Point(0, 0, 0), Point(1, 0, 0), 0, nullptr, nullptr), 0u);
  // The vertex is level with the segment at z = 7, so the distance is kK without rounding and the
  // comparison has to be a strict "less than".
  Vec3* v = Vertices({{0.5f, kK, 7}});
  EXPECT_EQ(Hit({-1, 0, 7}, {1, 0, 7}, 1, v).first, 0u) << "exactly the contact distance away: no hit";
  v = Vertices({{0.5f, 0.09f, 7}});
  EXPECT_EQ(Hit({-1, 0, 7}, {1, 0, 7}, 1, v), std::make_pair(1u, std::vector<float>{0.5f, 0.09f, 7}))
      << "the hit point is the vertex, not the foot";

  // A segment: its squared distance, compared with the same contact distance.
  v = Vertices({{0, 0.3f, 5}, {0, 0.3f, -5}});
  // The reported point is the first vertex, although the segments are closest at (0, 0.3, 0). Two
  // vertices are also reached from further away than one: up to the root of 0.1, about 0.316.
  EXPECT_EQ(Hit({-1, 0, 0}, {1, 0, 0}, 2, v), std::make_pair(1u, std::vector<float>{0, 0.3f, 5})) << "0.09 < 0.1";
  v = Vertices({{0, 0.32f, 5}, {0, 0.32f, -5}});
  EXPECT_EQ(Hit({-1, 0, 0}, {1, 0, 0}, 2, v).first, 0u) << "0.1024";
}

TEST_F(MathSegmentContactTest, ConvexPolygon) {
  // The same unit square in both windings: its normal points up in one and down in the other.
  const Vec3* ccw = Vertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  const Vec3* cw = Vertices({{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}});
  // The crossings fall at fractions such as 1/2 of the segment, which floats hold exactly, so hit
  // points can be compared without a tolerance.
  const struct {
    Vec3f a, b;
    uint32_t hit;
    Vec3f point;
    const char* name;
  } cases[] = {
      {{0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, 1, {0.5f, 0.5f, 0}, "straight through"},
      {{0.25f, 0.5f, 1}, {0.25f, 0.5f, 0}, 1, {0.25f, 0.5f, 0}, "ending on the plane inside: its end"},
      {{0.25f, 0.5f, 0}, {0.25f, 0.5f, 3}, 1, {0.25f, 0.5f, 0}, "starting on the plane inside"},
      {{1, 0.5f, 2}, {1, 0.5f, -2}, 1, {1, 0.5f, 0}, "through an edge"},
      {{0, 0, 1}, {0, 0, -1}, 1, {0, 0, 0}, "through a corner"},
      {{2, 2, 1}, {2, 2, -1}, 0, {}, "through the plane outside"},
      {{0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.1f}, 0, {}, "above, not reaching it"},
      {{0.5f, 0.5f, -1}, {0.5f, 0.5f, -3}, 0, {}, "below"},
      {{-1, 0.5f, 0}, {2, 0.5f, 0}, 1, {0, 0.5f, 0}, "in the plane, across: where it enters"},
      {{0.5f, 0.5f, 0}, {3, 0.5f, 0}, 1, {0.5f, 0.5f, 0}, "in the plane, from inside: its start"},
      {{-1, 2, 0}, {2, 2, 0}, 0, {}, "in the plane, passing by"},
  };
  for (const Vec3* polygon : {ccw, cw}) {
    for (const auto& c : cases) {
      const auto r = Hit(c.a, c.b, 4, polygon);
      EXPECT_EQ(r.first, c.hit) << c.name;
      const std::vector<float> want = c.hit ? std::vector<float>{c.point.x, c.point.y, c.point.z}
                                            : std::vector<float>{99, 99, 99};
      EXPECT_EQ(r.second, want) << c.name;
    }
  }
  EXPECT_EQ(SegmentHitsPolygon(Point(0.5f, 0.5f, 1), Point(0.5f, 0.5f, -1), 4, ccw, nullptr), 1u)
      << "no hit pointer: still a hit";

  // A tilted triangle, hit in its interior at the point of the plane crossing.
  const Vec3* tri = Vertices({{0, 0, 0}, {2, 0, 2}, {0, 2, 2}});
  // The triangle's plane is z = x + y, so the line at (0.5, 0.5) meets it at z = 1. At (3, 3) the
  // plane is at z = 6, above the segment's start at 5.
  const auto r = Hit({0.5f, 0.5f, 5}, {0.5f, 0.5f, -5}, 3, tri);
  EXPECT_EQ(r.first, 1u);
  EXPECT_NEAR(r.second[2], 1.0, 1e-6);
  EXPECT_EQ(Hit({3, 3, 5}, {3, 3, -5}, 3, tri).first, 0u);

  // Vertices all on one line span no plane.
  const Vec3* line = Vertices({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  // The segment passes right through the vertex (1, 0, 0), and still this is no hit.
  EXPECT_EQ(Hit({1, 0, 1}, {1, 0, -1}, 4, line), std::make_pair(0u, std::vector<float>{99, 99, 99}));
}

TEST_F(MathSegmentContactTest, ConvexPolygonFromAnyFirstVertex) {
  // A square with a vertex on its bottom edge and one repeated: listed from every vertex, and in
  // both windings, the first three vertices are sometimes collinear or repeat.
  const std::vector<Vec3f> square = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {2, 2, 0}, {0, 2, 0}};
  // Misses carry the 99s in the table, so hits and misses share one comparison. The last row
  // passes just outside the edge that has the extra vertex.
  const struct {
    Vec3f a, b;
    uint32_t hit;
    Vec3f point;
  } cases[] = {
      {{1, 1, 1}, {1, 1, -1}, 1, {1, 1, 0}},
      {{1.5f, 0.5f, -2}, {1.5f, 0.5f, 2}, 1, {1.5f, 0.5f, 0}},
      {{3, 1, 1}, {3, 1, -1}, 0, {99, 99, 99}},
      {{1, -0.5f, 1}, {1, -0.5f, -1}, 0, {99, 99, 99}},
  };
  for (int reversed = 0; reversed < 2; ++reversed) {
    for (size_t first = 0; first < square.size(); ++first) {
      Vec3* v = NewArray<Vec3>(uint32_t(square.size()));
      for (size_t i = 0; i < square.size(); ++i) {
        // The list wraps round from the chosen vertex. From index 0 it begins with three collinear
        // points, from index 2 with (2, 0), (2, 2), (2, 2); a normal taken from those three alone
        // would be zero.
        const size_t k = (first + i) % square.size();
        Store(v[i], square[reversed ? square.size() - 1 - k : k]);
      }
      for (const auto& c : cases) {
        EXPECT_EQ(Hit(c.a, c.b, uint16_t(square.size()), v),
                  std::make_pair(c.hit, std::vector<float>{c.point.x, c.point.y, c.point.z}))
            << "from vertex " << first << (reversed ? ", clockwise" : "") << ", segment at " << c.a.x << ", " << c.a.y;
      }
    }
  }
}

}  // namespace
}  // namespace tarn::math
