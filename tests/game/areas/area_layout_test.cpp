// The generated layouts the route and merge tests stand on: rooms whose records hold their host
// polygons, doors that became matching connections, pillars that are holes, obstacles ready to
// enter their room and chains that lead from room to room.
#include "tests/support/area_layout.h"

#include "game/areas/area_agent.h"
#include "game/areas/area_connections.h"
#include "game/areas/area_links.h"
#include "game/areas/area_reach.h"
#include "game/areas/path_request_queue.h"
#include "tests/game/areas/area_test_support.h"

namespace tarn::areas {
namespace {

using tarn::test::AreaLayout;
using tarn::test::AreaLayoutOptions;

// Builds layouts from a seed and grid options, then compares the layout's own description with the
// area records made from it: outlines, holes, connections, change entries and reachability. A
// room's index in the layout leads to its record address, through which the tests read the record.
// The fixture gives each test a fresh path request queue and wraps the point and reach queries.
// Two tests also change what they built, one by dropping the connections and one by activating the
// obstacles.
class AreaLayoutTest : public test::AreaTest {
 protected:
  // The queue pointer is a global, so each test gets a zeroed queue of its own and no request
  // carries over from the test before.
  void SetUp() override {
    AreaTest::SetUp();
    *g_path_request_queue = NewZeroed(sizeof(PathRequestQueue));
  }
  bool Contains(uint32_t record, float x, float y) {
    const math::Vec3 p{x, y, 0.0f};
    return TableRecordContainsPoint(record, &p) != 0;
  }
  // Advancing the stamp before each query makes queries in a row separate searches.
  uint32_t Reachable(uint32_t from, uint32_t to) {
    AreaSearchStampAdvance();
    return AreaReachable(from, to);
  }
};

// The tests count on these fixed numbers: two pillars shared out over all rooms, and one link
// object per layout.
AreaLayoutOptions Grid(uint64_t seed, uint32_t rows, uint32_t columns) {
  AreaLayoutOptions o;
  o.seed = seed;
  o.rows = rows;
  o.columns = columns;
  o.holes = 2;
  o.obstacles = 4;
  o.link_objects = 1;
  return o;
}

TEST_F(AreaLayoutTest, TheSameSeedGivesTheSameLayout) {
  const AreaLayout a = tarn::test::BuildAreaLayout(Grid(7, 3, 3));
  const AreaLayout b = tarn::test::BuildAreaLayout(Grid(7, 3, 3));
  const AreaLayout c = tarn::test::BuildAreaLayout(Grid(8, 3, 3));
  ASSERT_EQ(a.doors.size(), b.doors.size());
  // A different door count is enough to differ; with equal counts a moved door decides. The bound
  // check in the loop covers a layout c with fewer doors than a.
  bool differs = a.doors.size() != c.doors.size();
  for (uint32_t i = 0; i < a.doors.size(); ++i) {
    EXPECT_EQ(a.doors[i].room_a, b.doors[i].room_a);
    EXPECT_EQ(a.doors[i].room_b, b.doors[i].room_b);
    EXPECT_EQ(a.doors[i].lo, b.doors[i].lo);
    EXPECT_EQ(a.doors[i].hi, b.doors[i].hi);
    if (i < c.doors.size()) differs |= a.doors[i].lo != c.doors[i].lo || a.doors[i].room_a != c.doors[i].room_a;
  }
  for (uint32_t i = 0; i < a.obstacles.size(); ++i) {
    EXPECT_EQ(a.obstacles[i].room, b.obstacles[i].room);
    EXPECT_EQ(a.obstacles[i].x, b.obstacles[i].x);
  }
  EXPECT_TRUE(differs) << "another seed, another layout";
  EXPECT_EQ(a.doors.size(), 9u) << "eight to join nine rooms, one extra";
}

TEST_F(AreaLayoutTest, RecordsHoldTheRoomsPolygonsWithPillarsAsHoles) {
  for (uint64_t seed : {1u, 2u, 3u}) {
    const AreaLayout l = tarn::test::BuildAreaLayout(Grid(seed, 2, 3));
    uint32_t holes = 0;
    for (uint32_t i = 0; i < l.rooms.size(); ++i) {
      const tarn::test::LayoutRoom& r = l.rooms[i];
      const auto polygons = l.Polygons(i);
      ASSERT_EQ(Outline(r.record).polygon_sizes.count, polygons.size());
      // The record keeps the vertices of all polygons in one run, so v counts on from one polygon
      // to the next: a hole behind a four-corner contour starts at vertex 4.
      uint32_t v = 0;
      for (const tarn::test::LayoutPolygon& p : polygons) {
        for (const tarn::test::LayoutPoint& q : p) {
          EXPECT_EQ(Vertex(r.record, v).x, q.x);
          EXPECT_EQ(Vertex(r.record, v).y, q.y);
          ++v;
        }
      }
      EXPECT_EQ(Outline(r.record).vertex_rays.count, v);
      const tarn::test::LayoutPoint free = l.FreePoint(i);
      EXPECT_TRUE(Contains(r.record, free.x, free.y)) << "seed " << seed << " room " << i;
      EXPECT_FALSE(Contains(r.record, r.x1 + 0.25f, free.y)) << "in the gap";
      if (!r.hole.empty()) {
        ++holes;
        EXPECT_FALSE(Contains(r.record, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2)) << "the pillar is a hole";
      }
    }
    EXPECT_EQ(holes, 2u);
  }
}

TEST_F(AreaLayoutTest, DoorsBecomeConnectionsOnBothSides) {
  const AreaLayout l = tarn::test::BuildAreaLayout(Grid(11, 3, 3));
  // Each door counts once for either room it joins, which gives the number of connections that
  // room's record must hold.
  std::vector<uint32_t> doors(l.rooms.size());
  for (const tarn::test::LayoutDoor& d : l.doors) {
    ++doors[d.room_a];
    ++doors[d.room_b];
  }
  for (uint32_t i = 0; i < l.rooms.size(); ++i) {
    ASSERT_EQ(Record(l.rooms[i].record).connection_count, doors[i]) << "room " << i;
  }
  for (const tarn::test::LayoutDoor& d : l.doors) {
    // Finds the first connection of a room that leads to the other room's table, or null. The
    // checks below therefore count on no two doors joining the same pair of rooms.
    const auto connection = [&](uint32_t room, uint32_t other) -> const AreaConnection* {
      const TableRecord& r = Record(l.rooms[room].record);
      for (uint32_t k = 0; k < r.connection_count; ++k) {
        const AreaConnection& c = At<AreaConnection>(r.connections + k * uint32_t(sizeof(AreaConnection)));
        if (c.other_side == l.rooms[other].table) return &c;
      }
      return nullptr;
    };
    const AreaConnection* a = connection(d.room_a, d.room_b);
    const AreaConnection* b = connection(d.room_b, d.room_a);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The stretch spans the door's two corners on each side.
    const std::vector<uint32_t> ends_a = {a->own_first, a->own_second};
    EXPECT_TRUE((ends_a == std::vector<uint32_t>{d.vertex_a_lo, d.vertex_a_hi}) ||
                (ends_a == std::vector<uint32_t>{d.vertex_a_hi, d.vertex_a_lo}));
    // Either order of the corners passes above, but both sides must agree on which end comes
    // first.
    EXPECT_EQ(a->own_first, b->other_first);
    EXPECT_EQ(b->own_first, a->other_first);
  }
  for (uint32_t i = 1; i < l.rooms.size(); ++i) EXPECT_EQ(Reachable(l.rooms[0].record, l.rooms[i].record), 1u);
}

TEST_F(AreaLayoutTest, LinkObjectsChainOneRoomToAnother) {
  const AreaLayout l = tarn::test::BuildAreaLayout(Grid(5, 1, 4));
  ASSERT_EQ(l.link_objects.size(), 1u);
  const tarn::test::LayoutLinkObject& k = l.link_objects[0];
  EXPECT_NE(k.room_entry, k.room_exit);
  // With every connection count at zero, a route between rooms has to use the link object.
  for (const tarn::test::LayoutRoom& r : l.rooms) Record(r.record).connection_count = 0;  // no doors
  EXPECT_EQ(Reachable(l.rooms[k.room_entry].record, l.rooms[k.room_exit].record), 1u);
  EXPECT_EQ(Reachable(l.rooms[k.room_exit].record, l.rooms[k.room_entry].record), 1u) << "both ends stand in rooms";
  // Picks a room that is neither end of the chain: exit 1 and entry 0 give room 2, while exit 1
  // and entry 2 give room 3.
  const uint32_t other = (k.room_exit + 1) % 4 == k.room_entry ? (k.room_exit + 2) % 4 : (k.room_exit + 1) % 4;
  EXPECT_EQ(Reachable(l.rooms[k.room_entry].record, l.rooms[other].record), 0u);
}

TEST_F(AreaLayoutTest, ObstaclesEnterTheirRoomThroughTheirCarrier) {
  const AreaLayout l = tarn::test::BuildAreaLayout(Grid(3, 2, 2));
  for (const tarn::test::LayoutObstacle& o : l.obstacles) {
    EXPECT_EQ(AreaAgentSetActive(o.agent, o.object, 1, 0, kAgentAnyAreaKind), o.object);
    const AreaVector& entries = Record(l.rooms[o.room].record).change_entries;
    bool listed = false;
    // Entries lie 8 bytes apart and are matched by object, since a room may list several
    // obstacles.
    for (uint32_t i = 0; i < entries.count; ++i) listed |= At<AreaChangeEntry>(entries.data + 8 * i).object == o.object;
    EXPECT_TRUE(listed);
    EXPECT_EQ(uint32_t(At<AreaOutline>(At<AreaAgent>(o.agent).outline).vertices.count), 4u) << "the box's footprint";
  }
}

}  // namespace
}  // namespace tarn::areas
