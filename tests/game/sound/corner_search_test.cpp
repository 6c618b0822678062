// The corner test of outline vertices against hand-computed cases, and its look-up by vertex id.
#include "game/sound/ambient/corner_search.h"

#include <gtest/gtest.h>

#include "game/sound/ambient/geometry_teardown.h"
#include "tests/game/sound/geometry_fixture.h"

namespace tarn::sound {
namespace {

class CornerSearchTest : public test::GeometryTest {};

TEST_F(CornerSearchTest, CornerTestFollowsTheSightLineAndTheOutlinesTurn) {
  // A closed square and an open chain; the chain's ends are corners from anywhere.
  const uint32_t g = Geometry({{true, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}}, {false, {{10, 0}, {12, 0}, {12, 2}}}});
  struct Case {
    uint32_t anchor, index;
    float px, py;
    uint32_t corner;
    const char* why;
  } cases[] = {
      {0, 0, -2, 2, 1, "both neighbours on one side of the sight line"},
      {0, 1, -2, 2, 0, "the sight line runs on into the square, which turns toward the point"},
      {0, 1, 6, -2, 1, "the neighbours on both sides, the outline turning away"},
      {0, 3, -2, 2, 1, "vertex 3 wraps to vertex 0 as its next"},
      {0, 0, 2, 2, 0, "seen from inside, the wrap of vertex 0 to vertex 3"},
      {1, 0, 11, -5, 1, "an open outline's first vertex"},
      {1, 2, 11, 1, 1, "an open outline's last vertex"},
      {1, 1, 11, 1, 0, "an open outline's middle vertex seen from inside its bend"},
      {1, 1, 14, -2, 1, "the same vertex seen from outside its bend"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoundCornerTest(Anchor(g, c.anchor), c.index, Point(c.px, c.py)), c.corner) << c.why;
  }
}

// Seen along a side from its other end a vertex is always a corner: its neighbour lies on the sight
// line, whatever the rounding of coordinates that floats do not hold exactly.
TEST_F(CornerSearchTest, AVertexIsACornerSeenAlongEitherOfItsSides) {
  const uint32_t g = Geometry(
      {{true, {{22, 0}, {18.9271f, 2.85317f}, {13.9549f, 2.93893f}, {14.7639f, -2.35114f}, {19.8541f, -5.70634f}}}});
  for (uint32_t i = 0; i < 5; ++i) {
    const uint32_t next = (i + 1) % 5;
    EXPECT_EQ(SoundCornerTest(Anchor(g, 0), next, Node(g, i)), 1u) << i << " sees " << next;
    EXPECT_EQ(SoundCornerTest(Anchor(g, 0), i, Node(g, next)), 1u) << next << " sees " << i;
  }
}

TEST_F(CornerSearchTest, AVertexFoundByItsIdAnswersItsCornerTestAndAMissingIdIsNotFound) {
  const uint32_t g = Geometry({{true, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}}, {false, {{10, 0}, {12, 0}, {12, 2}}}});
  const uint32_t p = Point(11, 1);
  EXPECT_EQ(SoundGeometryFindVertex(g, 5, p), 0u) << "node 5 is the chain's middle vertex";
  EXPECT_EQ(SoundGeometryFindVertex(g, 6, p), 1u);
  EXPECT_EQ(SoundGeometryFindVertex(g, 1, Point(-2, 2)), 0u);
  EXPECT_EQ(SoundGeometryFindVertex(g, 7, p), kSoundVertexNotFound);
  EXPECT_EQ(SoundGeometryFindVertex(g, -2, p), kSoundVertexNotFound) << "a fresh record's id is no vertex";
  const uint32_t empty = Geometry({}, 2);
  EXPECT_EQ(SoundGeometryFindVertex(empty, 0, p), kSoundVertexNotFound);
}

}  // namespace
}  // namespace tarn::sound
