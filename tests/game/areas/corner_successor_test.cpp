// Corner turns at merged-outline corners: the exit clamp onto the own polygon's edge (where it
// applies, its strict bounds, the pin alone), and the two orientations of the successor, which on an
// outline that is its own merge are the plain turns.
#include <gtest/gtest.h>

#include "game/areas/corner_successor.h"
#include "game/areas/corner_turn.h"
#include "tests/game/areas/corner_support.h"

namespace tarn::areas {
namespace {

using math::Vec3f;

class CornerSuccessorTest : public test::CornerTest {};

TEST_F(CornerSuccessorTest, ClampMovesTheExitOntoTheOwnEdgeAtTheTangentOnlyInsideTheEdge) {
  // The turn at (4, 4) for radius 1: offset 3 = (-1, 0), offset 2 = (-√½, -√½), sample 3 = (3, 4).
  const Vec3f cv{4, 4, 0};
  struct Case {
    const char* name;
    Vec3f e, d;
    float sign, radius;
    bool moved, pinned;
  } cases[] = {
      {"own edge across offset 3", {-2, 2, 0}, {0, 3, 0}, 1, 1, true, true},
      {"the same turned the other way", {-2, -2, 0}, {0, -3, 0}, -1, 1, true, true},
      {"tangent exactly at the edge's end", {-1, 1, 0}, {0, 3, 0}, 1, 1, false, false},
      {"no radius: fraction at the threshold", {-2, 2, 0}, {0, 3, 0}, 1, 0, false, false},
      {"edge beyond the tangent", {-1, 1, 0}, {0, 3, 0}, 1, 2, false, false},
      {"own edge along offset 3, across offset 2", {-2, 0, 0}, {0, 3, 0}, 1, 1, false, true},
      {"own edge turning inward", {1, -2, 0}, {0, 3, 0}, 1, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRadius(1.0f);
    const uint32_t from = Plain({8, 3, 0});
    const uint32_t turn = NewZeroed(sizeof(RouteNode));
    ASSERT_EQ(BuildAt(turn, 4, from), 1u);
    Point(turn).exit_index = 0xFF;
    const PathPoint before = Point(turn);
    SetRadius(c.radius);
    CornerTurnClampExit(turn, cv, c.d, c.e, c.sign, search_, from);
    const PathPoint& p = Point(turn);
    EXPECT_EQ(p.pinned, c.pinned ? 1 : 0);
    if (!c.moved) {
      EXPECT_TRUE(memcmp(&p.samples.at[3], &before.samples.at[3], 12) == 0);
      EXPECT_EQ(p.exit_index, 0xFFu) << "not linked again";
      continue;
    }
    // Back from the push, sample 3 lies on the own edge and on the tangent at offset 3.
    const float push = kCornerExitPush / test::Length2(c.d);
    const Vec3f s = math::Sub(math::Load(p.samples.at[3]), {cv.x + c.d.x * push, cv.y + c.d.y * push, 0});
    EXPECT_NEAR(test::Cross2(s, c.e), 0.0f, 1e-5f);
    EXPECT_NEAR(test::Dot2(s, math::Load(p.offsets[3])), c.radius * c.radius, 1e-5f);
    EXPECT_LE(p.exit_index, 3u) << "linked to its predecessor again";
    EXPECT_TRUE(memcmp(&p.offsets[3], &before.offsets[3], 12) == 0) << "the offset stays";
  }
}

// With the room as its own merged outline the own polygon continues as the merged one does: no
// clamp, and each orientation is the plain turn.
TEST_F(CornerSuccessorTest, OnItsOwnOutlineTheSuccessorsAreThePlainTurns) {
  SetRadius(0.5f);
  for (uint32_t v = test::kPillarFirst; v < test::kPillarFirst + test::kPillarCorners; ++v) {
    SCOPED_TRACE(v);
    const uint32_t prev = PillarPrev(v), next = PillarNext(v);
    const uint32_t from = Plain({9, 1, 0});
    const uint32_t want = NewZeroed(sizeof(RouteNode)), got = NewZeroed(sizeof(RouteNode));

    const math::SilhouetteRecord by_next{v, next, prev, next};
    ASSERT_EQ(PathCornerBuild(want, room_, v, RayPtr(room_, v), VertexPtr(room_, prev), VertexPtr(room_, next),
                              search_, Plain({9, 1, 0})),
              1u);
    ASSERT_EQ(CornerSuccessorBySide(got, room_, v, &by_next, room_, search_, from), 1u);
    EXPECT_TRUE(test::SameBytes(Point(got), Point(want)));

    for (const uint32_t side : {prev, 0xFFFFu}) {  // the previous neighbour, or neither
      const math::SilhouetteRecord other{v, side, prev, next};
      ASSERT_EQ(PathCornerBuild(want, room_, v, RayPtr(room_, v), VertexPtr(room_, next), VertexPtr(room_, prev),
                                search_, Plain({9, 1, 0})),
                1u);
      ASSERT_EQ(CornerSuccessorBySide(got, room_, v, &other, room_, search_, Plain({9, 1, 0})), 1u);
      EXPECT_TRUE(test::SameBytes(Point(got), Point(want))) << "side " << side;
    }

    for (const math::Vec3 reference : {math::Vec3{9, 1, 0}, math::Vec3{1, 9, 0}}) {
      const math::CorridorCornerResult rec{v, 1, prev, next};
      ASSERT_EQ(CornerTurnBuildOriented(want, room_, v, RayPtr(room_, v), VertexPtr(room_, prev),
                                        VertexPtr(room_, next), &reference, search_, Plain({9, 1, 0}), nullptr),
                1u);
      ASSERT_EQ(CornerSuccessorOriented(got, room_, v, &rec, room_, &reference, search_, Plain({9, 1, 0})), 1u);
      EXPECT_TRUE(test::SameBytes(Point(got), Point(want)));
      EXPECT_EQ(Point(got).pinned, 0);
    }
  }
}

TEST_F(CornerSuccessorTest, RecordsNamingVerticesPastEitherOutlineBuildNothing) {
  SetRadius(0.5f);
  const math::Vec3 reference{9, 1, 0};
  const math::CorridorCornerResult past_merged{4, 1, 7, 8};
  const math::SilhouetteRecord past_own{4, 5, 7, 5};
  EXPECT_EQ(CornerSuccessorOriented(NewZeroed(sizeof(RouteNode)), room_, 4, &past_merged, room_, &reference, search_,
                                    Plain(reference)),
            0u);
  EXPECT_EQ(CornerSuccessorBySide(NewZeroed(sizeof(RouteNode)), room_, 9, &past_own, room_, search_, Plain(reference)),
            0u);
}

}  // namespace
}  // namespace tarn::areas
