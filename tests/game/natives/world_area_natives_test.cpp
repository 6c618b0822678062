// The world area natives through the VM's native call: vertices near a point as an array (an empty
// one of capacity 1 when none is near), the point test with the current agent's kinds for 0xFFFF,
// the agent's path step records pushed on the value stack, and objects without an agent.
#include "game/natives/world_area_natives.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/areas/area_agent.h"
#include "game/areas/area_agent_get_path_step.h"
#include "game/areas/path_points.h"
#include "game/natives/agent_group_natives.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"
#include "game/script/script_vm.h"
#include "tests/game/natives/area_native_fixture.h"

namespace tarn::natives {
namespace {

using objects::ObjectTypeBits;
using script::kScriptHandleNone;
// Exercises the area queries against a single square area of mask 1, with a handle table and a
// small value stack built for each test. List queries answer a handle, which the tests resolve to
// an array record and read element by element. Route points are instead pushed on the VM stack,
// and the native answers the bytes pushed. The point test, the route points and the area command
// also depend on the current object, so tests switch between objects with and without an agent.
#define ADDR(name) TARN_GUEST_ADDRESS(name)

class WorldAreaNativesTest : public test::AreaNativeTest {
 protected:
  // Room for four records of 52 bytes (208) with 48 left over, so the fifth push in the route test
  // is the first that cannot fit.
  static constexpr uint32_t kStackBytes = 256;

  void SetUp() override {
    AreaNativeTest::SetUp();
    *script::g_handle_index_table = script::HandleIndexTableCreate();
    ASSERT_NE(*script::g_handle_index_table, 0u);
    // The stack is empty when top equals base; end is the limit a push is held to.
    script::ScriptVm& v = At<script::ScriptVm>(vm_);
    stack_ = NewZeroed(kStackBytes);
    v.stack_base = stack_;
    v.stack_top = stack_;
    v.stack_end = stack_ + kStackBytes;
    area_ = NewArea({.polygons = {test::kAreaSquare4}, .mask = 1});
  }
  // Clears the global table pointer that SetUp filled before the base fixture is torn down,
  // undoing the set-up in reverse order.
  void TearDown() override {
    *script::g_handle_index_table = 0;
    AreaNativeTest::TearDown();
  }
  uint32_t Top() { return At<script::ScriptVm>(vm_).stack_top; }
  // The kAreaQuery bit is what sets these objects apart from the plain kPlaced ones used as
  // objects without an agent. The kinds go into parameter_half, the value that a mask of 0xFFFF is
  // replaced by.
  uint32_t AgentObject(uint16_t kinds) {
    const uint32_t object = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kAreaQuery);
    At<areas::AreaAgent>(objects::AreaSideRecord(object)).parameter_half = kinds;
    return object;
  }

  uint32_t stack_ = 0;
  uint32_t area_ = 0;
};

TEST_F(WorldAreaNativesTest, VerticesNearAPointAreListedInOutlineOrder) {
  // The second case stands midway along one side: corners 1 and 2 are 2 away, inside 2.5, while
  // the far corners are about 4.5 away. Mask 0x10001 still matches through bit 0, and mask 2
  // shares no bit with the area.
  struct Case {
    math::Vec3f p;
    float radius;
    uint32_t mask;
    std::vector<uint32_t> vertices;
  } cases[] = {
      {{0, 0, 0}, 1.5f, 1, {0}},   {{4, 2, 0}, 2.5f, 1, {1, 2}}, {{2, 2, 0}, 5.0f, 0x10001, {0, 1, 2, 3}},
      {{2, 2, 0}, 5.0f, 2, {}},    {{20, 0, 0}, 1.0f, 1, {}},
  };
  for (const Case& c : cases) {
    const uint32_t handle = Call(ADDR(NativeListAreaVerticesNear), {NewVec(c.p), c.radius, c.mask});
    ASSERT_NE(handle, kScriptHandleNone);
    const uint32_t array = script::HandleToEntry(handle);
    ASSERT_NE(array, 0u);
    const script::ScriptArray& a = script::ArrayRecord(array);
    EXPECT_EQ(uint32_t(a.element_size), 24u);
    EXPECT_GE(uint32_t(a.capacity), 1u) << "an empty query still has room for one";
    ASSERT_EQ(uint32_t(a.count), c.vertices.size()) << c.p;
    for (uint32_t i = 0; i < c.vertices.size(); ++i) {
      const app::AreaVertexRecord& hit = At<app::AreaVertexRecord>(a.data + 24 * i);
      EXPECT_EQ(uint32_t(hit.area_object), area_);
      EXPECT_EQ(uint32_t(hit.vertex), c.vertices[i]);
    }
    // The caller owns the returned array, so it is destroyed after each case to give its handle
    // back; 1 confirms that the handle was live.
    EXPECT_EQ(script::ScriptArrayDestroy(*script::g_handle_index_table, handle), 1u);
  }
  const uint32_t none = Call(ADDR(NativeListAreaVerticesNear), {0u, 5.0f, 1u});
  ASSERT_NE(none, kScriptHandleNone) << "an unreadable point lists nothing";
  EXPECT_EQ(int32_t(script::ArrayRecord(script::HandleToEntry(none)).count), 0);
}

TEST_F(WorldAreaNativesTest, VertexRecordsAreTheAcceptedEdgeCursorsOfTheVertices) {
  // The fixture's outline has no link tables to describe its edges: no cursor is accepted.
  for (uint32_t point : {NewVec({0, 0, 0}), NewVec({2, 2, 0}), 0u}) {
    // The radius is so large that distance cannot rule a vertex out, so the empty result for the
    // two readable points comes from the edge cursors being refused.
    const uint32_t handle = Call(ADDR(NativeListAreaVertexRecordsNear), {point, 1.0e30f, 1u});
    ASSERT_NE(handle, kScriptHandleNone);
    const script::ScriptArray& a = script::ArrayRecord(script::HandleToEntry(handle));
    EXPECT_EQ(uint32_t(a.element_size), 84u);
    EXPECT_EQ(uint32_t(a.capacity), 1u);
    EXPECT_EQ(int32_t(a.count), 0);
  }
}

TEST_F(WorldAreaNativesTest, AFullHandleTableAnswersTheFailureHandleAndKeepsNothing) {
  std::vector<uint32_t> taken;
  // Creates small arrays until the table answers the failure handle. The check that some were
  // taken matters: with a table that never worked, the failures below would prove nothing.
  for (uint32_t h; (h = script::ScriptArrayCreate(4, 1, 0, 0)) != kScriptHandleNone;) taken.push_back(h);
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(Call(ADDR(NativeListAreaVerticesNear), {NewVec({2, 2, 0}), 5.0f, 1u}), kScriptHandleNone);
  EXPECT_EQ(Call(ADDR(NativeListAreaVertexRecordsNear), {NewVec({2, 2, 0}), 5.0f, 1u}), kScriptHandleNone);
  for (uint32_t h : taken) script::ScriptArrayDestroy(*script::g_handle_index_table, h);
}

TEST_F(WorldAreaNativesTest, APointIsInAnAreaOfTheMaskOrOfTheAgentsKinds) {
  const uint32_t p = NewVec({2, 2, 0});
  EXPECT_EQ(Call(ADDR(NativeIsPointInMaskedArea), {p, 1u}), 1u);
  EXPECT_EQ(Call(ADDR(NativeIsPointInMaskedArea), {p, 2u}), 0u);
  EXPECT_EQ(Call(ADDR(NativeIsPointInMaskedArea), {NewVec({9, 9, 0}), 1u}), 0u);
  // No agent has been made current yet. Cut to 16 bits this word would become 0xFFFF and ask for
  // an agent's kinds; taken whole, its bit 0 matches the area.
  EXPECT_EQ(Call(ADDR(NativeIsPointInMaskedArea), {p, 0x1FFFFu}), 1u) << "only the word 0xFFFF is the agent's";
  SetCurrent(AgentObject(1));
  EXPECT_EQ(Call(ADDR(NativeIsPointInMaskedArea), {p, 0xFFFFu}), 1u);
  // Kinds 6 is bits 1 and 2, which has no bit in common with the area's mask of 1.
  SetCurrent(AgentObject(6));
  EXPECT_EQ(Call(ADDR(NativeIsPointInMaskedArea), {p, 0xFFFFu}), 0u);
  SetCurrent(NewObject(ObjectTypeBits::kPlaced));
  EXPECT_EQ(Call(ADDR(NativeIsPointInMaskedArea), {p, 0xFFFFu}), 0u) << "no agent: 0xFFFF is 0";
  EXPECT_EQ(Call(ADDR(NativeIsPointInMaskedArea), {0u, 1u}), 0u);
}

TEST_F(WorldAreaNativesTest, RoutePointsArePushedAsRecordsOf52Bytes) {
  const uint32_t object = AgentObject(1);
  SetCurrent(object);
  areas::AreaAgent& a = At<areas::AreaAgent>(objects::AreaSideRecord(object));
  // Builds a path of one step by hand, so index 0 is the last valid step and index 5 lies past the
  // end.
  a.steps.data = NewZeroed(sizeof(areas::PathStep));
  a.steps.capacity = 1;
  a.steps.count = 1;
  At<areas::PathStep>(a.steps.data).kind = areas::kPathPlain;
  // Nothing is popped between calls, so the records pile up at offsets 0, 52, 104 and 156. The
  // first byte of a record tells whether it holds a step, and a failed lookup still pushes a full
  // record with that byte 0.
  EXPECT_EQ(Call(ADDR(NativeGetAgentRoutePoint), {0u}), 52u);
  EXPECT_EQ(Top(), stack_ + 52);
  EXPECT_EQ(At<uint8_t>(stack_), 1) << "a step";
  EXPECT_EQ(Call(ADDR(NativeGetAgentRoutePoint), {5u}), 52u);
  EXPECT_EQ(At<uint8_t>(stack_ + 52), 0) << "past the steps";
  SetCurrent(NewObject(ObjectTypeBits::kPlaced));
  EXPECT_EQ(Call(ADDR(NativeGetAgentRoutePoint), {0u}), 52u);
  EXPECT_EQ(At<uint8_t>(stack_ + 104), 0) << "no agent";
  EXPECT_EQ(Call(ADDR(NativeGetAgentRoutePoint), {0u}), 52u);
  // A fifth record would end at 260, past the 256 bytes of the stack. The answer is 0 and the top
  // stays at 208, so no partial record is left behind.
  EXPECT_EQ(Call(ADDR(NativeGetAgentRoutePoint), {0u}), 0u) << "a record that does not fit is not pushed";
  EXPECT_EQ(Top(), stack_ + 208);
}

TEST_F(WorldAreaNativesTest, TheAreaCommandNeedsAnAgent) {
  SetCurrent(NewObject(ObjectTypeBits::kPlaced));
  EXPECT_EQ(Call(ADDR(NativeAgentAreaCommand), {1u, 0u, 1u}), 0u);
  // Both calls answer 0 for different reasons: above there is no agent, while here the agent
  // exists and the command finds nothing to withdraw.
  const uint32_t object = AgentObject(1);
  SetCurrent(object);
  EXPECT_EQ(Call(ADDR(NativeAgentAreaCommand), {0u, 0u, 1u}), 0u) << "already withdrawn: nothing changes";
}

}  // namespace
}  // namespace tarn::natives
