// The natives over the current agent's area outline through the VM's native call: silhouette
// pairs named by polygon id (own polygon, change entry, past both) with indices within their
// polygon, the mode's choice of neighbour, the seen region written into script buffers with its
// terminator, and agents without an area, hostile points and unwritable buffers.
#include "game/natives/agent_outline_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "bridge/guest_function.h"
#include "game/areas/area_agent.h"
#include "game/natives/agent_group_natives.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"
#include "orvix/console/memory_routines.h"
#include "tests/game/natives/area_native_fixture.h"

namespace tarn::natives {
namespace {

using objects::ObjectTypeBits;
// Two natives are tested against one layout, a 20 by 20 square with a 4 by 4 hole in its middle.
// The first returns a handle to a script array of vertex pairs, which the helpers resolve and read
// from guest memory. The second fills a point buffer and a 16-bit list supplied by the caller and
// returns the list's address. Both work from the current agent's current_area, so the tests steer
// them by changing that field, the area's record or the current object before the call.
#define ADDR(name) TARN_GUEST_ADDRESS(name)

class AgentOutlineNativesTest : public test::AreaNativeTest {
 protected:
  void SetUp() override {
    AreaNativeTest::SetUp();
    *script::g_handle_index_table = script::HandleIndexTableCreate();
    // The pair native answers with a handle, so the table has to exist before a test makes its
    // first call.
    ASSERT_NE(*script::g_handle_index_table, 0u);
    // The outer boundary and a clockwise hole (vertices 4 to 7) that a point left of it sees
    // from the side: its corners (8, 8) and (8, 12) are the silhouette.
    area_ = NewArea({.polygons = {{{0, 0}, {20, 0}, {20, 20}, {0, 20}}, {{8, 8}, {8, 12}, {12, 12}, {12, 8}}}});
    agent_object_ = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kAreaQuery);
    SetCurrent(agent_object_);
    ASSERT_NE(CurrentAgent(), 0u);
    // The area can be assigned once the object is current, because Agent() goes through
    // CurrentAgent().
    Agent().current_area = area_;
  }
  void TearDown() override {
    *script::g_handle_index_table = 0;
    AreaNativeTest::TearDown();
  }
  // The agent is looked up on every call, so this follows SetCurrent. After a switch to an object
  // without an agent it must not be used, which is why the tests make that switch last.
  areas::AreaAgent& Agent() { return At<areas::AreaAgent>(CurrentAgent()); }
  const script::ScriptArray& ArrayOf(uint32_t handle) {
    const uint32_t array = script::HandleToEntry(handle);
    EXPECT_NE(array, 0u);
    return script::ArrayRecord(array);
  }
  // Elements lie back to back at the size of OutlineVertexPair. The first test checks the array's
  // element_size against that same size.
  const OutlineVertexPair& Pair(const script::ScriptArray& a, uint32_t i) {
    return At<OutlineVertexPair>(a.data + uint32_t(sizeof(OutlineVertexPair)) * i);
  }
  // The (index a, index b) of each pair, for a point left of the hole.
  std::set<std::pair<uint32_t, uint32_t>> Pairs(uint32_t mode) {
    const script::ScriptArray& a = ArrayOf(Call(ADDR(NativeListOutlinePairs), {NewVec({2, 10, 0}), mode}));
    std::set<std::pair<uint32_t, uint32_t>> out;
    // Collecting into a set makes comparisons independent of the order in which the native lists
    // the pairs.
    for (int32_t i = 0; i < a.count; ++i) out.insert({Pair(a, i).index_a, Pair(a, i).index_b});
    return out;
  }

  uint32_t area_ = 0;
  uint32_t agent_object_ = 0;
};

TEST_F(AgentOutlineNativesTest, PairsNameTheirPolygonByIdAndTheirVerticesWithinIt) {
  areas::TableRecord& r = RecordOf(area_);
  const uint32_t occupant = NewObject(ObjectTypeBits::kPlaced);
  struct Case {
    uint32_t base, entries;
    uint32_t id;
  } cases[] = {
      {2, 0, 1},         // below the base count: its own number
      {1, 1, occupant},  // in the link range: the change entry's object
      {1, 0, 0},         // past both
  };
  // The silhouette belongs to polygon 1, and that number is resolved against the two counts. With
  // base 2, 1 < 2 gives the number itself. With base 1 and one entry, 1 - 1 = 0 picks entry 0 and
  // its occupant. With base 1 and no entries nothing matches and the id is 0.
  for (const Case& c : cases) {
    r.link_tables = {NewZeroed(8), c.base, c.base};
    r.change_entries = {NewZeroed(8), c.entries, c.entries};
    // The entry is written even when the count is 0, so in the last case the count alone keeps the
    // occupant from being found.
    At<areas::AreaChangeEntry>(r.change_entries.data) = {0, occupant};
    const script::ScriptArray& a = ArrayOf(Call(ADDR(NativeListOutlinePairs), {NewVec({2, 10, 0}), 0u}));
    EXPECT_EQ(uint32_t(a.element_size), sizeof(OutlineVertexPair));
    ASSERT_EQ(a.count, 2) << "the two corners that face the point";
    std::set<uint32_t> seen;
    for (uint32_t i = 0; i < 2; ++i) {
      const OutlineVertexPair& p = Pair(a, i);
      EXPECT_EQ(uint32_t(p.polygon_id), c.id) << c.base << " " << c.entries;
      seen.insert(p.index_a);
      const math::Vec3f at = p.index_a == 0 ? math::Vec3f{8, 8, 0} : math::Vec3f{8, 12, 0};
      EXPECT_EQ(math::Load(p.a), at);
      const uint32_t b = p.index_b;
      // Adding 3 modulo 4 is a step back without going below 0: for index 0 the neighbours are 1
      // and 3, for index 1 they are 2 and 0.
      EXPECT_TRUE(b == (p.index_a + 1) % 4 || b == (p.index_a + 3) % 4) << "a neighbour in the same polygon";
      const math::Vec3f corners[] = {{8, 8, 0}, {8, 12, 0}, {12, 12, 0}, {12, 8, 0}};
      EXPECT_EQ(math::Load(p.b), corners[b]);
    }
    EXPECT_EQ(seen, (std::set<uint32_t>{0, 1})) << "vertices 4 and 5 are 0 and 1 of polygon 1";
  }
}

TEST_F(AgentOutlineNativesTest, ARecordWithAnOutlineSourceTakesItsVerticesFromThere) {
  // A record of its own without vertices whose derived outline is area_'s record.
  const uint32_t carrier = NewArea({.polygons = {}});
  areas::TableRecord& own = RecordOf(carrier);
  own.derived = At<areas::AreaObject>(area_).owner;
  // The carrier's base count of 2 covers polygon 1, so the id comes out as 1 from the carrier's
  // tables while the coordinates come from the derived record.
  own.link_tables = {NewZeroed(8), 2, 2};
  Agent().current_area = carrier;
  const script::ScriptArray& a = ArrayOf(Call(ADDR(NativeListOutlinePairs), {NewVec({2, 10, 0}), 0u}));
  ASSERT_EQ(a.count, 2);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(uint32_t(Pair(a, i).polygon_id), 1u) << "named by the carrier's own polygons";
    EXPECT_EQ(float(Pair(a, i).a.x), 8.0f);
  }
}

TEST_F(AgentOutlineNativesTest, TheModeChoosesTheNeighbourAndAnyNonZeroModeIsMode1) {
  // Mode 7 stands in for any value other than 0 and 1. Each mode returns (corner, neighbour)
  // pairs, so the two neighbour choices for one corner show up as different set members.
  const auto zero = Pairs(0), one = Pairs(1), seven = Pairs(7);
  ASSERT_EQ(zero.size(), 2u);
  EXPECT_EQ(one, seven);
  for (const auto& [a, b] : zero) EXPECT_FALSE(one.count({a, b})) << "mode 1 takes the other neighbour of " << a;
}

TEST_F(AgentOutlineNativesTest, WithoutAnAreaOrAReadablePointTheArrayIsEmptyOfByteElements) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const uint32_t objectless = NewArea({.polygons = {}});
  // Clearing the owner leaves an area object that exists but leads to no record, a separate case
  // from an agent whose current_area is 0.
  At<areas::AreaObject>(objectless).owner = 0;
  struct Case {
    uint32_t current_area;
    uint32_t point;
    uint32_t element_size;
    // Rows that leave this out require an empty array. The far point may return up to 8 pairs, the
    // 4 + 4 vertices of the two polygons.
    int32_t most = 0;
  } cases[] = {
      {0, NewVec({2, 10, 0}), 1},           // no area
      {objectless, NewVec({2, 10, 0}), 1},  // an area without a record
      {area_, 0u, 1},                       // no point
      {area_, NewVec({nan, 10, 0}), 36},    // a point that sees nothing
      {area_, NewVec({1e30f, 1e30f, 0}), 36, 8},  // far outside: corners, never more than the vertices
  };
  for (const Case& c : cases) {
    Agent().current_area = c.current_area;
    const script::ScriptArray& a = ArrayOf(Call(ADDR(NativeListOutlinePairs), {c.point, 1u}));
    // The element size shows how far the call got: 1 means it ended before the outline was
    // examined, 36 means a pair array was made even if nothing was put in it.
    EXPECT_EQ(uint32_t(a.element_size), c.element_size) << c.current_area << " " << c.point;
    EXPECT_GE(a.count, 0);
    EXPECT_LE(a.count, c.most);
    // An empty array still has room for at least one element.
    EXPECT_GE(uint32_t(a.capacity), 1u);
  }
  SetCurrent(NewObject(ObjectTypeBits::kPlaced));
  const script::ScriptArray& a = ArrayOf(Call(ADDR(NativeListOutlinePairs), {NewVec({2, 10, 0}), 0u}));
  EXPECT_EQ(uint32_t(a.element_size), 1u) << "an object without an agent";
  EXPECT_EQ(a.count, 0);
}

class OutlineSearchTest : public AgentOutlineNativesTest {
 protected:
  static constexpr uint32_t kPoints = 64;
  void SetUp() override {
    AgentOutlineNativesTest::SetUp();
    points_ = NewZeroed(12 * kPoints);
    list_ = NewZeroed(2 * kPoints);
    // The 0xEE fill makes an entry that was never written read as 0xEEEE, which the tests can tell
    // from a terminator of 0.
    orvix::console::GuestMemset(list_, 0xEE, 2 * kPoints);
  }
  // List entries are big-endian 16-bit values in guest memory, hence the be wrapper.
  uint16_t List(uint32_t i) { return At<orvix::be<uint16_t>>(list_ + 2 * i); }
  uint32_t Search(math::Vec3f start, uint32_t word, float radius) {
    return Call(ADDR(NativeOutlineSearch), {NewVec(start), word, points_, list_, radius});
  }
  uint32_t points_ = 0, list_ = 0;
};

TEST_F(OutlineSearchTest, TheRegionSeenWithinTheRadiusIsOneContourEndedBy0) {
  // From (4, 10) a radius of 3 covers x from 1 to 7. The wall at x = 0 and the hole's side at x =
  // 8 are both 4 away, so nothing cuts the circle. The list then reads 8, 0, and the third entry
  // keeps its fill.
  EXPECT_EQ(Search({4, 10, 0}, 0, 3.0f), list_);
  const uint32_t n = List(0);
  EXPECT_EQ(n, 8u) << "no wall within reach: the full circle";
  EXPECT_EQ(List(1), 0u) << "the terminator after the one contour";
  EXPECT_EQ(List(2), 0xEEEEu);
  for (uint32_t i = 0; i < n; ++i) {
    const math::Vec3f p = math::Load(At<math::Vec3>(points_ + 12 * i));
    EXPECT_NEAR(std::hypot(p.x - 4, p.y - 10), 3.0f, 1e-3f) << i;
  }

  // Here the wall is 1 away and the radius is 3, so an uncut circle would reach x = -2. The small
  // tolerance allows for rounding at the cut.
  Search({1, 10, 0}, 0, 3.0f);
  const uint32_t near = List(0);
  EXPECT_GT(near, 0u);
  EXPECT_EQ(List(1), 0u);
  for (uint32_t i = 0; i < near; ++i) {
    EXPECT_GE(float(At<math::Vec3>(points_ + 12 * i).x), -1e-4f) << "the wall at x = 0 bounds what is seen";
  }
  // The points are copied out first because the next search writes into the same buffer. Comparing
  // bytes also catches differences too small for a tolerance.
  std::vector<uint8_t> first(12 * near);
  for (uint32_t b = 0; b < first.size(); ++b) first[b] = At<uint8_t>(points_ + b);
  Search({1, 10, 0}, 0xDEADBEEF, 3.0f);
  EXPECT_EQ(List(0), near) << "the word in position 1 is not read";
  for (uint32_t b = 0; b < first.size(); ++b) ASSERT_EQ(At<uint8_t>(points_ + b), first[b]);
}

TEST_F(OutlineSearchTest, HostileStartsAndRadiiStillEndTheListAfterItsCount) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    math::Vec3f start;
    float radius;
  } cases[] = {{{4, 10, 0}, nan}, {{nan, 10, 0}, 3.0f}, {{1e30f, 1e30f, 0}, 1e30f}, {{4, 10, 0}, -3.0f},
               {{4, 10, 0}, 0.0f}};
  for (const Case& c : cases) {
    // The fill is renewed for every case, so a 0 at index 1 has to come from this search and not
    // from the previous one.
    orvix::console::GuestMemset(list_, 0xEE, 2 * kPoints);
    EXPECT_EQ(Search(c.start, 0, c.radius), list_);
    const uint32_t n = List(0);
    EXPECT_LE(n, kPoints) << c.start << " " << c.radius;
    // Even a contour of no points takes two entries, its count of 0 and then the terminator.
    EXPECT_EQ(List(1), 0u) << c.start << " " << c.radius;
  }
}

TEST_F(OutlineSearchTest, WithoutAnAreaOnlyTheTerminatorAtIndex0IsWritten) {
  Agent().current_area = 0;
  EXPECT_EQ(Search({4, 10, 0}, 0, 3.0f), list_);
  EXPECT_EQ(List(0), 0u);
  // Without an area there is no contour entry at all, so index 0 is the terminator and index 1
  // keeps its fill. This differs from an empty contour, which writes 0 to both.
  EXPECT_EQ(List(1), 0xEEEEu);
  Agent().current_area = area_;
  // A known point is planted so that a write to the point buffer would show.
  At<math::Vec3>(points_) = {5, 5, 5};
  EXPECT_EQ(Call(ADDR(NativeOutlineSearch), {0u, 0u, points_, list_, 3.0f}), list_) << "no start point";
  EXPECT_EQ(List(0), 0u);
  EXPECT_EQ(math::Load(At<math::Vec3>(points_)), (math::Vec3f{5, 5, 5}));
  // Outputs outside guest memory: nothing is written, the second output is still the answer.
  EXPECT_EQ(Call(ADDR(NativeOutlineSearch), {NewVec({4, 10, 0}), 0u, 0u, 0x10u, 3.0f}), 0x10u);
  EXPECT_EQ(Call(ADDR(NativeOutlineSearch), {NewVec({4, 10, 0}), 0u, 0u, list_, 3.0f}), list_);
  EXPECT_EQ(List(1), 0u) << "no room for points: an empty contour, still terminated";
  SetCurrent(NewObject(ObjectTypeBits::kPlaced));
  // The call before this one left zeros in both entries. These 4 bytes restore the fill, without
  // which the check on index 0 would pass with nothing written.
  orvix::console::GuestMemset(list_, 0xEE, 4);
  EXPECT_EQ(Search({4, 10, 0}, 0, 3.0f), list_);
  EXPECT_EQ(List(0), 0u) << "an object without an agent";
  EXPECT_EQ(List(1), 0xEEEEu);
}

}  // namespace
}  // namespace tarn::natives
