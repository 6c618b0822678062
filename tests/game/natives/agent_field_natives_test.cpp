// The agent field natives through the VM's native call: each field read and written where the
// area code keeps it, the point list's reset and growth, path requests queued up to the queue's
// end, and objects without an agent left untouched.
#include "game/natives/agent_field_natives.h"

#include <gtest/gtest.h>

#include <cstring>

#include "bridge/guest_function.h"
#include "game/areas/area_agent.h"
#include "game/areas/path_request_queue.h"
#include "game/natives/agent_group_natives.h"
#include "game/objects/game_object.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using areas::AreaAgent;
using objects::ObjectTypeBits;
#define ADDR(name) TARN_GUEST_ADDRESS(name)

// Gives each test a current object with an agent and an empty path request queue behind the global
// pointer. AddPoint and Post wrap the natives that take several arguments; Points(), Point() and
// Queue() look at guest memory afterwards.
class AgentFieldNativesTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    agent_object_ = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kAreaQuery);
    SetCurrent(agent_object_);
    agent_ = CurrentAgent();
    ASSERT_NE(agent_, 0u);
    queue_ = NewZeroed(sizeof(areas::PathRequestQueue));
    *areas::g_path_request_queue = queue_;
  }
  // The global outlives the test, so it is cleared before the base TearDown runs and no later test
  // starts with this queue.
  void TearDown() override {
    *areas::g_path_request_queue = 0;
    NativeTest::TearDown();
  }
  AreaAgent& Agent() { return At<AreaAgent>(agent_); }
  areas::AreaVector& Points() { return At<areas::AreaVector>(areas::AgentDetours(agent_)); }
  // The address is worked out from Points().data at each call, because growth moves the points.
  // The index is not compared with the count.
  areas::AgentObstacle& Point(uint32_t i) {
    return At<areas::AgentObstacle>(Points().data + i * uint32_t(sizeof(areas::AgentObstacle)));
  }
  areas::PathRequestQueue& Queue() { return At<areas::PathRequestQueue>(queue_); }
  void AddPoint(math::Vec3f p, float value) { Call(ADDR(NativeAddAgentPoint), {0u, NewVec(p), value}); }
  uint32_t Post(uint32_t start, uint32_t end, uint32_t flags, float value) {
    return Call(ADDR(NativePostSegmentQuery), {0u, start, end, flags, value});
  }

  uint32_t agent_object_ = 0;
  uint32_t agent_ = 0;
  uint32_t queue_ = 0;
};

// 0x1230 and 0x4560 are not areas made by the test: the getter hands back the stored word, and the
// near area only while the current one is 0.
TEST_F(AgentFieldNativesTest, FieldsAreReadAndWrittenWhereTheAreaCodeKeepsThem) {
  Agent().near_area = 0x1230;
  EXPECT_EQ(Call(ADDR(NativeGetAgentArea), {}), 0x1230u) << "no current area: the near one";
  Agent().current_area = 0x4560;
  EXPECT_EQ(Call(ADDR(NativeGetAgentArea), {}), 0x4560u);

  Agent().time_outside = 2.5f;
  EXPECT_EQ(CallFloat(ADDR(NativeGetAgentFloat)), 2.5f);

  Call(ADDR(NativeSetAgentWordA), {0xA1A2A3A4u});
  Call(ADDR(NativeSetAgentWordB), {0xB1B2B3B4u});
  EXPECT_EQ(uint32_t(Agent().reference_p), 0xA1A2A3A4u);
  EXPECT_EQ(uint32_t(Agent().reference_q), 0xB1B2B3B4u);
  EXPECT_EQ(Call(ADDR(NativeGetAgentWordA), {}), 0xA1A2A3A4u);
  EXPECT_EQ(Call(ADDR(NativeGetAgentWordB), {}), 0xB1B2B3B4u);

  // The first setting is a step count of at least 1, so 0 becomes 1, and 0x1FF ends as 255. The
  // second keeps its low byte: 0x102 becomes 2, and 0 stays 0.
  struct Case {
    uint32_t a, b;
    uint8_t steps, byte;
  } cases[] = {{0, 9, 1, 9}, {1, 0, 1, 0}, {7, 255, 7, 255}, {0x1FF, 0x102, 255, 2}};
  for (const Case& c : cases) {
    Call(ADDR(NativeSetAgentSettings), {c.a, c.b});
    EXPECT_EQ(Agent().search_steps, c.steps) << c.a;
    EXPECT_EQ(Agent().creation_byte, c.byte) << c.b;
  }

  Call(ADDR(NativeSetAgentAreaMask), {0x12345u});
  EXPECT_EQ(uint32_t(Agent().parameter_half), 0x2345u) << "a 16-bit mask";
  Agent().route_status = areas::kRouteFound;
  EXPECT_EQ(Call(ADDR(NativeGetAgentQueryResult), {}), uint32_t(areas::kRouteFound));
}

// An append that finds route_changed set empties the list and clears the flag before adding its
// point, so of three appends in a row just the first resets. Three points fit a capacity of 3; the
// fourth doubles it to 6 and the earlier ones are carried over.
TEST_F(AgentFieldNativesTest, PointsStartAfreshAfterARouteChangeAndGrowByDoubling) {
  AddPoint({9, 9, 9}, 9.0f);
  AddPoint({8, 8, 8}, 8.0f);
  ASSERT_EQ(Agent().route_changed, 0) << "an agent starts with its route changed: the first append reset";
  ASSERT_EQ(uint32_t(Points().count), 2u);

  Agent().route_changed = 1;
  for (int i = 0; i < 3; ++i) AddPoint({float(i), float(10 + i), float(20 + i)}, 0.5f * float(i));
  EXPECT_EQ(Agent().route_changed, 0);
  EXPECT_EQ(uint32_t(Points().capacity), 3u);
  EXPECT_EQ(uint32_t(Points().count), 3u) << "the earlier points were dropped";
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(float(Point(i).radius), 0.5f * float(i));
    EXPECT_EQ(math::Load(Point(i).centre), (math::Vec3f{float(i), float(10 + i), float(20 + i)}));
  }
  AddPoint({3, 13, 23}, 1.5f);
  EXPECT_EQ(uint32_t(Points().capacity), 6u);
  EXPECT_EQ(uint32_t(Points().count), 4u);
  EXPECT_EQ(math::Load(Point(3).centre), (math::Vec3f{3, 13, 23}));
  EXPECT_EQ(float(Point(0).radius), 0.0f) << "the earlier points moved with the growth";

  for (uint32_t position : {0u, 0xFFFFFFF8u}) {
    Call(ADDR(NativeAddAgentPoint), {0u, position, 1.0f});
    EXPECT_EQ(uint32_t(Points().count), 4u) << "an unreadable position appends nothing";
  }
}

// Three points fill the capacity, so the fourth needs a larger block that the exhausted heap
// cannot give. The append is dropped while data, count and capacity stay, which keeps the old
// points reachable.
TEST_F(AgentFieldNativesTest, APointListThatCannotGrowKeepsItsPoints) {
  AddPoint({1, 2, 3}, 1.0f);
  AddPoint({1, 2, 3}, 1.0f);
  AddPoint({1, 2, 3}, 1.0f);
  ASSERT_EQ(uint32_t(Points().capacity), 3u);
  const uint32_t data = Points().data;
  // The vector must be allocated before the heap is exhausted, which is also why AddPoint, which
  // makes its own, is not used below.
  const uint32_t position = NewVec({4, 5, 6});
  ExhaustHeap();
  Call(ADDR(NativeAddAgentPoint), {0u, position, 2.0f});
  EXPECT_EQ(uint32_t(Points().count), 3u);
  EXPECT_EQ(uint32_t(Points().capacity), 3u);
  EXPECT_EQ(uint32_t(Points().data), data);
}

// Posting returns the new number of requests, so the first gives 1 and 0 is free to mean refusal.
// The two points are stored in the request itself, the flags are cut to their low byte (0x107
// becomes 7), and the agent's route_status goes back to kRouteSearching.
TEST_F(AgentFieldNativesTest, SegmentQueriesQueueUpToTheQueuesEnd) {
  const uint32_t start = NewVec({1, 2, 3});
  const uint32_t end = NewVec({4, 5, 6});
  Agent().route_status = areas::kRouteFound;
  EXPECT_EQ(Post(start, end, 0x107, 0.25f), 1u);
  EXPECT_EQ(uint32_t(Agent().route_status), uint32_t(areas::kRouteSearching)) << "the query result is cleared";
  EXPECT_EQ(Post(end, start, 2, 0.5f), 2u);
  const areas::PathRequest& r = Queue().requests[0];
  EXPECT_EQ(uint32_t(r.agent), agent_);
  EXPECT_EQ(math::Load(r.start), (math::Vec3f{1, 2, 3}));
  EXPECT_EQ(math::Load(r.goal), (math::Vec3f{4, 5, 6}));
  EXPECT_EQ(r.option, 7) << "a flags byte";
  EXPECT_EQ(float(r.parameter), 0.25f);
  EXPECT_EQ(math::Load(Queue().requests[1].start), (math::Vec3f{4, 5, 6}));

  EXPECT_EQ(Post(0u, end, 0, 0.0f), 0u) << "an unreadable start";
  EXPECT_EQ(Post(start, 0xFFFFFFF8u, 0, 0.0f), 0u) << "an unreadable end";
  // Setting the count directly leaves one free slot: the next post takes it and returns
  // kPathRequestSlots, the one after is refused and the count stays.
  Queue().request_count = areas::kPathRequestSlots - 1;
  EXPECT_EQ(Post(start, end, 0, 0.0f), areas::kPathRequestSlots);
  EXPECT_EQ(Post(start, end, 0, 0.0f), 0u) << "a full queue refuses";
  EXPECT_EQ(uint32_t(Queue().request_count), areas::kPathRequestSlots);
  EXPECT_EQ(Call(ADDR(NativeGetAgentQueryResult), {}), uint32_t(areas::kRouteNone));
  *areas::g_path_request_queue = 0;
  EXPECT_EQ(Post(start, end, 0, 0.0f), 0u) << "no queue";
}

// An agent needs a current object with both the area bit and an extension. The three cases each
// lack something: 0 is no object, one has the bit without an extension, one has an extension
// without the bit. Getters give 0 and posts are refused.
TEST_F(AgentFieldNativesTest, AnObjectWithoutAnAgentIsNotTouched) {
  Agent().current_area = 0x4560;
  Agent().time_outside = 2.5f;
  Agent().reference_p = 7;
  Agent().reference_q = 8;
  Agent().route_status = areas::kRouteFound;
  const AreaAgent before = Agent();
  const uint32_t without_extension = NewObject(ObjectTypeBits::kPlaced);
  // The type is changed after creation, so the object claims the area bit without having been
  // given an extension.
  At<objects::GameObject>(without_extension).type = ObjectTypeBits::kPlaced | ObjectTypeBits::kAreaQuery;
  const uint32_t without_area_bit = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kAreaQuery);
  // The object borrows the real agent's extension, so a setter that ignored the missing bit would
  // change that agent and fail the comparison at the end.
  At<objects::GameObject>(without_area_bit).ext = At<objects::GameObject>(agent_object_).ext;
  At<objects::GameObject>(without_area_bit).type = ObjectTypeBits::kPlaced | ObjectTypeBits::kExtension;
  const uint32_t start = NewVec({1, 2, 3});
  for (uint32_t object : {0u, without_extension, without_area_bit}) {
    SetCurrent(object);
    EXPECT_EQ(Call(ADDR(NativeGetAgentArea), {}), 0u) << object;
    EXPECT_EQ(CallFloat(ADDR(NativeGetAgentFloat)), 0.0f) << object;
    EXPECT_EQ(Call(ADDR(NativeGetAgentWordA), {}), 0u) << object;
    EXPECT_EQ(Call(ADDR(NativeGetAgentWordB), {}), 0u) << object;
    EXPECT_EQ(Call(ADDR(NativeGetAgentQueryResult), {}), 0u) << object;
    Call(ADDR(NativeSetAgentWordA), {1u});
    Call(ADDR(NativeSetAgentWordB), {1u});
    Call(ADDR(NativeSetAgentSettings), {5u, 5u});
    Call(ADDR(NativeSetAgentAreaMask), {5u});
    AddPoint({1, 1, 1}, 1.0f);
    EXPECT_EQ(Post(start, start, 0, 0.0f), 0u) << object;
  }
  EXPECT_EQ(uint32_t(Queue().request_count), 0u);
  // The whole structure is compared byte for byte, so a write to a field not named above would
  // show too.
  EXPECT_EQ(std::memcmp(&before, &Agent(), sizeof(AreaAgent)), 0) << "the agent the other object shares an extension with";
}

}  // namespace
}  // namespace tarn::natives
