// The agent area natives through the VM's native call over areas of the current world: the agent's
// own areas, the searches at and near a point with the agent's mask standing in for 0xFFFF, the
// remembered points and the exit normal, and hostile points and objects without an agent.
#include "game/natives/agent_area_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/areas/area_agent.h"
#include "game/natives/agent_group_natives.h"
#include "game/objects/game_object.h"
#include "tests/game/natives/area_native_fixture.h"

namespace tarn::natives {
namespace {

using areas::AreaAgent;
using objects::ObjectTypeBits;
using test::kAreaSquare4;
#define ADDR(name) TARN_GUEST_ADDRESS(name)

// Makes an object with the area-query bit the current one and keeps the address of its agent. The
// tests set the agent's fields and the object's position directly, build areas with NewArea and
// compare what the natives return with the area addresses.
class AgentAreaNativesTest : public test::AreaNativeTest {
 protected:
  void SetUp() override {
    AreaNativeTest::SetUp();
    agent_object_ = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kAreaQuery);
    SetCurrent(agent_object_);
    agent_ = CurrentAgent();
    ASSERT_NE(agent_, 0u);
  }
  AreaAgent& Agent() { return At<AreaAgent>(agent_); }
  // Moves the object, not the agent: a search for the agent's own area starts from this position.
  void Place(math::Vec3f p) { math::Store(At<math::Vec3>(Object(agent_object_).transform), p); }

  uint32_t agent_object_ = 0;
  uint32_t agent_ = 0;
};

// Flag 0 returns previous_area and a nonzero low byte returns current_area, both as stored: 0x5550
// is not an area made here, and the current one has mask 1 although the agent's is 4. With
// current_area at 0, the object's position and the agent's mask drive a search; at 2, 2 both areas
// contain the point but only the wide one has mask 4.
TEST_F(AgentAreaNativesTest, TheAgentsAreaIsItsOwnUntilItStandsInNoneThenTheWorldIsSearched) {
  const uint32_t wide = NewArea({.polygons = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, .mask = 4});
  const uint32_t other = NewArea({.polygons = {kAreaSquare4}, .mask = 1});
  Agent().parameter_half = 4;
  Agent().previous_area = 0x5550;
  Agent().current_area = other;
  EXPECT_EQ(Call(ADDR(NativeFindAgentArea), {0u}), 0x5550u) << "flag 0: the area left last";
  EXPECT_EQ(Call(ADDR(NativeFindAgentArea), {1u}), other) << "its area, without a search";

  Agent().current_area = 0;
  Place({2, 2, 0});
  EXPECT_EQ(Call(ADDR(NativeFindAgentArea), {1u}), wide) << "only areas of the agent's kinds";
  Place({20, 2, 0});
  EXPECT_EQ(Call(ADDR(NativeFindAgentArea), {0x101u}), 0u) << "searched again at the new position";
  EXPECT_EQ(uint32_t(Agent().current_area), 0u) << "the search stores nothing";
}

// The mask counts by its low 16 bits and the last argument by its low byte: nonzero takes the
// first match, zero the innermost. 0xFFFF is replaced by the agent's 0x0004, which matches outer
// (0x6) and inner (0x4), so the first is outer. 0x10002 becomes 0x0002 and matches just outer.
// 0x0008 and 0 share no bit with the three areas and find nothing.
TEST_F(AgentAreaNativesTest, AreasAtAPointFirstOrInnermostWithTheAgentsMaskFor0xFFFF) {
  const uint32_t outer = NewArea({.polygons = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, .mask = 0x6});
  const uint32_t inner = NewArea({.polygons = {{{2, 2}, {6, 2}, {6, 6}, {2, 6}}}, .mask = 0x4, .position = {3, 3}});
  const uint32_t elsewhere = NewArea({.polygons = {{{2, 2}, {6, 2}, {6, 6}, {2, 6}}}, .mask = 0x1});
  const uint32_t p = NewVec({3, 3, 0});
  Agent().parameter_half = 0x0004;
  struct Case {
    uint32_t mask, first, want;
  } cases[] = {
      {0xFFFF, 1, outer},    {0xFFFF, 0, inner},     {0x0001, 1, elsewhere}, {0x10002, 1, outer},
      {0x0008, 1, 0},        {0x0000, 1, 0},         {0x0004, 0x100, inner},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(ADDR(NativeFindAreaAt), {p, c.mask, c.first}), c.want) << std::hex << c.mask << " " << c.first;
  }
  EXPECT_EQ(Call(ADDR(NativeFindAreaAt), {NewVec({30, 3, 0}), 0xFFFFu, 1u}), 0u);
}

// The point 2, -1 is one unit below the square's lower edge and far from the second square. The
// result keeps x at 2, goes past the edge to -kAreaSnapOffset in y, and has its height of 20 cut
// to max_height, 5.
TEST_F(AgentAreaNativesTest, TheNearAreaIsTheOneWithTheNearestEdgeAndItsPointIsSetOffTheEdge) {
  const uint32_t near = NewArea({.polygons = {kAreaSquare4}, .max_height = 5.0f, .mask = 1});
  const uint32_t far = NewArea({.polygons = {{{10, 0}, {14, 0}, {14, 4}, {10, 4}}}, .mask = 1});
  const uint32_t p = NewVec({2, -1, 20});
  EXPECT_EQ(Call(ADDR(NativeFindNearArea), {p, 1u}), near);
  EXPECT_EQ(Call(ADDR(NativeFindNearArea), {p, 2u}), 0u) << "no area of the kind";
  const uint32_t out = NewVec({7, 7, 7});
  EXPECT_EQ(Call(ADDR(NativeFindNearAreaPoint), {out, p, 1u}), near);
  const math::Vec3f q = Vec(out);
  EXPECT_FLOAT_EQ(q.x, 2.0f);
  EXPECT_FLOAT_EQ(q.y, -kAreaSnapOffset) << "off the edge along the blended outward ray";
  EXPECT_EQ(q.z, 5.0f) << "the height held to the area's range";

  // The point 13, 5 is one unit above the far square's top edge at y = 4 and about nine from the
  // near square, so the answer changes.
  EXPECT_EQ(Call(ADDR(NativeFindNearAreaPoint), {NewVec({7, 7, 7}), NewVec({13, 5, 0}), 1u}), far);
  const uint32_t untouched = NewVec({7, 7, 7});
  EXPECT_EQ(Call(ADDR(NativeFindNearAreaPoint), {untouched, p, 2u}), 0u);
  EXPECT_EQ(Vec(untouched), (math::Vec3f{7, 7, 7})) << "nothing found: the output stays";
  EXPECT_EQ(Call(ADDR(NativeFindNearAreaPoint), {0u, p, 1u}), near) << "an unwritable output is left out";
}

TEST_F(AgentAreaNativesTest, AnAreaWithoutPolygonsIsNeverNear) {
  // With no polygon there is no edge to measure a distance to, so a matching mask alone does not
  // make the area a result.
  NewArea({.polygons = {}, .mask = 1});
  EXPECT_EQ(Call(ADDR(NativeFindNearArea), {NewVec({0, 0, 0}), 1u}), 0u);
}

// A nonzero flag reads left_position and changes nothing. Zero first runs the area update, which
// brings the object's position into last_position; this test makes no area, so the search has none
// to put in place of 0x7770.
TEST_F(AgentAreaNativesTest, TheTargetPointIsRefreshedOnlyWithFlag0) {
  Agent().left_position = {1, 2, 3};
  Agent().last_position = {4, 5, 6};
  Agent().near_area = 0x7770;
  Place({8, 9, 10});
  const uint32_t out = NewVec({0, 0, 0});
  Call(ADDR(NativeGetAgentTargetPoint), {out, 1u});
  EXPECT_EQ(Vec(out), (math::Vec3f{1, 2, 3})) << "the position the previous area was left at";
  EXPECT_EQ(math::Load(Agent().last_position), (math::Vec3f{4, 5, 6})) << "no refresh";
  Call(ADDR(NativeGetAgentTargetPoint), {out, 0u});
  EXPECT_EQ(Vec(out), (math::Vec3f{8, 9, 10})) << "the area update ran for the object's position";
  EXPECT_EQ(math::Load(Agent().last_position), (math::Vec3f{8, 9, 10}));
  EXPECT_EQ(uint32_t(Agent().near_area), 0u) << "the update's search clears the near area";
}

// The first output is exit_point as stored, the second the outward normal of edge exit_edge in
// previous_area. The edge from 4, 0 to 4, 4 gives 1, 0, 0 even though 2, 0 lies on another edge,
// so the normal comes from the index and not from the point.
TEST_F(AgentAreaNativesTest, TheAnchorIsTheExitPointWithTheCrossedEdgesNormal) {
  const uint32_t area = NewArea({.polygons = {kAreaSquare4}, .mask = 1});
  Agent().exit_point = {2, 0, 1};
  Agent().previous_area = area;
  Agent().exit_edge = 1;  // (4, 0) to (4, 4)
  const uint32_t first = NewVec({9, 9, 9}), second = NewVec({9, 9, 9});
  Call(ADDR(NativeGetAgentAnchor), {first, second});
  EXPECT_EQ(Vec(first), (math::Vec3f{2, 0, 1}));
  EXPECT_EQ(Vec(second), (math::Vec3f{1, 0, 0}));
  Agent().previous_area = 0;
  Call(ADDR(NativeGetAgentAnchor), {first, second});
  EXPECT_EQ(Vec(second), (math::Vec3f{0, 0, 0})) << "no area left: the zero vector";
}

TEST_F(AgentAreaNativesTest, HostilePointsFindNothingAndCrashNothing) {
  NewArea({.polygons = {kAreaSquare4}, .mask = 1});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float huge = std::numeric_limits<float>::max();
  const float inf = std::numeric_limits<float>::infinity();
  for (math::Vec3f v : {math::Vec3f{nan, 1, 1}, math::Vec3f{1, nan, 1}, math::Vec3f{huge, huge, 0},
                        math::Vec3f{-inf, 1, 0}}) {
    const uint32_t p = NewVec(v);
    EXPECT_EQ(Call(ADDR(NativeFindAreaAt), {p, 1u, 1u}), 0u) << v;
    EXPECT_EQ(Call(ADDR(NativeFindAreaAt), {p, 1u, 0u}), 0u) << v;
    const uint32_t out = NewVec({7, 7, 7});
    Call(ADDR(NativeFindNearAreaPoint), {out, p, 1u});  // any answer, no fault
  }
  // A vector of three floats at 0xFFFFFFF8 would run past the end of the 32-bit address space, and
  // 0 is the null address. Both must read as nothing found and, given as outputs, must not fault.
  for (uint32_t p : {0u, 0xFFFFFFF8u}) {
    EXPECT_EQ(Call(ADDR(NativeFindAreaAt), {p, 1u, 1u}), 0u);
    EXPECT_EQ(Call(ADDR(NativeFindNearArea), {p, 1u}), 0u);
    EXPECT_EQ(Call(ADDR(NativeFindNearAreaPoint), {NewVec({0, 0, 0}), p, 1u}), 0u);
    Call(ADDR(NativeGetAgentTargetPoint), {p, 0u});
    Call(ADDR(NativeGetAgentAnchor), {p, p});
  }
}

// The area accepts every mask bit and contains the point, so 0xFFFF taken literally would find it.
// The zeros therefore show that 0xFFFF still stands for the agent's mask, which is empty when
// there is no agent.
TEST_F(AgentAreaNativesTest, WithoutAnAgentTheOwnMaskSelectsNothingAndOutputsStay) {
  const uint32_t area = NewArea({.polygons = {kAreaSquare4}, .mask = 0xFFFF});
  const uint32_t plain = NewObject(ObjectTypeBits::kPlaced);
  math::Store(At<math::Vec3>(Object(plain).transform), math::Vec3f{2, 2, 0});
  SetCurrent(plain);
  const uint32_t p = NewVec({2, 2, 0});
  EXPECT_EQ(Call(ADDR(NativeFindAgentArea), {1u}), 0u);
  EXPECT_EQ(Call(ADDR(NativeFindAgentArea), {0u}), 0u);
  EXPECT_EQ(Call(ADDR(NativeFindAreaAt), {p, 0xFFFFu, 1u}), 0u);
  EXPECT_EQ(Call(ADDR(NativeFindNearArea), {p, 0xFFFFu}), 0u);
  EXPECT_EQ(Call(ADDR(NativeFindAreaAt), {p, 1u, 1u}), area) << "a mask of its own still searches";
  const uint32_t out = NewVec({7, 7, 7}), second = NewVec({7, 7, 7});
  EXPECT_EQ(Call(ADDR(NativeFindNearAreaPoint), {out, p, 0xFFFFu}), 0u);
  Call(ADDR(NativeGetAgentTargetPoint), {out, 0u});
  Call(ADDR(NativeGetAgentTargetPoint), {out, 1u});
  Call(ADDR(NativeGetAgentAnchor), {out, second});
  EXPECT_EQ(Vec(out), (math::Vec3f{7, 7, 7}));
  EXPECT_EQ(Vec(second), (math::Vec3f{7, 7, 7}));
}

}  // namespace
}  // namespace tarn::natives
