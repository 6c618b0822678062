// The occupancy switch: an object with an own outline entered into the occupant lists of the areas
// its attached objects carry, withdrawn again, and each changed area queued once for its refresh.
#include "game/areas/area_links.h"

#include <gtest/gtest.h>

#include "game/areas/path_request_queue.h"
#include "tests/game/areas/area_object_support.h"

namespace tarn::areas {
namespace {

using test::CarriedArea;

// Switches an object's occupancy on and off through AreaAgentSetActive and checks the three places
// it shows: the area's change entries, the agent's area list and the queue's refresh list. SetUp
// makes a square area and an object with an agent and a box shape, but no carriers; a test has to
// attach some before the switch can reach an area. The frame's refresh does not run here, so
// RefreshDone puts the records in the state it would leave, which decides how a later withdrawal
// behaves.
class AreaOccupancyTest : public test::AreaObjectTest {
 protected:
  void SetUp() override {
    AreaObjectTest::SetUp();
    *g_path_request_queue = NewZeroed(sizeof(PathRequestQueue));
    record_ = NewRecord({test::kSquare4});
    agent_ = NewAgent();
    object_ = NewObject({2, 2, 0}, agent_);
    GiveBoxShape(object_, {0, 0, 0}, {1, 2, 0.5f});  // size 2: its longest side
  }
  // The mask comes before the shape here, the reverse of AreaAgentSetActive. The defaults fit the
  // other helpers: mask 1 matches the default kind of NewCarriedArea, and shape 0 is the one entry
  // GiveBoxShape lists.
  uint32_t SetActive(uint8_t state, uint16_t mask = 1, uint8_t shape = 0) {
    return AreaAgentSetActive(agent_, object_, state, shape, mask);
  }
  // A plain copy of a change entry, so that a whole list compares in one expectation, order and
  // duplicates included.
  struct Occupant {
    uint32_t state, object;
    bool operator==(const Occupant&) const = default;
  };
  std::vector<Occupant> Occupants(uint32_t record) {
    std::vector<Occupant> out;
    const AreaVector& v = Record(record).change_entries;
    for (uint32_t i = 0; i < v.count; ++i) {
      const AreaChangeEntry& e = At<AreaChangeEntry>(v.data + 8 * i);
      out.push_back({e.state, e.object});
    }
    return out;
  }
  std::vector<uint32_t> AgentAreas() {
    std::vector<uint32_t> out;
    const AreaVector& v = Agent(agent_).areas;
    for (uint32_t i = 0; i < v.count; ++i) out.push_back(At<orvix::be<uint32_t>>(v.data + 4 * i));
    return out;
  }
  PathRequestQueue& Queue() { return At<PathRequestQueue>(*g_path_request_queue); }
  std::vector<uint32_t> Refresh() {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < Queue().refresh_count; ++i) out.push_back(Queue().refresh[i]);
    return out;
  }
  // What the frame's refresh leaves: entries refreshed, nothing queued.
  void RefreshDone(uint32_t record) {
    for (uint32_t i = 0; i < Record(record).change_entries.count; ++i) {
      // A refreshed entry is no longer a fresh arrival: withdrawing it afterwards marks it as
      // leaving, where one still in its first frame is erased.
      At<AreaChangeEntry>(Record(record).change_entries.data + 8 * i).state = 3;
    }
    // Flag and list are reset together; a flag left at 1 would claim a slot in a list that is now
    // empty.
    Record(record).queued = 0;
    Queue().refresh_count = 0;
  }

  uint32_t record_ = 0, agent_ = 0, object_ = 0;
};

TEST_F(AreaOccupancyTest, EntersWithdrawsAndQueuesTheAreaOncePerFrame) {
  const CarriedArea c = NewCarriedArea(record_, {0, 0, -1}, {4, 4, 1});
  Attach(object_, {c.carrier});
  EXPECT_EQ(SetActive(1), object_);
  EXPECT_NE(Agent(agent_).outline, 0u);
  EXPECT_EQ(uint32_t(At<AreaOutline>(Agent(agent_).outline).vertices.count), 4u) << "the shape's footprint";
  EXPECT_EQ(Occupants(record_), (std::vector<Occupant>{{kOccupantEntered, object_}}));
  EXPECT_EQ(AgentAreas(), std::vector<uint32_t>{record_});
  EXPECT_EQ(Refresh(), std::vector<uint32_t>{record_});
  EXPECT_EQ(Record(record_).queued, 1);
  // A repeated state returns 0 and adds no second entry, so 0 does not by itself mean that the
  // object is inactive.
  EXPECT_EQ(SetActive(1), 0u) << "the same state";
  EXPECT_EQ(Occupants(record_).size(), 1u);

  // Withdrawn in the frame it entered: the entry goes at once; the area is queued already.
  EXPECT_EQ(SetActive(0), 0u);
  EXPECT_TRUE(Occupants(record_).empty());
  EXPECT_TRUE(AgentAreas().empty());
  EXPECT_EQ(Refresh(), std::vector<uint32_t>{record_});

  // Entered, refreshed, withdrawn: the entry stays, leaving, and the area is queued again.
  EXPECT_EQ(SetActive(1), object_);
  // Without this step the withdrawal below would erase the entry, as it did above, instead of
  // leaving it marked.
  RefreshDone(record_);
  EXPECT_EQ(SetActive(0), 0u);
  EXPECT_EQ(Occupants(record_), (std::vector<Occupant>{{kOccupantLeaving, object_}}));
  EXPECT_EQ(Refresh(), std::vector<uint32_t>{record_});
  EXPECT_GT(uint32_t(Agent(agent_).areas.capacity), 0u) << "storage kept";
}

// Entries and agent areas are kept per carrier, not per area: two carriers of one record give two
// of each. The refresh list alone holds the area once.
TEST_F(AreaOccupancyTest, AnAreaReachedTwiceHasTwoEntriesAndOneQueueSlot) {
  const CarriedArea c1 = NewCarriedArea(record_, {0, 0, -1}, {4, 4, 1});
  CarriedArea c2 = NewCarriedArea(record_, {0, 0, -1}, {4, 4, 1});
  Attach(object_, {c1.carrier, c2.carrier});
  EXPECT_EQ(SetActive(1), object_);
  EXPECT_EQ(Occupants(record_), (std::vector<Occupant>{{1, object_}, {1, object_}}));
  EXPECT_EQ(AgentAreas(), (std::vector<uint32_t>{record_, record_}));
  EXPECT_EQ(Refresh(), std::vector<uint32_t>{record_});
}

// The object stands at x = 2 and its size is 2. A box starting at 3.5 widens to 1.5 and takes it
// in; one starting at 4.5 widens to 2.5 and misses it.
TEST_F(AreaOccupancyTest, OnlyActiveCarriersOfTheKindWhoseWidenedBoxMeetsTheObjectCount) {
  const struct {
    const char* what;
    math::Vec3f lo, hi;
    uint16_t kind;
    bool inactive, foreign;
    bool entered;
  } cases[] = {
      {"meets", {0, 0, -1}, {4, 4, 1}, 1, false, false, true},
      {"meets once widened by the size", {3.5f, 0, -1}, {4, 4, 1}, 1, false, false, true},
      {"too far even widened", {4.5f, 0, -1}, {6, 4, 1}, 1, false, false, false},
      {"another kind", {0, 0, -1}, {4, 4, 1}, 2, false, false, false},
      {"inactive", {0, 0, -1}, {4, 4, 1}, 1, true, false, false},
      {"an area of another object", {0, 0, -1}, {4, 4, 1}, 1, false, true, false},
  };
  for (const auto& c : cases) {
    // A fresh record for each case keeps the counts apart, while the object and its agent are
    // shared and have to be reset at the end of the loop.
    const uint32_t record = NewRecord({test::kSquare4});
    const CarriedArea carried = NewCarriedArea(record, c.lo, c.hi, c.kind);
    if (c.inactive) Obj(carried.carrier).kind = 0;
    // The carrier now names an area object whose first child is a different carrier. Both lie over
    // the same record, so a wrongly accepted carrier would show up in the counts below.
    if (c.foreign) Ext(carried.carrier).counted_record = NewCarriedArea(record, c.lo, c.hi).area_object;
    Attach(object_, {carried.carrier});
    // The switch returns the object even when no area takes it: the result tells that the state
    // changed, not that an area was entered.
    EXPECT_EQ(SetActive(1), object_) << c.what;
    EXPECT_EQ(Occupants(record).size(), c.entered ? 1u : 0u) << c.what;
    EXPECT_EQ(Record(record).queued, c.entered ? 1 : 0) << c.what;
    // Left active, the object would make the next case's SetActive(1) a repeated state, which
    // returns 0.
    SetActive(0);
    RefreshDone(record);
  }
}

TEST_F(AreaOccupancyTest, WithoutAShapeTheOutlineFailsOnceAndForAll) {
  const CarriedArea c = NewCarriedArea(record_, {0, 0, -1}, {4, 4, 1});
  Attach(object_, {c.carrier});
  // The shape set has one entry, so index 1 lies just past its end.
  EXPECT_EQ(SetActive(1, 1, /*shape=*/1), 0u) << "past the shape set";
  EXPECT_EQ(Agent(agent_).outline_failed, 1);
  EXPECT_EQ(Agent(agent_).obstacle_active, 1) << "the state is kept";
  EXPECT_EQ(SetActive(1), 0u);
  EXPECT_EQ(SetActive(0), 0u);
  // The call that proves the point: the state really changes from 0 to 1 and shape 0 exists, yet
  // the recorded failure still blocks the outline. The first SetActive(1) above merely repeated
  // the state.
  EXPECT_EQ(SetActive(1), 0u) << "no second attempt";
  EXPECT_EQ(Agent(agent_).outline, 0u);
  EXPECT_TRUE(Occupants(record_).empty());

  // A new agent is needed, because the failure is remembered in the agent and would hide the cause
  // tested here.
  const uint32_t agent = NewAgent();
  const uint32_t bare = NewObject({2, 2, 0}, agent);
  EXPECT_EQ(AreaAgentSetActive(agent, bare, 1, 0, 1), 0u) << "no shape set";
  EXPECT_EQ(Agent(agent).outline_failed, 1);
}

TEST_F(AreaOccupancyTest, TheForwardRecordMirrorsTheOccupantStorage) {
  const uint32_t forward = NewRecord({test::kSquare4});
  Record(record_).derived = forward;
  // Two outline objects: the number of own polygons.
  for (uint32_t w : {0x1234u, 0x5678u}) {
    // Two pushes bring the count of link_tables to 2, the value change_first is expected to take.
    At<orvix::be<uint32_t>>(AreaVectorEmplace(record_ + uint32_t(offsetof(TableRecord, link_tables)), 4)) = w;
  }
  const CarriedArea c = NewCarriedArea(record_, {0, 0, -1}, {4, 4, 1});
  Attach(object_, {c.carrier});
  ASSERT_EQ(SetActive(1), object_);
  // Compared after the switch, since adding the entry is what gives the list its storage.
  EXPECT_EQ(Outline(forward).change_table, Record(record_).change_entries.data);
  EXPECT_EQ(uint32_t(Outline(forward).change_first), 2u);
  EXPECT_EQ(Outline(record_).change_table, 0u) << "the record itself mirrors nothing";
}

TEST_F(AreaOccupancyTest, AFullRefreshListTakesNoMore) {
  const CarriedArea c = NewCarriedArea(record_, {0, 0, -1}, {4, 4, 1});
  Attach(object_, {c.carrier});
  // Setting the count is enough to make the list look full; the slots themselves stay zero.
  Queue().refresh_count = kRefreshSlots;
  EXPECT_EQ(SetActive(1), object_);
  EXPECT_EQ(Occupants(record_).size(), 1u);
  EXPECT_EQ(uint32_t(Queue().refresh_count), kRefreshSlots);
  // No slot was taken, so the area must not be flagged as queued, although its entry was added.
  EXPECT_EQ(Record(record_).queued, 0);
}

}  // namespace
}  // namespace tarn::areas
