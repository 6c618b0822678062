// Corner turns: the samples of a turn lie at the radius around the vertex on the walkable side, with
// sample 1 on the tangent at sample 0; turns that leave no room or have a degenerate edge are not
// built; reversal and orientation; the entry and exit indices that follow the neighbours; and the
// clip of a chord that leaves the area.
#include <gtest/gtest.h>

#include <cmath>

#include "game/areas/corner_turn.h"
#include "game/areas/table_record.h"
#include "tests/game/areas/corner_support.h"

namespace tarn::areas {
namespace {

using math::Vec3f;
using test::Cross2;
using test::Dot2;
using test::Length2;
using math::Sub;

class CornerTurnTest : public test::CornerTest {};

TEST_F(CornerTurnTest, TurnsAroundEveryPillarCornerStayOnTheWalkableSideAtTheRadius) {
  for (const float radius : {0.0f, 0.5f, 1.0f}) {
    SetRadius(radius);
    // A search radius of 0 does not mean a turn of no size: the build then uses
    // kCornerDefaultRadius, so that is the length to expect.
    const float c = radius == 0.0f ? kCornerDefaultRadius : radius;
    for (uint32_t v = test::kPillarFirst; v < test::kPillarFirst + test::kPillarCorners; ++v) {
      SCOPED_TRACE(testing::Message() << "radius " << radius << " vertex " << v);
      const uint32_t turn = NewZeroed(sizeof(RouteNode));
      const uint32_t from = Plain({9, 9, 0});
      ASSERT_EQ(BuildAt(turn, v, from), 1u);
      const PathPoint& p = Point(turn);
      EXPECT_EQ(p.kind, kPathCorner);
      EXPECT_EQ(p.area, room_);
      EXPECT_EQ(p.vertex, v);
      EXPECT_EQ(p.pinned, 0);
      const Vec3f at = Vertex(room_, v);
      for (uint32_t k = 0; k < kPathCornerSamples; ++k) {
        const Vec3f s = math::Load(p.samples.at[k]);
        const Vec3f o = math::Load(p.offsets[k]);
        EXPECT_FLOAT_EQ(s.x, at.x + o.x) << k;
        EXPECT_FLOAT_EQ(s.y, at.y + o.y) << k;
        EXPECT_EQ(s.z, at.z) << k;
        EXPECT_EQ(o.z, 0.0f) << k;
        // Samples 0, 2 and 3 lie on the circle. Sample 1 is where the tangent at sample 0 meets a
        // bisector, so it lies outside: for radius 1 at (4, 4) its offset is (-0.414, -1), of
        // length 1.08.
        if (k != 1) {
          EXPECT_NEAR(Length2(o), c, 1e-5f) << k;
        }
        EXPECT_EQ(TableRecordContainsPoint(room_, &p.samples.at[k]), 1u) << "sample " << k << " is walkable";
      }
      // Two conditions together fix offset 1: its dot product with offset 0 equals c², and it is
      // parallel to the sum of offsets 0 and 2. Either one alone would leave a whole line of
      // points.
      const Vec3f o0 = math::Load(p.offsets[0]), o1 = math::Load(p.offsets[1]), o2 = math::Load(p.offsets[2]);
      EXPECT_NEAR(Dot2(o1, o0), c * c, 1e-5f) << "sample 1 lies on the tangent at sample 0";
      EXPECT_NEAR(Cross2(o1, {o0.x + o2.x, o0.y + o2.y, 0}), 0.0f, 1e-5f) << "on the bisector of offsets 0 and 2";
      // The two edge pushes are perpendicular to the corner's edges.
      EXPECT_NEAR(Dot2(o0, Sub(at, Vertex(room_, PillarPrev(v)))), 0.0f, 1e-5f);
      EXPECT_NEAR(Dot2(math::Load(p.offsets[3]), Sub(Vertex(room_, PillarNext(v)), at)), 0.0f, 1e-5f);
    }
  }
}

TEST_F(CornerTurnTest, SamplesAtTheFirstPillarCornerForRadiusOne) {
  SetRadius(1.0f);
  const uint32_t turn = NewZeroed(sizeof(RouteNode));
  ASSERT_EQ(BuildAt(turn, 4, Plain({8, 3, 0})), 1u);  // west along the pillar's south side
  const PathPoint& p = Point(turn);
  const float h = std::sqrt(0.5f);
  // The edge arriving from vertex 7 at (6, 4) runs along y = 4, so offset 0 is (0, -1); the edge
  // leaving to vertex 5 at (4, 6) runs along x = 4, so offset 3 is (-1, 0). Sample 2 lies on the
  // diagonal between them.
  const Vec3f expected[] = {{4, 3, 0}, {4 - (std::sqrt(2.0f) - 1), 3, 0}, {4 - h, 4 - h, 0}, {3, 4, 0}};
  for (uint32_t k = 0; k < kPathCornerSamples; ++k) {
    EXPECT_NEAR(float(p.samples.at[k].x), expected[k].x, 1e-5f) << k;
    EXPECT_NEAR(float(p.samples.at[k].y), expected[k].y, 1e-5f) << k;
  }
  // Arriving from the east: the mover enters at sample 0 and is led on to sample 2.
  EXPECT_EQ(p.entry_index, 0u);
  EXPECT_EQ(p.exit_index, 2u);
}

TEST_F(CornerTurnTest, NoTurnIsBuiltWithoutRoomOrWithAnEdgeOfNoLength) {
  SetRadius(1.0f);
  const math::Vec3 short_ray{-0.5f, -0.5f, 0}, no_ray{0, 0, 0};
  const math::Vec3* at = VertexPtr(room_, 4);
  const math::Vec3 above{4, 4, 3};  // the vertex's place at another height: no planar length
  struct Case {
    const char* name;
    uint32_t vertex;
    const math::Vec3* ray;
    const math::Vec3* previous;
    const math::Vec3* next;
  } cases[] = {
      {"ray shorter than the radius", 4, &short_ray, VertexPtr(room_, 7), VertexPtr(room_, 5)},
      {"ray that met nothing", 4, &no_ray, VertexPtr(room_, 7), VertexPtr(room_, 5)},
      {"previous corner at the vertex", 4, RayPtr(room_, 4), at, VertexPtr(room_, 5)},
      {"next corner at the vertex", 4, RayPtr(room_, 4), VertexPtr(room_, 7), &above},
      {"vertex past the outline", 8, RayPtr(room_, 4), VertexPtr(room_, 7), VertexPtr(room_, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t turn = NewZeroed(sizeof(RouteNode));
    // The fill makes a write visible whatever is written: on a zeroed node, a refused build that
    // stored a few zeros first would go unnoticed. A refusal has to leave the node's old point
    // whole.
    orvix::console::GuestMemset(turn, 0xA5, sizeof(PathPoint));
    const PathPoint before = Point(turn);
    EXPECT_EQ(PathCornerBuild(turn, room_, c.vertex, c.ray, c.previous, c.next, search_, Plain({9, 9, 0})), 0u);
    EXPECT_TRUE(test::SameBytes(Point(turn), before)) << "the turn is not written";
  }
}

TEST_F(CornerTurnTest, ReversalSwapsTheEndsAndRecomputesSampleOne) {
  for (const float radius : {0.0f, 1.0f}) {
    SCOPED_TRACE(radius);
    SetRadius(radius);
    const float c = radius == 0.0f ? kCornerDefaultRadius : radius;
    const uint32_t turn = NewZeroed(sizeof(RouteNode));
    ASSERT_EQ(BuildAt(turn, 4, Plain({8, 3, 0})), 1u);
    const PathPoint built = Point(turn);
    CornerTurnReverse(turn, search_);
    const PathPoint& p = Point(turn);
    EXPECT_TRUE(memcmp(&p.samples.at[0], &built.samples.at[3], 12) == 0);
    EXPECT_TRUE(memcmp(&p.samples.at[3], &built.samples.at[0], 12) == 0);
    EXPECT_TRUE(memcmp(&p.offsets[0], &built.offsets[3], 12) == 0);
    EXPECT_TRUE(memcmp(&p.offsets[3], &built.offsets[0], 12) == 0);
    EXPECT_TRUE(memcmp(&p.samples.at[2], &built.samples.at[2], 12) == 0);
    // Reversal leaves the indices as numbers, so they now stand for other places: for radius 1,
    // entry 0 meant (4, 3) before and means (3, 4) afterwards. PathCornerRefine is what fits them
    // to the neighbours.
    EXPECT_EQ(p.entry_index, built.entry_index);
    EXPECT_EQ(p.exit_index, built.exit_index);
    // Sample 1 now lies on the tangent at the new sample 0, with the default radius when none.
    const Vec3f o0 = math::Load(p.offsets[0]), o1 = math::Load(p.offsets[1]);
    EXPECT_NEAR(Dot2(o1, o0), c * c, 1e-5f);
    EXPECT_NEAR(float(p.samples.at[1].x), 4.0f + o1.x, 1e-6f);
    CornerTurnReverse(turn, search_);
    EXPECT_TRUE(test::SameBytes(Point(turn), built)) << "twice gives the turn as built";
  }
}

TEST_F(CornerTurnTest, OrientationPutsSampleZeroAtTheEndNearerTheReference) {
  SetRadius(1.0f);
  // Samples 0 and 3 of the turn at (4, 4) are (4, 3) and (3, 4).
  struct Case {
    const char* name;
    math::Vec3 reference;
    uint8_t flag;
  } cases[] = {
      {"nearer sample 0", {8, 3, 0}, 1},
      {"nearer sample 3", {3, 8, 0}, 0},
      {"as far from both", {1, 1, 0}, 1},
  };
  // The squared distances to (4, 3) and (3, 4) explain the cases: (8, 3) gives 16 and 26, (3, 8)
  // gives 26 and 16, and (1, 1) gives 13 for both. A tie leaves the turn as built, with flag 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t turn = NewZeroed(sizeof(RouteNode));
    const uint32_t from = Plain(c.reference);
    uint8_t flag = 7;
    ASSERT_EQ(CornerTurnBuildOriented(turn, room_, 4, RayPtr(room_, 4), VertexPtr(room_, 7), VertexPtr(room_, 5),
                                      &c.reference, search_, from, &flag),
              1u);
    EXPECT_EQ(flag, c.flag);
    const Vec3f s0 = math::Load(Point(turn).samples.at[0]);
    EXPECT_EQ(s0.x, c.flag ? 4.0f : 3.0f);
    // Without a flag the turn is oriented the same way.
    const uint32_t other = NewZeroed(sizeof(RouteNode));
    ASSERT_EQ(CornerTurnBuildOriented(other, room_, 4, RayPtr(room_, 4), VertexPtr(room_, 7), VertexPtr(room_, 5),
                                      &c.reference, search_, from, nullptr),
              1u);
    EXPECT_TRUE(test::SameBytes(Point(other), Point(turn)));
  }
  const math::Vec3 reference{8, 3, 0}, short_ray{-0.1f, -0.1f, 0};
  uint8_t flag = 7;
  EXPECT_EQ(CornerTurnBuildOriented(NewZeroed(sizeof(RouteNode)), room_, 4, &short_ray, VertexPtr(room_, 7),
                                    VertexPtr(room_, 5), &reference, search_, Plain(reference), &flag),
            0u);
  EXPECT_EQ(flag, 7) << "not written when nothing was built";
}

TEST_F(CornerTurnTest, BuildingFromAnEdgeRecordTakesItsNeighboursAndRefusesIndicesPastTheOutline) {
  SetRadius(1.0f);
  // The reference lies nearer sample 3, so the turn has to be reversed. With one nearer sample 0,
  // the comparison below would also pass if the build from a record ignored the reference.
  const math::Vec3 reference{3, 8, 0};
  const uint32_t from = Plain(reference);
  const uint32_t a = NewZeroed(sizeof(RouteNode)), b = NewZeroed(sizeof(RouteNode));
  const math::CorridorCornerResult edge{4, 1, 7, 5};
  ASSERT_EQ(PathCornerBuildFromEdge(a, room_, &edge, &reference, search_, from), 1u);
  ASSERT_EQ(CornerTurnBuildOriented(b, room_, 4, RayPtr(room_, 4), VertexPtr(room_, 7), VertexPtr(room_, 5),
                                    &reference, search_, from, nullptr),
            1u);
  EXPECT_TRUE(test::SameBytes(Point(a), Point(b)));
  for (const math::CorridorCornerResult bad :
       {math::CorridorCornerResult{8, 1, 7, 5}, math::CorridorCornerResult{4, 1, 70, 5},
        math::CorridorCornerResult{4, 1, 7, 0xFFFF}}) {
    EXPECT_EQ(PathCornerBuildFromEdge(NewZeroed(sizeof(RouteNode)), room_, &bad, &reference, search_, from), 0u);
  }
}

TEST_F(CornerTurnTest, RefiningFollowsWhichOfTheTwoPointsAreCorners) {
  SetRadius(1.0f);
  // Two plain points: nothing changes.
  const uint32_t p = Plain({1, 1, 0}), q = Plain({2, 2, 0});
  Point(p).entry_index = 9;
  Point(q).exit_index = 9;
  // The later point comes first and its predecessor second. The call can change both: the entry
  // and exit of the later one, and the exit of the predecessor.
  PathCornerRefine(q, p);
  EXPECT_EQ(Point(p).entry_index, 9u);
  EXPECT_EQ(Point(q).exit_index, 9u);

  // A pinned corner after a plain point leaves at sample 3 whatever its entry.
  const uint32_t turn = NewZeroed(sizeof(RouteNode));
  ASSERT_EQ(BuildAt(turn, 4, Plain({8, 3, 0})), 1u);
  Point(turn).pinned = 1;
  PathCornerRefine(turn, Plain({8, 3, 0}));
  EXPECT_EQ(Point(turn).entry_index, 0u);
  EXPECT_EQ(Point(turn).exit_index, 3u);

  // Arriving from the north-west, beyond sample 3: the corner is entered at its last sample.
  Point(turn).pinned = 0;
  PathCornerRefine(turn, Plain({1, 8, 0}));
  // The way from sample 3 at (3, 4) to (1, 8) is (-2, 4), and its dot product with offset 3, (-1,
  // 0), is 2. With entry 3 no later sample is left, so the exit is 3 as well.
  EXPECT_EQ(Point(turn).entry_index, 3u);
  EXPECT_EQ(Point(turn).exit_index, 3u);

  // A plain point after the corner moves the corner's exit on to the first sample it lies ahead of.
  PathCornerRefine(turn, Plain({8, 3, 0}));
  ASSERT_EQ(Point(turn).entry_index, 0u);
  // Ahead means a positive dot product of the offset with the way from the sample to the point.
  // For (3, 8) samples 0 to 2 give -5, -4.76 and -3.12, so the exit runs on to sample 3, the last
  // there is.
  const uint32_t north = Plain({3, 8, 0});
  PathCornerRefine(north, turn);
  EXPECT_EQ(Point(turn).exit_index, 3u) << "north of the pillar lies ahead of sample 3 only";
  // Sample 0 gives (-2, -1) · (0, -1) = 1, so the search stops at once. The exit goes back from 3
  // to 0, which shows that the search does not begin at the old exit.
  const uint32_t south_west = Plain({2, 2, 0});
  PathCornerRefine(south_west, turn);
  EXPECT_EQ(Point(turn).exit_index, 0u) << "below the tangent at sample 0 lies ahead of it";
  // Sample 0 gives -0.5 and sample 1 gives 1.07 - 0.5 = 0.57, the first positive value.
  const uint32_t west = Plain({1, 3.5f, 0});
  PathCornerRefine(west, turn);
  EXPECT_EQ(Point(turn).exit_index, 1u) << "just above it, ahead of sample 1 only";
}

// Around the pillar from corner to corner: each turn leaves at the first sample that the next one's
// entry lies ahead of.
TEST_F(CornerTurnTest, ConsecutiveCornersMeetWhereEachLiesAheadOfTheOther) {
  SetRadius(0.5f);
  // position is the address of a Vec3, as PathPointEntryPosition returns it. The comparison is
  // strict, so a point exactly on the tangent does not count as ahead.
  const auto ahead = [&](uint32_t position, uint32_t corner, uint32_t j) {
    const PathPoint& k = Point(corner);
    const Vec3f d = Sub(math::Load(At<math::Vec3>(position)), math::Load(k.samples.at[j]));
    return Dot2(d, math::Load(k.offsets[j])) > 0.0f;
  };
  uint32_t previous = Plain({8, 3.5f, 0});
  for (uint32_t step = 0; step < 2 * test::kPillarCorners; ++step) {
    const uint32_t v = test::kPillarFirst + step % test::kPillarCorners;
    SCOPED_TRACE(v);
    const uint32_t turn = NewZeroed(sizeof(RouteNode));
    ASSERT_EQ(BuildAt(turn, v, previous), 1u);
    // The previous corner is checked only after its follower is built, because its exit depends on
    // where the follower is entered. The first turn follows a plain point and has no such pair.
    if (Point(previous).kind == kPathCorner) {
      const PathPoint& a = Point(previous);
      const PathPoint& b = Point(turn);
      // Exit 3 is also where the search ends when no earlier sample fits, so it promises nothing
      // about the follower's position.
      if (a.exit_index < 3) {
        EXPECT_TRUE(ahead(PathPointEntryPosition(turn), previous, a.exit_index));
      }
      for (uint32_t j = a.entry_index; j < a.exit_index; ++j) {
        EXPECT_FALSE(ahead(PathPointEntryPosition(turn), previous, j)) << "sample " << j;
      }
      EXPECT_LE(b.entry_index, 2u) << "the next corner is entered before its last sample";
    }
    previous = turn;
  }
}

TEST_F(CornerTurnTest, ClippingCutsAChordThatLeavesTheAreaAtTheWall) {
  struct Case {
    const char* name;
    math::Vec3 entry, exit;
    Vec3f want_entry, want_exit;
  } cases[] = {
      {"inside", {1, 5, 0}, {2, 6, 0}, {1, 5, 0}, {2, 6, 0}},
      {"entering from outside", {-1, 5, 0}, {1, 5, 2}, {0, 5, 1}, {1, 5, 2}},
      {"leaving to the outside", {1, 5, 0}, {-1, 5, 2}, {1, 5, 0}, {0, 5, 1}},
      {"into the pillar", {3, 5, 0}, {5, 5, 0}, {3, 5, 0}, {4, 5, 0}},
      // A turn around a door's corner enters on the wall's line where the door opens it.
      {"from the wall inward", {0, 5, 0}, {1, 6, 0}, {0, 5, 0}, {1, 6, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t turn = NewZeroed(sizeof(RouteNode));
    PathPoint& p = Point(turn);
    p.kind = kPathCorner;
    p.area = room_;
    // Entry and exit are samples 1 and 2 rather than the two ends, so a clip that took samples 0
    // and 3 instead of following the indices would miss the chord.
    p.entry_index = 1;
    p.exit_index = 2;
    p.samples.at[1] = c.entry;
    p.samples.at[2] = c.exit;
    // A cut moves one end to the crossing and interpolates its height: from (-1, 5, 0) to (1, 5,
    // 2) the wall x = 0 is met halfway, at height 1. The pillar's edge x = 4 cuts the chord from x
    // = 3 to x = 5 halfway too, and there the exit moves.
    PathCornerClip(turn, room_);
    const Vec3f e = math::Load(p.samples.at[1]), x = math::Load(p.samples.at[2]);
    EXPECT_NEAR(e.x, c.want_entry.x, 1e-6f);
    EXPECT_NEAR(e.y, c.want_entry.y, 1e-6f);
    EXPECT_NEAR(e.z, c.want_entry.z, 1e-6f);
    EXPECT_NEAR(x.x, c.want_exit.x, 1e-6f);
    EXPECT_NEAR(x.y, c.want_exit.y, 1e-6f);
    EXPECT_NEAR(x.z, c.want_exit.z, 1e-6f);
  }
  // Other kinds are left alone.
  const uint32_t plain = Plain({-1, 5, 0});
  // This is the chord of the case that enters from outside, so it would be cut at x = 0 if the
  // kind were not looked at. The entry index is 0 from the zeroed node.
  Point(plain).samples.at[1] = {1, 5, 0};
  Point(plain).exit_index = 1;
  const PathPoint before = Point(plain);
  PathCornerClip(plain, room_);
  EXPECT_TRUE(test::SameBytes(Point(plain), before));
}

}  // namespace
}  // namespace tarn::areas
