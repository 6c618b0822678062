// The route distance native through the VM's native call: straight to a vertex in view, around
// the shorter way of a blocking polygon, first along the best member chain whose far end's agent
// stands in the given area, twice the far distance without one, and ids, vertices, points and
// objects that name nothing.
#include "game/natives/route_distance_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "game/areas/area_agent.h"
#include "game/objects/counted_record40.h"
#include "game/objects/flag_byte.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"
#include "tests/game/natives/area_native_fixture.h"

namespace tarn::natives {
namespace {

using objects::ObjectTypeBits;
#define ADDR(name) TARN_GUEST_ADDRESS(name)

class RouteDistanceNativesTest : public test::AreaNativeTest {
 protected:
  void SetUp() override {
    AreaNativeTest::SetUp();
    // The outer boundary and a clockwise 2 x 2 hole, polygon 1: (8, 8), (8, 10), (10, 10), (10, 8).
    area_ = NewArea({.polygons = {{{0, 0}, {20, 0}, {20, 20}, {0, 20}}, {{8, 8}, {8, 10}, {10, 10}, {10, 8}}}});
    RecordOf(area_).link_tables = {NewZeroed(8), 2, 2};
    target_ = NewArea({.polygons = {test::kAreaSquare4}, .position = {50, 50}});
  }
  float Distance(uint32_t a, math::Vec3f p, uint32_t id, uint32_t k) {
    return CallFloat(ADDR(NativeRouteDistanceToVertex), {a, NewVec(p), area_, id, k});
  }
  uint32_t Placed(math::Vec3f at, uint32_t type = ObjectTypeBits::kPlaced) {
    const uint32_t object = NewObject(type);
    math::Store(At<math::Vec3>(Object(object).transform), at);
    return object;
  }
  // A member of the area at the given node of a chain through nodes whose far end's agent stands
  // in stands_in.
  uint32_t Chain(std::vector<math::Vec3f> nodes, uint32_t member_node, uint32_t stands_in) {
    std::vector<uint32_t> objects;
    for (uint32_t i = 0; i < nodes.size(); ++i) {
      objects.push_back(Placed(nodes[i], ObjectTypeBits::kPlaced | ObjectTypeBits::kAreaQuery));
    }
    const uint32_t member = objects[member_node];
    const uint32_t far_end = member_node == 0 ? objects.back() : objects.front();
    At<areas::AreaAgent>(objects::AreaSideRecord(far_end)).current_area = stands_in;
    const uint32_t chain = objects::CountedRecord40Create();
    objects::CountedRecord40& c = At<objects::CountedRecord40>(chain);
    c.flags = objects::RecordFlagBits::kUnlinked;
    c.current_word = 1;
    const uint32_t entries = NewZeroed(4 * uint32_t(objects.size()));
    for (uint32_t i = 0; i < objects.size(); ++i) {
      const uint32_t e = NewZeroed(sizeof(objects::CountedRecord40Entry));
      At<objects::CountedRecord40Entry>(e).object = objects[i];
      At<orvix::be<uint32_t>>(entries + 4 * i) = e;
    }
    c.edges = {entries, uint16_t(objects.size()), uint16_t(objects.size())};
    Object(member).kind = objects::GameObjectKind::kCountedEntry;
    Extension(member).counted_record = chain;
    members_.push_back(member);
    areas::TableRecord& r = RecordOf(area_);
    r.objects = NewZeroed(4 * uint32_t(members_.size()));
    for (uint32_t i = 0; i < members_.size(); ++i) At<orvix::be<uint32_t>>(r.objects + 4 * i) = members_[i];
    r.object_capacity = uint16_t(members_.size());
    r.object_count = uint16_t(members_.size());
    return member;
  }

  uint32_t area_ = 0, target_ = 0;
  std::vector<uint32_t> members_;
};

TEST_F(RouteDistanceNativesTest, StraightWhenInViewAroundTheShorterWayWhenBlocked) {
  struct Case {
    math::Vec3f p;
    uint32_t id, k;
    float d;
  } cases[] = {
      {{2, 9, 0}, 1, 1, std::sqrt(37.0f)},         // the segment ends on the hole at its vertex
      {{2, 9, 0}, 1, 0, std::sqrt(37.0f)},
      {{2, 9, 0}, 1, 2, std::sqrt(65.0f) + 2.0f},  // blocked: from corner (8, 10), one edge on
      {{2, 9, 0}, 1, 3, std::sqrt(65.0f) + 2.0f},  // from (8, 8)
      {{2, 9, 0}, 0, 2, std::sqrt(18.0f * 18 + 11 * 11)},
      {{9, 12, 0}, 1, 0, std::sqrt(17.0f) + 2.0f},  // from above: corners (8, 10) and (10, 10)
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(Distance(area_, c.p, c.id, c.k), c.d, 1e-4f) << c.p << " polygon " << c.id << " vertex " << c.k;
  }
}

TEST_F(RouteDistanceNativesTest, APolygonOfALeavingOccupantDoesNotBlock) {
  // The hole stands for a change entry; in state 2 its occupant is leaving and the segment passes.
  areas::TableRecord& r = RecordOf(area_);
  const uint32_t occupant = NewObject(ObjectTypeBits::kPlaced);
  r.link_tables = {NewZeroed(4), 1, 1};
  r.change_entries = {NewZeroed(8), 1, 1};
  struct Case {
    uint32_t state;
    float d;
  } cases[] = {{0, std::sqrt(65.0f) + 2.0f}, {2, std::sqrt(65.0f)}};
  for (const Case& c : cases) {
    At<areas::AreaChangeEntry>(r.change_entries.data) = {c.state, occupant};
    EXPECT_NEAR(Distance(area_, {2, 9, 0}, occupant, 2), c.d, 1e-4f) << "state " << c.state;
  }
}

TEST_F(RouteDistanceNativesTest, TheBestChainToTheTargetAreaComesFirst) {
  const float far = kRouteFarDistance;
  EXPECT_EQ(Distance(target_, {2, 9, 0}, 1, 1), far + far) << "no member: twice the far distance";
  Chain({{3, 9, 0}, {3, 12, 0}, {6, 12, 0}}, 0, area_);  // its far end stands elsewhere
  EXPECT_EQ(Distance(target_, {2, 9, 0}, 1, 1), far + far);
  // 1 to the member, 3 + 3 along the chain, then straight from (6, 12) to (8, 10).
  Chain({{3, 9, 0}, {3, 12, 0}, {6, 12, 0}}, 0, target_);
  EXPECT_NEAR(Distance(target_, {2, 9, 0}, 1, 1), 7.0f + std::sqrt(8.0f), 1e-4f);
  // Standing at the last node, the far end is the first: 1, 1 + 3 along the chain to (6, 10),
  // then 2 along the hole's top edge, which is not crossed.
  Chain({{6, 10, 0}, {3, 10, 0}, {2, 10, 0}}, 2, target_);
  EXPECT_NEAR(Distance(target_, {2, 9, 0}, 1, 1), 7.0f, 1e-4f);
  // Nearer but with a long chain: the total decides.
  Chain({{2, 9.5f, 0}, {2, 19, 0}, {19, 19, 0}}, 0, target_);
  EXPECT_NEAR(Distance(target_, {2, 9, 0}, 1, 1), 7.0f, 1e-4f);
  EXPECT_NEAR(Distance(area_, {2, 9, 0}, 1, 1), std::sqrt(37.0f), 1e-4f) << "a = o: no chain search";
}

TEST_F(RouteDistanceNativesTest, WhatNamesNoPolygonOrVertexAnswersTheNoneValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const uint32_t occupant = NewObject(ObjectTypeBits::kPlaced);
  struct Case {
    uint32_t id, k;
  } cases[] = {
      {2, 0},          // past the base count, no change entries
      {occupant, 0},   // an object that no change entry has
      {1, 4},          // past the polygon
      {1, 0xFFFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(Distance(area_, {2, 9, 0}, c.id, c.k), kRouteNoDistance) << c.id << " " << c.k;
  // A change entry's polygon past the outline's polygons names nothing either.
  areas::TableRecord& r = RecordOf(area_);
  r.change_entries = {NewZeroed(8), 1, 1};
  At<areas::AreaChangeEntry>(r.change_entries.data) = {0, occupant};
  EXPECT_EQ(Distance(area_, {2, 9, 0}, occupant, 0), kRouteNoDistance);

  const uint32_t unlinked = NewObject(ObjectTypeBits::kPlaced);
  EXPECT_EQ(CallFloat(ADDR(NativeRouteDistanceToVertex), {area_, NewVec({2, 9, 0}), unlinked, 1u, 0u}),
            kRouteNoDistance) << "an object in no area";
  EXPECT_EQ(CallFloat(ADDR(NativeRouteDistanceToVertex), {area_, 0u, area_, 1u, 0u}), kRouteNoDistance);
  EXPECT_EQ(CallFloat(ADDR(NativeRouteDistanceToVertex), {area_, NewVec({2, 9, 0}), 0u, 1u, 0u}), kRouteNoDistance);
  EXPECT_TRUE(std::isnan(Distance(area_, {nan, 9, 0}, 1, 0)));
  EXPECT_GT(Distance(area_, {1e30f, -1e30f, 0}, 1, 0), 1e29f);
}

}  // namespace
}  // namespace tarn::natives
