// An object with an agent walking through area fixtures: the current, previous and near area, the
// time outside, the exit point, edge and normal; and the area lookup among attached objects.
#include "game/areas/area_membership.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "game/areas/area_lookup.h"
#include "game/areas/area_reach.h"
#include "tests/game/areas/area_object_support.h"

namespace tarn::areas {
namespace {

using test::CarriedArea;
using test::Polygon;

const Polygon kRight = {{4, 0}, {8, 0}, {8, 4}, {4, 4}};

class AreaMembershipTest : public test::AreaObjectTest {
 protected:
  void SetUp() override {
    AreaObjectTest::SetUp();
    a_ = NewCarriedArea(NewRecord({test::kSquare4}), {0, 0, -10}, {4, 4, 10});
    b_ = NewCarriedArea(NewRecord({kRight}), {4, 0, -10}, {8, 4, 10});
    agent_ = NewAgent();
    object_ = NewObject({2, 2, 0}, agent_);
    Attach(object_, {a_.carrier, b_.carrier});
  }
  void Step(math::Vec3f p, float elapsed) {
    MoveTo(object_, p);
    AreaAgentUpdateArea(agent_, object_, elapsed);
  }
  AreaAgent& agent() { return Agent(agent_); }
  math::Vec3f ExitNormal() {
    const uint32_t out = NewZeroed(sizeof(math::Vec3));
    At<math::Vec3>(out) = {9, 9, 9};
    AreaAgentExitNormal(agent_, out);
    return math::Load(At<math::Vec3>(out));
  }

  CarriedArea a_, b_;
  uint32_t agent_ = 0, object_ = 0;
};

MATCHER_P3(IsVec, x, y, z, "") { return arg.x == x && arg.y == y && arg.z == z; }

TEST_F(AreaMembershipTest, AWalkThroughTwoAreasIntoNowhere) {
  // Inside A from the start.
  Step({2, 2, 0}, 0.1f);
  EXPECT_EQ(agent().current_area, a_.area_object);
  EXPECT_EQ(agent().previous_area, 0u);
  EXPECT_EQ(ObjectsOf(a_.record), std::vector<uint32_t>{object_});
  EXPECT_EQ(float(agent().time_outside), 0.0f);

  // Straight into B: A was left through its edge from vertex 1, at x = 4.
  Step({6, 2, 0}, 0.2f);
  EXPECT_EQ(agent().current_area, b_.area_object);
  EXPECT_EQ(agent().previous_area, a_.area_object);
  EXPECT_THAT(math::Load(agent().left_position), IsVec(2.0f, 2.0f, 0.0f));
  EXPECT_THAT(math::Load(agent().exit_point), IsVec(4.0f, 2.0f, 0.0f));
  EXPECT_EQ(agent().exit_edge, 1u);
  EXPECT_THAT(ExitNormal(), IsVec(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(float(agent().time_outside), 0.2f);
  EXPECT_TRUE(ObjectsOf(a_.record).empty());
  EXPECT_EQ(ObjectsOf(b_.record), std::vector<uint32_t>{object_});

  // Standing in B: the time outside does not grow.
  Step({6, 2, 0}, 0.5f);
  EXPECT_EQ(float(agent().time_outside), 0.2f);

  // Out of B into no area, through its edge at x = 8; then the time outside counts up.
  Step({10, 2, 0}, 0.25f);
  EXPECT_EQ(agent().current_area, 0u);
  EXPECT_EQ(agent().previous_area, b_.area_object);
  EXPECT_THAT(math::Load(agent().left_position), IsVec(6.0f, 2.0f, 0.0f));
  EXPECT_THAT(math::Load(agent().exit_point), IsVec(8.0f, 2.0f, 0.0f));
  EXPECT_EQ(agent().exit_edge, 1u);
  EXPECT_EQ(float(agent().time_outside), 0.25f);
  EXPECT_TRUE(ObjectsOf(b_.record).empty());
  Step({10, 3, 0}, 0.5f);
  Step({10, 3, 0}, 0.25f);
  EXPECT_EQ(float(agent().time_outside), 1.0f);
  EXPECT_THAT(math::Load(agent().last_position), IsVec(10.0f, 3.0f, 0.0f));

  // Back into A from nowhere: the previous area and its exit stay.
  Step({2, 2, 0}, 0.1f);
  EXPECT_EQ(agent().current_area, a_.area_object);
  EXPECT_EQ(agent().previous_area, b_.area_object);
  EXPECT_EQ(float(agent().time_outside), 1.0f);
}

TEST_F(AreaMembershipTest, LeavingByHeightAloneLeavesNoEdgeAndTheZeroNormal) {
  Step({2, 2, 0}, 0.1f);
  Step({2, 2, 20}, 0.1f);
  EXPECT_EQ(agent().current_area, 0u);
  EXPECT_EQ(agent().previous_area, a_.area_object);
  EXPECT_EQ(agent().exit_edge, kNoExitEdge);
  EXPECT_THAT(ExitNormal(), IsVec(0.0f, 0.0f, 0.0f));
}

TEST_F(AreaMembershipTest, TheExitNormalOfEachEdgeAndOfEdgesWithoutOne) {
  EXPECT_THAT(ExitNormal(), IsVec(0.0f, 0.0f, 0.0f)) << "no previous area";
  agent().previous_area = a_.area_object;
  // The last vertex of the contour ends its edge at the first.
  const struct {
    uint16_t edge;
    math::Vec3f normal;
  } cases[] = {{0, {0, -1, 0}}, {1, {1, 0, 0}}, {2, {0, 1, 0}}, {3, {-1, 0, 0}}, {4, {0, 0, 0}}};
  for (const auto& c : cases) {
    agent().exit_edge = c.edge;
    EXPECT_THAT(ExitNormal(), IsVec(c.normal.x, c.normal.y, c.normal.z)) << c.edge;
  }
  // A contour with a repeated corner has an edge of no length.
  agent().previous_area = NewCarriedArea(NewRecord({{{0, 0}, {4, 0}, {4, 0}, {0, 4}}}), {0, 0, 0}, {4, 4, 1}).area_object;
  agent().exit_edge = 1;
  EXPECT_THAT(ExitNormal(), IsVec(0.0f, 0.0f, 0.0f));
  agent().exit_edge = 2;
  const math::Vec3f n = ExitNormal();
  EXPECT_NEAR(n.x, 0.70710678f, 1e-6f);
  EXPECT_NEAR(n.y, 0.70710678f, 1e-6f);
}

TEST_F(AreaMembershipTest, SearchesOnlyWhenMovedAskedOrOutside) {
  Step({2, 2, 0}, 0.1f);
  // A small move keeps the area without a search, even when it would leave it.
  agent().current_area = b_.area_object;
  Step({2.01f, 2, 0}, 0.1f);
  EXPECT_EQ(agent().current_area, b_.area_object);
  EXPECT_THAT(math::Load(agent().last_position), IsVec(2.01f, 2.0f, 0.0f));
  // A request forces one search and is cleared by it.
  agent().parameter_word = kAgentReevaluate | 0x123;
  Step({2.01f, 2, 0}, 0.1f);
  EXPECT_EQ(agent().current_area, a_.area_object);
  EXPECT_EQ(uint32_t(agent().parameter_word), 0x123u);
  // An active own outline stops the searches, even outside every area.
  agent().outline = NewZeroed(sizeof(AreaOutline));
  agent().obstacle_active = 1;
  agent().current_area = 0;
  Step({6, 2, 0}, 0.1f);
  EXPECT_EQ(agent().current_area, 0u);
  agent().parameter_word = kAgentReevaluate;
  Step({6, 2, 0}, 0.1f);
  EXPECT_EQ(agent().current_area, b_.area_object) << "the request still searches";
}

TEST_F(AreaMembershipTest, APointInAHoleIsOnlyNearTheArea) {
  const CarriedArea holed = NewCarriedArea(NewRecord({test::kSquare4, test::kHole}), {0, 0, -10}, {4, 4, 10});
  Attach(object_, {holed.carrier});
  Step({2, 2, 0}, 0.1f);
  EXPECT_EQ(agent().current_area, 0u);
  EXPECT_EQ(agent().near_area, holed.area_object);
  Step({0.5f, 0.5f, 0}, 0.1f);
  EXPECT_EQ(agent().current_area, holed.area_object);
  EXPECT_EQ(agent().near_area, 0u);
}

class AreaLookupTest : public test::AreaObjectTest {
 protected:
  void SetUp() override {
    AreaObjectTest::SetUp();
    agent_ = NewAgent();
  }
  uint32_t Find(uint32_t object, math::Vec3f p, uint8_t* near) {
    const uint32_t point = NewZeroed(sizeof(math::Vec3)), near_byte = NewZeroed(1);
    At<math::Vec3>(point) = {p.x, p.y, p.z};
    At<uint8_t>(near_byte) = 7;
    const uint32_t found = ObjectFindAreaAt(agent_, object, point, near_byte);
    *near = At<uint8_t>(near_byte);
    return found;
  }
  uint32_t agent_ = 0;
};

TEST_F(AreaLookupTest, AnExactHitWinsAndTheLastFallbackIsKept) {
  const CarriedArea holed1 = NewCarriedArea(NewRecord({test::kSquare4, test::kHole}), {0, 0, -1}, {4, 4, 1});
  const CarriedArea holed2 = NewCarriedArea(NewRecord({test::kSquare4, test::kHole}), {0, 0, -1}, {4, 4, 1});
  const CarriedArea full = NewCarriedArea(NewRecord({test::kSquare4}), {0, 0, -1}, {4, 4, 1});
  const uint32_t object = NewObject({0, 0, 0});
  uint8_t near = 9;
  Attach(object, {holed1.carrier, full.carrier});
  EXPECT_EQ(Find(object, {2, 2, 0}, &near), full.area_object);
  EXPECT_EQ(near, 0);
  Attach(object, {holed1.carrier, holed2.carrier});
  EXPECT_EQ(Find(object, {2, 2, 0}, &near), holed2.area_object);
  EXPECT_EQ(near, 1);
  EXPECT_EQ(Find(object, {5, 2, 0}, &near), 0u);
  EXPECT_EQ(near, 0);
  EXPECT_EQ(Find(NewObject({0, 0, 0}), {2, 2, 0}, &near), 0u) << "nothing attached";
  EXPECT_EQ(near, 0);
}

TEST_F(AreaLookupTest, AttachedObjectsThatDoNotCarryAMatchingAreaArePassedOver) {
  const uint32_t record = NewRecord({test::kSquare4});
  const uint32_t object = NewObject({0, 0, 0});
  uint8_t near = 0;
  const auto lookup = [&](const CarriedArea& c) {
    Attach(object, {c.carrier});
    return Find(object, {2, 2, 0}, &near);
  };
  CarriedArea c = NewCarriedArea(record, {0, 0, -1}, {4, 4, 1});
  EXPECT_EQ(lookup(c), c.area_object);
  Obj(c.carrier).kind = 0;
  EXPECT_EQ(lookup(c), 0u) << "inactive";
  c = NewCarriedArea(record, {0, 0, -1}, {4, 4, 1}, 2);
  EXPECT_EQ(lookup(c), 0u) << "another kind";
  Agent(agent_).parameter_half = 3;
  EXPECT_EQ(lookup(c), c.area_object);
  // The area's first child is another object: it is not this carrier's.
  const CarriedArea other = NewCarriedArea(record, {0, 0, -1}, {4, 4, 1});
  Ext(c.carrier).counted_record = other.area_object;
  EXPECT_EQ(lookup(c), 0u);
  c = NewCarriedArea(record, {0, 0, -1}, {1, 1, 1});
  EXPECT_EQ(lookup(c), 0u) << "outside the box";
  c = NewCarriedArea(0, {0, 0, -1}, {4, 4, 1});
  At<AreaObject>(c.area_object).link_flags = 0;
  EXPECT_EQ(lookup(c), 0u) << "no area record";
}

}  // namespace
}  // namespace tarn::areas
