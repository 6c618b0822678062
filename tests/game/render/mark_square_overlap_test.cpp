/*
 * Checks the flat geometry that decides whether a triangle touches the mark's square, using tables
 * of hand-made cases. The triangle test runs against the square's low and high bounds, and the
 * point-in-triangle and segment-crossing tests are called directly, returning 1 or 0. The cases
 * share no state, and a failure prints the name of its row.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/render/marks/mark_square_overlap.h"

namespace tarn::render {
namespace {

TEST(MarkSquareOverlap, TrianglesAgainstTheUnitSquare) {
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    MarkUv a, b, c;
    bool overlaps;
  } cases[] = {
      {"a corner inside", {0.5f, 0.5f}, {3, 0.5f}, {3, 3}, true},
      {"a corner exactly on the right edge", {1, 0.5f}, {2, 0.5f}, {2, 1}, true},
      {"a corner exactly on the square's corner", {-1, -1}, {0, 0}, {-1, 0}, true},
      {"a NaN corner counts as inside", {nan, nan}, {5, 5}, {6, 6}, true},
      {"the triangle holds the whole square", {-1, -1}, {5, -1}, {-0.5f, 5}, true},
      {"a thin sliver crosses the square", {-1, 0.4f}, {2, 0.5f}, {-1, 0.6f}, true},
      {"the square's corner (1, 0) only inside", {0.4f, -0.5f}, {1.5f, 0.6f}, {2, -1}, true},
      {"beside the square", {1.5f, 0}, {2, 0}, {2, 1}, false},
      {"near a corner, outside its diagonal", {1.2f, 0.9f}, {0.9f, 1.2f}, {1.5f, 1.5f}, false},
      {"below, with its box overlapping the square's", {-1, -0.2f}, {2, -0.1f}, {0.5f, -2}, false},
  };
  // The sliver has no corner in the square and holds none of the square's corners, so only
  // crossing edges can find it. The NaN row's other corners lie far outside, so its result rests
  // on the NaN corner.
  for (const Case& c : cases) {
    EXPECT_EQ(TriangleOverlapsSquare(c.a, c.b, c.c, kMarkSquareLow, kMarkSquareHigh), c.overlaps) << c.name;
  }
}

// The first two rows give one triangle in both windings, and the answer must not change.
TEST(MarkSquareOverlap, PointInTriangleByCrossings) {
  struct Case {
    const char* name;
    float p[2], a[2], b[2], c[2];
    uint32_t inside;
  } cases[] = {
      {"inside", {1, 0.5f}, {0, 0}, {1, 2}, {2, 0}, 1},
      {"inside, other winding", {1, 0.5f}, {2, 0}, {1, 2}, {0, 0}, 1},
      {"to the right of every corner", {3, 0.5f}, {0, 0}, {1, 2}, {2, 0}, 0},
      {"below every corner", {1, -1}, {0, 0}, {1, 2}, {2, 0}, 0},
      {"beside a slanted edge", {0.1f, 1.5f}, {0, 0}, {1, 2}, {2, 0}, 0},
      // The vertical edge a-b is passed over, so only one crossing is found, although p lies inside.
      {"a vertical edge gives one crossing", {0.5f, 0.4f}, {0, 0}, {0, 1}, {1, 0.5f}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PointInTriangle2D(c.p[0], c.p[1], c.a[0], c.a[1], c.b[0], c.b[1], c.c[0], c.c[1]), c.inside)
        << c.name;
  }
}

// Touching counts as crossing. The parallel pair has overlapping boxes, so a box check alone
// cannot reject it. The last two rows swap A and B, because each segment's ends must be tested
// against the other's line.
TEST(MarkSquareOverlap, SegmentCrossings) {
  struct Case {
    const char* name;
    float a0[2], a1[2], b0[2], b1[2];
    uint32_t crosses;
  } cases[] = {
      {"an X", {0, 0}, {2, 2}, {0, 2}, {2, 0}, 1},
      {"a shared end point", {0, 0}, {1, 1}, {1, 1}, {2, 0}, 1},
      {"collinear and overlapping", {0, 0}, {2, 0}, {1, 0}, {3, 0}, 1},
      {"one end touching the other's middle", {0, 0}, {2, 0}, {1, 0}, {1, 2}, 1},
      {"boxes apart", {0, 0}, {1, 0}, {2, 0}, {3, 0}, 0},
      {"parallel, boxes overlapping", {0, 0}, {2, 2}, {0, 1}, {2, 3}, 0},
      {"both ends of B on one side of A", {0, 0}, {2, 2}, {1.5f, 0}, {3, 1}, 0},
      {"both ends of A on one side of B", {1.5f, 0}, {3, 1}, {0, 0}, {2, 2}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SegmentsIntersect2D(c.a0[0], c.a0[1], c.a1[0], c.a1[1], c.b0[0], c.b0[1], c.b1[0], c.b1[1]), c.crosses)
        << c.name;
  }
}

}  // namespace
}  // namespace tarn::render
