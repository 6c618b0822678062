// The objects of an area and reachability between areas: random connection and chain graphs
// against a breadth-first reference, across a wrap of the search stamp.
#include "game/areas/area_reach.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "game/areas/area_connections.h"
#include "game/areas/area_links.h"
#include "game/areas/area_vectors.h"
#include "game/areas/link_tables.h"
#include "game/areas/path_request_queue.h"
#include "game/objects/counted_record40.h"
#include "game/objects/flag_byte.h"
#include "tests/game/areas/area_object_support.h"

namespace tarn::areas {
namespace {

// Builds small graphs of areas and checks which areas AreaReachable can get to, then how
// AreaTrackObject keeps an area's object list. An edge is either a connection to another area's
// link table or a chain of objects, whose exit object has an agent standing in the target area.
// Visited areas are marked with the current search stamp, so AreaSearchStampAdvance has to come
// before each independent query; a query under an old stamp finds the areas already entered
// closed.
class AreaReachTest : public test::AreaObjectTest {
 protected:
  // One area under its three addresses. Connections name the table and agents name the area
  // object; both point back to the record, which is what the search is asked about.
  struct Area {
    uint32_t record = 0, table = 0, area_object = 0;
  };
  Area NewArea() {
    Area a;
    a.record = TableRecordCreate();
    a.table = NewZeroed(sizeof(LinkTable));
    At<LinkTable>(a.table).flags = LinkTableBits::kOwnArea;
    At<LinkTable>(a.table).area_link = a.record;
    a.area_object = NewZeroed(sizeof(AreaObject));
    At<AreaObject>(a.area_object).link_flags = AreaLinkBits::kLinked;
    At<AreaObject>(a.area_object).owner = a.record;
    return a;
  }
  // A connection of from whose other side is the link table (0 for none).
  void Connect(uint32_t from, uint32_t other_side) {
    const uint32_t c = ShortArrayPush448(from + uint32_t(offsetof(TableRecord, connections)));
    ASSERT_NE(c, 0u);
    // The new element is cleared as a whole before its two fields are set, so nothing in it
    // depends on what the storage held before.
    orvix::console::GuestMemset(c, 0, sizeof(AreaConnection));
    At<AreaConnection>(c).other_side = other_side;
    At<AreaConnection>(c).area = from;
  }
  // An object chain from an object standing in from to one whose agent stands in area_object (0:
  // an exit object without an agent). usable false: the chain's record lacks one of its bits.
  // exit_first puts the exit object at element 0, the link at the last element.
  uint32_t Chain(uint32_t from, uint32_t area_object, bool usable = true, bool exit_first = false,
                 bool with_agent = true) {
    const uint32_t link = NewObject({0, 0, 0});
    Obj(link).kind = objects::GameObjectKind::kCountedEntry;
    const uint32_t agent = with_agent ? NewAgent() : 0u;
    // With area_object 0 the agent exists but stands in no area, a different dead end from an exit
    // object without an agent.
    if (agent != 0) Agent(agent).current_area = area_object;
    const uint32_t exit = NewObject({0, 0, 0}, agent);
    const uint32_t chain = objects::CountedRecord40Create();
    objects::CountedRecord40& c = At<objects::CountedRecord40>(chain);
    c.flags = usable ? objects::RecordFlagBits::kUnlinked : 0;
    c.current_word = 1;
    // An element between the two ends, so that the exit is not simply the link's neighbour.
    const uint32_t middle = NewObject({0, 0, 0});
    std::vector<uint32_t> entries;
    for (uint32_t object : exit_first ? std::vector{exit, middle, link} : std::vector{link, middle, exit}) {
      entries.push_back(NewZeroed(sizeof(objects::CountedRecord40Entry)));
      At<objects::CountedRecord40Entry>(entries.back()).object = object;
    }
    SetWords(c.edges, entries);
    Ext(link).counted_record = chain;
    // Listing the link among the objects of from is what ties the chain to that area; the chain
    // itself holds no reference to it.
    AreaTrackObject(from, link, 1);
    return link;
  }
};

TEST_F(AreaReachTest, AgreesWithABreadthFirstSearchOnRandomGraphsAcrossAStampWrap) {
  std::mt19937 random(126);
  *g_area_search_stamp = 0xFFF0;
  for (int graph = 0; graph < 6; ++graph) {
    constexpr uint32_t kAreas = 10;
    std::vector<Area> areas;
    for (uint32_t i = 0; i < kAreas; ++i) areas.push_back(NewArea());
    // The reference graph receives usable edges alone. Self-loops and repeated edges may be drawn
    // and do no harm, as the search below enters an area once.
    std::vector<std::vector<uint32_t>> edges(kAreas);
    std::uniform_int_distribution<uint32_t> pick(0, kAreas - 1), kind(0, 7);
    for (uint32_t e = 0; e < 14; ++e) {
      const uint32_t from = pick(random), to = pick(random);
      switch (kind(random)) {
        case 0: case 1: case 2:
          Connect(areas[from].record, areas[to].table);
          edges[from].push_back(to);
          break;
        case 3: case 4:
          // The second draw picks the direction: 0 to 3 puts the exit first, 4 to 7 puts it last.
          Chain(areas[from].record, areas[to].area_object, true, kind(random) < 4);
          edges[from].push_back(to);
          break;
        // Passed over: no other side, an unusable chain, an exit without an agent or one standing
        // in no area.
        case 5: Connect(areas[from].record, 0); break;
        case 6: Chain(areas[from].record, areas[to].area_object, false); break;
        default:
          if (kind(random) < 4) {
            Chain(areas[from].record, areas[to].area_object, true, false, /*with_agent=*/false);
          } else {
            Chain(areas[from].record, 0, true);
          }
      }
    }
    for (uint32_t s = 0; s < kAreas; ++s) {
      std::vector<bool> seen(kAreas);
      std::deque<uint32_t> open{s};
      // The start counts as seen before any edge is followed, so an area is expected to reach
      // itself even without connections.
      seen[s] = true;
      while (!open.empty()) {
        const uint32_t a = open.front();
        open.pop_front();
        for (uint32_t b : edges[a]) {
          // Marking on entry to the queue, not on leaving it, keeps an area from being queued
          // twice.
          if (!seen[b]) open.push_back(b), seen[b] = true;
        }
      }
      for (uint32_t t = 0; t < kAreas; ++t) {
        // Each pair needs its own stamp, or areas visited for the previous target would be closed.
        // With 100 pairs per graph and a start at 0xFFF0, the 16th advance wraps, early in the
        // first graph.
        AreaSearchStampAdvance();
        EXPECT_EQ(AreaReachable(areas[s].record, areas[t].record), seen[t] ? 1u : 0u)
            << "graph " << graph << ": " << s << " to " << t << " at stamp " << uint32_t(*g_area_search_stamp);
      }
    }
  }
  EXPECT_LT(uint32_t(*g_area_search_stamp), 0xFFF0u) << "wrapped";
}

TEST_F(AreaReachTest, EachAreaIsEnteredOncePerStamp) {
  const Area a = NewArea(), b = NewArea(), dead = NewArea();
  Connect(a.record, b.table);
  Connect(b.record, a.table);
  AreaSearchStampAdvance();
  EXPECT_EQ(AreaReachable(a.record, a.record), 1u);
  // The same question gets a different answer: the first call marked the area, and the mark is
  // tested even when start and target are the same.
  EXPECT_EQ(AreaReachable(a.record, a.record), 0u) << "visited";
  AreaSearchStampAdvance();
  // The search goes from a to b and back to a, finds it marked and stops. Both areas now carry
  // this stamp, which is why the next query fails despite the connection from b to a.
  EXPECT_EQ(AreaReachable(a.record, dead.record), 0u) << "the cycle ends";
  EXPECT_EQ(AreaReachable(b.record, a.record), 0u) << "both visited";
  AreaSearchStampAdvance();
  EXPECT_EQ(AreaReachable(b.record, a.record), 1u);
  // A dead end: no connections, only an unusable chain, even though target links back to it.
  Chain(dead.record, a.area_object, false);
  Connect(a.record, dead.table);
  AreaSearchStampAdvance();
  EXPECT_EQ(AreaReachable(dead.record, a.record), 0u);
  // The stamp passes over the one fresh records carry.
  *g_area_search_stamp = 0xFFFF;
  AreaSearchStampAdvance();
  // If the stamp could take this value, a newly created area would look visited before any search
  // had entered it.
  EXPECT_NE(uint32_t(*g_area_search_stamp), uint32_t(kUnsearchedStamp));
  EXPECT_EQ(AreaReachable(NewArea().record, dead.record), 0u);
  const Area fresh = NewArea();
  // The positive counterpart: a fresh record is open to the search. The 0 above alone would not
  // show this, as that area has no way out.
  EXPECT_EQ(AreaReachable(fresh.record, fresh.record), 1u);
}

TEST_F(AreaReachTest, ObjectsAreListedOnceAndTakenOutByTheLast) {
  const Area a = NewArea();
  const uint32_t x = NewObject({0, 0, 0}), y = NewObject({0, 0, 0}), z = NewObject({0, 0, 0});
  // The second x finds itself listed and adds nothing, leaving three objects from four calls.
  for (uint32_t o : {x, y, x, z}) AreaTrackObject(a.record, o, 1);
  EXPECT_EQ(ObjectsOf(a.record), (std::vector<uint32_t>{x, y, z}));
  AreaTrackObject(a.record, NewObject({0, 0, 0}), 0);
  EXPECT_EQ(ObjectsOf(a.record), (std::vector<uint32_t>{x, y, z})) << "not listed";
  AreaTrackObject(a.record, x, 0);
  // The last object, z, moves into the slot x leaves, turning x, y, z into z, y. Order is not
  // kept, so a position in the list does not identify an object across removals.
  EXPECT_EQ(ObjectsOf(a.record), (std::vector<uint32_t>{z, y}));
}

// The occupied area is not the one the object is taken out of, so the withdrawal has to find it
// through the agent's area list. The inactive pass shows that entry and list stay untouched when
// there is nothing to withdraw.
TEST_F(AreaReachTest, TakingOutAnObjectWithItsOutlineActiveWithdrawsItFirst) {
  *g_path_request_queue = NewZeroed(sizeof(PathRequestQueue));
  const Area a = NewArea(), occupied = NewArea();
  for (const uint8_t active : {0, 1}) {
    const uint32_t agent = NewAgent();
    const uint32_t object = NewObject({0, 0, 0}, agent);
    Agent(agent).outline = NewZeroed(sizeof(AreaOutline));
    Agent(agent).obstacle_active = active;
    // Fetched anew in each pass, because the vector gains an entry per pass and may move its
    // storage as it grows.
    const uint32_t entry = U32VectorPush64(occupied.record + uint32_t(offsetof(TableRecord, change_entries)));
    // The state starts one past leaving, so a change to leaving can be told from an entry nobody
    // touched.
    At<AreaChangeEntry>(entry) = {kOccupantLeaving + 1, object};
    At<orvix::be<uint32_t>>(AreaVectorEmplace(agent + uint32_t(offsetof(AreaAgent, areas)), 4)) = occupied.record;
    AreaTrackObject(a.record, object, 1);
    AreaTrackObject(a.record, object, 0);
    EXPECT_TRUE(ObjectsOf(a.record).empty());
    EXPECT_EQ(Agent(agent).obstacle_active, 0);
    // The active object's entry stays in the list, marked as leaving; it is not erased.
    EXPECT_EQ(uint32_t(At<AreaChangeEntry>(entry).state), active ? kOccupantLeaving : kOccupantLeaving + 1);
    EXPECT_EQ(uint32_t(Agent(agent).areas.count), active ? 0u : 1u);
  }
}

}  // namespace
}  // namespace tarn::areas
