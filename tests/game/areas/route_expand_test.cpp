// Expanding a route node: which successors each case offers (read back as the nodes that the
// search files), over hand-built areas with a pillar and generated layouts of rooms and doors.
#include <algorithm>
#include <cmath>

#include "game/areas/area_connections.h"
#include "game/areas/link_edge_refresh.h"
#include "game/areas/path_request_queue.h"
#include "game/areas/route_expand_corners.h"
#include "game/areas/route_expand_neighbours.h"
#include "game/areas/route_expand_node.h"
#include "game/areas/route_expansion.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/areas/vertex_rays.h"
#include "game/math/outline_intersect.h"
#include "game/math/object_transform.h"
#include "game/objects/counted_record40.h"
#include "tests/game/areas/area_test_support.h"
#include "tests/support/area_layout.h"

namespace tarn::areas {
namespace {

using orvix::be;
using test::Polygon;

// A room of 10 by 10 with a square pillar from (4, 4) to (6, 6): vertices 0 to 3 the room, 4 to 7
// the pillar (clockwise: (4, 4), (4, 6), (6, 6), (6, 4)).
const Polygon kRoom = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
const Polygon kPillar = {{4, 4}, {4, 6}, {6, 6}, {6, 4}};
// A pillar half a unit off the room's lower wall.
const Polygon kLowPillar = {{4, 0.5f}, {4, 2}, {6, 2}, {6, 0.5f}};

struct Offered {
  uint32_t kind, area, vertex;
  math::Vec3f at;  // a plain point's position, a link's entry
};

class RouteExpandTest : public test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    queue_ = NewZeroed(sizeof(PathRequestQueue));
    *g_path_request_queue = queue_;
  }
  void TearDown() override {
    *g_path_request_queue = 0;
    AreaTest::TearDown();
  }

  uint32_t NewPillarRoom() {
    const uint32_t r = NewRecord({kRoom, kPillar});
    EXPECT_TRUE(OutlineComputeVertexRays(r, r));
    return r;
  }
  // A search toward the goal whose only node is the plain start in area, being expanded; returns
  // the search. The node's copy is node().
  uint32_t NewSearch(uint32_t area, math::Vec3 start, uint32_t goal_area, math::Vec3 goal, float radius = 0.0f) {
    search_ = NewZeroed(sizeof(RouteSearch));
    RouteSearch& s = At<RouteSearch>(search_);
    s.goal = goal;
    s.goal_area = goal_area;
    s.context = search_;
    s.found_node = kNoRouteNode;
    s.pending_node = kNoRouteNode;
    s.interruptible = 1;
    s.goal_radius = radius;
    const uint32_t start_node = RouteNodeArrayEmplace(search_ + uint32_t(offsetof(RouteSearch, nodes)));
    EXPECT_NE(start_node, 0u);
    orvix::console::GuestMemset(start_node, 0, sizeof(RouteNode));
    RouteNode& n = At<RouteNode>(start_node);
    n.point.kind = kPathPlain;
    n.point.area = area;
    n.point.samples.at[0] = start;
    n.parent = kNoRouteNode;
    n.open_position = kNoRouteNode;
    At<RouteSearch>(search_).current_node = 0;
    node_ = NewZeroed(sizeof(RouteNode));
    orvix::console::GuestMemcpy(node_, start_node, sizeof(RouteNode));
    return search_;
  }
  uint32_t node() const { return node_; }
  uint32_t goal() const { return search_ + uint32_t(offsetof(RouteSearch, goal)); }
  void Expand() { RouteExpandNode(node_, goal(), search_, search_); }

  // The nodes filed after the start, in order.
  std::vector<Offered> Nodes() {
    std::vector<Offered> out;
    const core::ShortArray& nodes = At<RouteSearch>(search_).nodes;
    for (uint32_t i = 1; i < nodes.count; ++i) {
      const PathPoint& p = At<RouteNode>(nodes.data + i * uint32_t(sizeof(RouteNode))).point;
      out.push_back({p.kind, p.area, p.vertex, math::Load(p.samples.at[0])});
    }
    return out;
  }
  static std::vector<uint32_t> CornerVertices(const std::vector<Offered>& nodes) {
    std::vector<uint32_t> v;
    for (const Offered& o : nodes) {
      if (o.kind == kPathCorner) v.push_back(o.vertex);
    }
    std::sort(v.begin(), v.end());
    return v;
  }
  static size_t CountKind(const std::vector<Offered>& nodes, uint32_t kind) {
    return size_t(std::count_if(nodes.begin(), nodes.end(), [&](const Offered& o) { return o.kind == kind; }));
  }

  uint32_t queue_ = 0;
  uint32_t search_ = 0;
  uint32_t node_ = 0;
};

// The test of a straight move: without a radius the move is blocked only where it crosses the
// outline, by the corner of the first crossed edge nearer to its line (a cut of 0.08 at the
// pillar's corner (4, 4) is caught); a start on the outline is no crossing; a crossing at the
// skipped vertex leaves no corner; with a radius the corridor test decides.
TEST_F(RouteExpandTest, AStraightMoveIsBlockedWhereItCutsTheOutline) {
  const uint32_t room = NewPillarRoom();
  struct Case {
    const char* name;
    math::Vec3 a, b;
    float radius;
    bool skip_corner;
    bool blocked;
    uint32_t found, vertex, prev, next;
  };
  const Case cases[] = {
      {"a cut of the pillar's corner", {3, 5.08f, 0}, {5.08f, 3, 0}, 0.0f, false, true, 1, 4, 7, 5},
      {"the same cut the other way", {5.08f, 3, 0}, {3, 5.08f, 0}, 0.0f, false, true, 1, 4, 7, 5},
      {"passing the corner outside", {3, 4.9f, 0}, {4.9f, 3, 0}, 0.0f, false, false, 0, 0, 0, 0},
      {"from a start on the wall", {0, 5, 0}, {3, 5, 0}, 0.0f, false, false, 0, 0, 0, 0},
      {"through the pillar's middle", {2, 5.2f, 0}, {8, 5.2f, 0}, 0.0f, false, true, 1, 5, 4, 6},
      {"a cut at the skipped corner", {3, 5.08f, 0}, {5.08f, 3, 0}, 0.0f, true, true, 0, 4, 7, 5},
      {"within a radius of the corner", {3, 4.7f, 0}, {4.7f, 3, 0}, 0.5f, false, true, 1, 4, 7, 5},
      {"beyond the radius", {3, 4.3f, 0}, {4.3f, 3, 0}, 0.5f, false, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t context = NewSearch(room, c.a, room, c.b, c.radius);
    math::CorridorCornerResult out{};
    const IgnoredVertex skip = c.skip_corner ? IgnoredVertex(4) : IgnoredVertex();
    EXPECT_EQ(ExpansionMoveBlocked(room, &out, c.a, c.b, skip, context), c.blocked);
    EXPECT_EQ(out.found, c.found);
    if (c.found == 0) continue;
    EXPECT_EQ(out.vertex, c.vertex);
    EXPECT_EQ(out.prev, c.prev);
    EXPECT_EQ(out.next, c.next);
  }
}

// The goal in the node's own area.
TEST_F(RouteExpandTest, GoalInTheOwnArea) {
  struct Case {
    const char* name;
    math::Vec3 start, goal;
    float radius;
    bool goal_offered;
    std::vector<uint32_t> corners;
  };
  const Case cases[] = {
      {"visible, no radius: only the goal", {1, 1, 0}, {9, 2, 0}, 0.0f, true, {}},
      {"visible, a radius that brushes nothing: only the goal", {1, 1, 0}, {9, 2, 0}, 0.5f, true, {}},
      // The pillar's corners seen from (1, 5): (4, 4) and (4, 6).
      {"behind the pillar: only its visible corners", {1, 5, 0}, {9, 5, 0}, 0.0f, false, {4, 5}},
      // 0.2 above the pillar's top: the disc brushes (4, 6); its turn comes first, then the corners
      // (whose turn at (4, 6) is the same node).
      {"a vertex blocks the disc: its turn instead of the goal", {1, 6.2f, 0}, {9, 6.2f, 0}, 0.5f, false, {4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t room = NewPillarRoom();
    NewSearch(room, c.start, room, c.goal, c.radius);
    Expand();
    const std::vector<Offered> nodes = Nodes();
    EXPECT_EQ(CountKind(nodes, kPathPlain), c.goal_offered ? 1u : 0u);
    if (c.goal_offered) {
      EXPECT_EQ(nodes[0].at.x, c.goal.x);
      EXPECT_EQ(nodes[0].area, room);
    }
    EXPECT_EQ(CornerVertices(nodes), c.corners);
    if (c.radius != 0.0f && !c.goal_offered) {
      ASSERT_FALSE(nodes.empty());
      EXPECT_EQ(nodes[0].kind, uint32_t(kPathCorner));
      EXPECT_EQ(nodes[0].vertex, 5u) << "the blocking vertex's turn is offered first";
    }
  }
}

TEST_F(RouteExpandTest, APendingRebuildInterruptsOnlyAnInterruptibleSearch) {
  for (const uint8_t interruptible : {1, 0}) {
    SCOPED_TRACE(int(interruptible));
    const uint32_t room = NewPillarRoom();
    NewSearch(room, {1, 5, 0}, room, {9, 5, 0});
    At<RouteSearch>(search_).interruptible = interruptible;
    At<PathRequestQueue>(queue_).stop = 1;
    Expand();
    EXPECT_EQ(At<RouteSearch>(search_).interrupted, interruptible);
    EXPECT_EQ(Nodes().size(), interruptible ? 0u : 2u) << "the corners wait for the continued expansion";
    At<PathRequestQueue>(queue_).stop = 0;
  }
}

TEST_F(RouteExpandTest, CornerExpansion) {
  struct Case {
    const char* name;
    Polygon pillar;
    math::Vec3 start;
    float radius;
    std::vector<uint32_t> corners;
  };
  const Case cases[] = {
      {"a convex room offers nothing", {}, {5, 5, 0}, 0.0f, {}},
      {"the visible corners of the pillar", kPillar, {5, 1, 0}, 0.0f, {4, 7}},
      // A pillar near the wall: the ray of (4, 0.5) is about 0.7 long, too short for a radius of 1.
      {"without radius both near corners", kLowPillar, {1, 1, 0}, 0.0f, {4, 5}},
      {"a corner too tight for the radius is skipped", kLowPillar, {1, 1, 0}, 1.0f, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Polygon> polygons = {kRoom};
    if (!c.pillar.empty()) polygons.push_back(c.pillar);
    const uint32_t room = NewRecord(polygons);
    ASSERT_TRUE(OutlineComputeVertexRays(room, room));
    NewSearch(room, c.start, room, c.start, c.radius);
    RouteExpandCorners(node(), search_, search_);
    EXPECT_EQ(CornerVertices(Nodes()), c.corners);
  }
}

// A corner turn being expanded does not block itself, and turns it offers at its own vertex are
// the same node (not filed again).
TEST_F(RouteExpandTest, ACornerTurnNodeIgnoresItsOwnVertex) {
  const uint32_t room = NewPillarRoom();
  NewSearch(room, {1, 5, 0}, room, {9, 5, 0}, 0.3f);
  Expand();
  const std::vector<Offered> first = Nodes();
  ASSERT_EQ(CornerVertices(first), (std::vector<uint32_t>{4, 5}));
  // Expand the turn at (4, 6) as the search's current node.
  const core::ShortArray& nodes = At<RouteSearch>(search_).nodes;
  uint32_t turn = 0;
  for (uint32_t i = 1; i < nodes.count; ++i) {
    if (At<RouteNode>(nodes.data + i * uint32_t(sizeof(RouteNode))).point.vertex == 5u) turn = i;
  }
  ASSERT_NE(turn, 0u);
  orvix::console::GuestMemcpy(node_, nodes.data + turn * uint32_t(sizeof(RouteNode)), sizeof(RouteNode));
  At<RouteSearch>(search_).current_node = uint16_t(turn);
  Expand();
  const std::vector<Offered> after = Nodes();
  ASSERT_GT(after.size(), first.size());
  const std::vector<Offered> added(after.begin() + long(first.size()), after.end());
  EXPECT_EQ(CountKind(added, kPathPlain), 0u) << "the goal lies behind the pillar still";
  for (const Offered& o : added) EXPECT_NE(o.vertex, 5u);
}

class RouteExpandLayoutTest : public RouteExpandTest {
 protected:
  tarn::test::AreaLayout Layout(uint32_t columns, uint32_t link_objects = 0, uint32_t holes = 0) {
    tarn::test::AreaLayoutOptions o;
    o.rows = 1;
    o.columns = columns;
    o.extra_doors = 0;
    o.holes = holes;
    o.obstacles = 0;
    o.link_objects = link_objects;
    tarn::test::AreaLayout l = tarn::test::BuildAreaLayout(o);
    // The frame's link refresh gives the doors' corners their rays in merged outlines.
    const uint32_t pass = NewZeroed(sizeof(objects::GameObject));
    for (const tarn::test::LayoutRoom& r : l.rooms) TableRecordRefreshLinkEdges(r.record, pass);
    return l;
  }
  math::Vec3 Centre(const tarn::test::LayoutRoom& r) { return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, 0}; }
  // The chain list of every connection of the area, flagged, as the neighbour expansion makes it.
  uint32_t AllConnections(bridge::GuestStackFrame& frame, uint32_t area) {
    const uint32_t list = frame.Local<AreaVector>().address();
    const TableRecord& r = Record(area);
    for (uint32_t k = 0; k < r.connection_count; ++k) {
      uint32_t c = Connection(area, k);
      if (!(At<AreaConnection>(c).flags & ConnectionBits::kStandsForPassage)) c = Partner(c);
      At<ChainListElement>(U32VectorPush64(list)) = {c, 1, {}};
    }
    return list;
  }
  uint32_t Connection(uint32_t area, uint32_t k) { return Record(area).connections + k * uint32_t(sizeof(AreaConnection)); }
  uint32_t Partner(uint32_t c) {
    ConnectionFindPartner(c);
    return At<AreaConnection>(c).partner;
  }
  math::Vec3 Approach(uint32_t area, uint32_t k) {
    math::Vec3 a{};
    EXPECT_TRUE(ConnectionApproachPoint(Partner(Connection(area, k)), &a));
    return a;
  }
  // A point 3 units from the room's centre, on the far side of it from p.
  math::Vec3 Behind(const tarn::test::LayoutRoom& room, const math::Vec3& p) {
    const math::Vec3f c = math::Load(Centre(room));
    const float dx = float(p.x) - c.x, dy = float(p.y) - c.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    return {c.x - 3 * dx / length, c.y - 3 * dy / length, 0};
  }
};

// Straight through the door across the shared edges: the goal alone (no links, no corners though
// a link object stands in the room); along the door's end a radius brushes its corner instead.
TEST_F(RouteExpandLayoutTest, AGoalInTheNextRoomSeenThroughTheDoor) {
  struct Case {
    const char* name;
    float along;  // from the door's middle (0) or from its lower end (1)
    float radius;
    bool goal_alone;
  };
  const Case cases[] = {
      {"through the middle", 0.0f, 0.0f, true},
      {"through the middle with a radius", 0.0f, 0.5f, true},
      {"0.2 inside the door's end with a radius of 0.5", 1.0f, 0.5f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tarn::test::AreaLayout l = Layout(2, 1);
    const tarn::test::LayoutDoor& d = l.doors[0];
    const tarn::test::LayoutRoom &a = l.rooms[d.room_a], &b = l.rooms[d.room_b];
    const float v = c.along == 0.0f ? (d.lo + d.hi) / 2 : d.lo + 0.2f;
    // Across the wall line at the same coordinate along it.
    const auto at = [&](float across) { return d.east_west ? math::Vec3{across, v, 0} : math::Vec3{v, across, 0}; };
    const float a0 = d.east_west ? a.x0 : a.y0, b1 = d.east_west ? b.x1 : b.y1;
    NewSearch(a.record, at(a0 + 1), b.record, at(b1 - 1), c.radius);
    Expand();
    const std::vector<Offered> nodes = Nodes();
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(CountKind(nodes, kPathLink), c.goal_alone ? 0u : 1u) << "links follow only a blocked goal";
    if (c.goal_alone) {
      ASSERT_EQ(nodes.size(), 1u);
      EXPECT_EQ(nodes[0].kind, uint32_t(kPathPlain));
      EXPECT_EQ(nodes[0].area, b.record);
    } else {
      EXPECT_EQ(CountKind(nodes, kPathPlain), 0u);
      EXPECT_EQ(nodes[0].kind, uint32_t(kPathCorner)) << "the turn at the brushed corner first";
    }
  }
}

TEST_F(RouteExpandLayoutTest, AHiddenGoalInTheNextRoomGivesTheMergedCornersOnly) {
  const tarn::test::AreaLayout l = Layout(2);
  const tarn::test::LayoutDoor& d = l.doors[0];
  const tarn::test::LayoutRoom &a = l.rooms[d.room_a], &b = l.rooms[d.room_b];
  // From a corner of room a to the far corner of room b past the door's end: the wall hides it
  // unless the door spans the whole wall.
  if (d.lo <= (d.east_west ? a.y0 : a.x0) + 0.5f && d.hi >= (d.east_west ? a.y1 : a.x1) - 0.5f) GTEST_SKIP();
  const bool low_side = d.lo - (d.east_west ? a.y0 : a.x0) > (d.east_west ? a.y1 : a.x1) - d.hi;
  const float wall_far = d.east_west ? (low_side ? a.y1 - 0.5f : a.y0 + 0.5f) : (low_side ? a.x1 - 0.5f : a.x0 + 0.5f);
  const float other_far = d.east_west ? (low_side ? b.y0 + 0.5f : b.y1 - 0.5f) : (low_side ? b.x0 + 0.5f : b.x1 - 0.5f);
  const math::Vec3 start = d.east_west ? math::Vec3{a.x1 - 0.5f, wall_far, 0} : math::Vec3{wall_far, a.y1 - 0.5f, 0};
  const math::Vec3 goal = d.east_west ? math::Vec3{b.x0 + 0.5f, other_far, 0} : math::Vec3{other_far, b.y0 + 0.5f, 0};
  NewSearch(a.record, start, b.record, goal);
  Expand();
  const std::vector<Offered> nodes = Nodes();
  EXPECT_EQ(CountKind(nodes, kPathPlain), 0u);
  EXPECT_GT(CountKind(nodes, kPathCorner), 0u);
  EXPECT_EQ(CountKind(nodes, kPathLink), 0u);
}

// A goal that no connection of the room leads into: the approach points of its doors, each once;
// no corner is examined, by the neighbour expansion or (no link being out of sight) by the own
// area's.
TEST_F(RouteExpandLayoutTest, AGoalTwoRoomsAwayGetsTheApproachPointsOfTheDoors) {
  for (const bool dispatched : {false, true}) {
    SCOPED_TRACE(dispatched ? "through RouteExpandNode" : "RouteExpandNeighbours");
    const tarn::test::AreaLayout l = Layout(3);
    const uint32_t end = 0, far = 2;
    const TableRecord& r = Record(l.rooms[end].record);
    ASSERT_GT(uint32_t(r.connection_count), 0u);
    NewSearch(l.rooms[end].record, Centre(l.rooms[end]), l.rooms[far].record, Centre(l.rooms[far]));
    if (dispatched) {
      Expand();
    } else {
      EXPECT_EQ(RouteExpandNeighbours(node(), search_, search_), 0u) << "every approach is in sight";
    }
    const std::vector<Offered> nodes = Nodes();
    EXPECT_EQ(nodes.size(), uint32_t(r.connection_count));
    for (const Offered& o : nodes) {
      EXPECT_EQ(o.kind, uint32_t(kPathPlain));
      EXPECT_EQ(o.area, l.rooms[1].record) << "the approach lies on the far side of the door";
    }
  }
}

// From behind the end room's pillar the door's approach point is hidden: the corners of the
// outline merged with the next room are offered instead, unless a pending rebuild interrupts.
TEST_F(RouteExpandLayoutTest, AHiddenApproachLeadsToTheMergedCorners) {
  struct Case {
    const char* name;
    uint8_t stop, interruptible;
    uint32_t result;
    bool corners;
  };
  const Case cases[] = {
      {"uninterrupted", 0, 1, 1, true},
      {"interrupted", 1, 1, 0, false},
      {"a rebuild pending but not interruptible", 1, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tarn::test::AreaLayout l = Layout(3, 0, 3);
    const tarn::test::LayoutRoom& end = l.rooms[0];
    ASSERT_EQ(uint32_t(Record(end.record).connection_count), 1u);
    const math::Vec3 start = Behind(end, Approach(end.record, 0));
    NewSearch(end.record, start, l.rooms[2].record, Centre(l.rooms[2]));
    At<RouteSearch>(search_).interruptible = c.interruptible;
    At<PathRequestQueue>(queue_).stop = c.stop;
    EXPECT_EQ(RouteExpandNeighbours(node(), search_, search_), c.result);
    const std::vector<Offered> nodes = Nodes();
    EXPECT_EQ(CountKind(nodes, kPathPlain), 0u);
    EXPECT_EQ(CountKind(nodes, kPathCorner) >= 2, c.corners) << "at least the pillar's two visible corners";
    for (const Offered& o : nodes) EXPECT_TRUE(o.area == end.record || o.area == l.rooms[1].record);
    At<PathRequestQueue>(queue_).stop = 0;
  }
}

// The outline merged around one area of origin numbers that area's vertices both ways alike,
// whichever area its merge lists name first.
TEST_F(RouteExpandLayoutTest, AnOriginsMergedVerticesMapBothWays) {
  const tarn::test::AreaLayout l = Layout(3, 0, 3);
  for (const tarn::test::LayoutRoom& room : l.rooms) {
    bridge::GuestStackFrame frame;
    const uint32_t list = AllConnections(frame, room.record);
    {
      const MergedOutline merged(frame, list, room.record);
      uint32_t mapped = 0;
      for (uint32_t m = 0; m < Outline(merged.record()).vertices.count; ++m) {
        be<uint32_t> own = 0;
        if (merged.Owner(m, &own) != room.record) continue;
        const IgnoredVertex found = merged.Find(room.record, own);
        ASSERT_NE(found.get(), nullptr);
        EXPECT_EQ(uint32_t(*found.get()), m);
        ++mapped;
      }
      EXPECT_GE(mapped, 4u + 4u) << "the room's walls and its pillar";
    }
    U32VectorFree(list);
  }
}

// With one door's approach hidden behind the pillar and another's in sight, the merged corners are
// offered, but not the ends of the door whose approach point was offered.
TEST_F(RouteExpandLayoutTest, TheEndsOfAnOfferedPassageAreNoCorners) {
  uint32_t checked = 0;
  for (uint64_t seed = 1; seed <= 30 && checked < 3; ++seed) {
    tarn::test::AreaLayoutOptions o;
    o.seed = seed;
    o.extra_doors = 1;
    o.holes = 4;
    o.obstacles = 0;
    o.link_objects = 0;
    const tarn::test::AreaLayout l = tarn::test::BuildAreaLayout(o);
    const uint32_t pass = NewZeroed(sizeof(objects::GameObject));
    for (const tarn::test::LayoutRoom& r : l.rooms) TableRecordRefreshLinkEdges(r.record, pass);
    for (const tarn::test::LayoutRoom& room : l.rooms) {
      const uint32_t n = Record(room.record).connection_count;
      for (uint32_t hidden = 0; hidden < n; ++hidden) {
        const math::Vec3 start = Behind(room, Approach(room.record, hidden));
        // The other connection in sight, and one of its ends among the visible corners.
        std::vector<uint32_t> ends;
        bool hidden_crosses = false;
        {
          bridge::GuestStackFrame frame;
          const uint32_t list = AllConnections(frame, room.record);
          {
            const MergedOutline merged(frame, list, room.record);
            const math::Vec3 a = Approach(room.record, hidden);
            hidden_crosses = math::OutlineSegmentCrosses(&merged.info(), &start, &a) != 0;
            std::vector<math::SilhouetteRecord>& records = CornerScratch(merged.info());
            const uint32_t k = VisibleCorners(merged.info(), start, records);
            for (uint32_t j = 0; j < n && hidden_crosses; ++j) {
              const math::Vec3 b = Approach(room.record, j);
              if (j == hidden || math::OutlineSegmentCrosses(&merged.info(), &start, &b) != 0) continue;
              const AreaConnection& q = At<AreaConnection>(Partner(Connection(room.record, j)));
              for (uint32_t i = 0; i < k; ++i) {
                be<uint32_t> own = 0;
                if (merged.Owner(records[i].vertex, &own) != room.record) continue;
                if (own == q.other_first || own == q.other_second) ends.push_back(own);
              }
            }
          }
          U32VectorFree(list);
        }
        if (ends.empty()) continue;
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        NewSearch(room.record, start, 0, start);
        EXPECT_EQ(RouteExpandNeighbours(node(), search_, search_), 1u);
        const std::vector<Offered> nodes = Nodes();
        EXPECT_GE(CountKind(nodes, kPathPlain), 1u);
        EXPECT_GE(CountKind(nodes, kPathCorner), 1u);
        for (const Offered& x : nodes) {
          if (x.kind != kPathCorner || x.area != room.record) continue;
          EXPECT_EQ(std::count(ends.begin(), ends.end(), x.vertex), 0) << "vertex " << x.vertex;
        }
        ++checked;
        break;
      }
    }
  }
  EXPECT_GT(checked, 0u) << "no layout had a hidden and a visible door in one room";
}

TEST_F(RouteExpandLayoutTest, AnAreaWithoutConnectionsOffersNoNeighbours) {
  const uint32_t room = NewPillarRoom();
  NewSearch(room, {1, 1, 0}, 0, {20, 20, 0});
  EXPECT_EQ(RouteExpandNeighbours(node(), search_, search_), 0u);
  EXPECT_TRUE(Nodes().empty());
}

TEST_F(RouteExpandLayoutTest, UsableLinkObjectsBecomeLinkNodesToTheirChainsOtherEnd) {
  const tarn::test::AreaLayout l = Layout(2, 1);
  ASSERT_EQ(l.link_objects.size(), 1u);
  const tarn::test::LayoutLinkObject& link = l.link_objects[0];
  const auto position = [&](uint32_t object) { return math::Load(At<math::Vec3>(math::ObjectPositionPtr(object))); };
  objects::CountedRecord40& chain = At<objects::CountedRecord40>(link.chain);
  objects::GameObject& entry = At<objects::GameObject>(link.entry);
  struct Case {
    const char* name;
    bool enter_at_last;
    void (*spoil)(objects::CountedRecord40&, objects::GameObject&);
    bool offered;
  };
  const Case cases[] = {
      {"entered at the first element", false, nullptr, true},
      {"entered at the last element", true, nullptr, true},
      {"chain flags without the usable bit", false, [](objects::CountedRecord40& c, objects::GameObject&) { c.flags = 0; }, false},
      {"chain word without bit 0x1", false, [](objects::CountedRecord40& c, objects::GameObject&) { c.current_word = 2; }, false},
      {"object not a chain link", false, [](objects::CountedRecord40&, objects::GameObject& o) { o.kind = 0; }, false},
      {"chain without elements", false, [](objects::CountedRecord40& c, objects::GameObject&) { c.edges.count = 0; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const objects::CountedRecord40 chain_before = chain;
    const objects::GameObject entry_before = entry;
    if (c.spoil != nullptr) c.spoil(chain, entry);
    const uint32_t in = c.enter_at_last ? link.exit : link.entry;
    const uint32_t out = c.enter_at_last ? link.entry : link.exit;
    const tarn::test::LayoutRoom& room = l.rooms[c.enter_at_last ? link.room_exit : link.room_entry];
    NewSearch(room.record, Centre(room), 0, {0, 0, 0});
    RouteExpandLinks(node(), goal(), search_, search_);
    const std::vector<Offered> nodes = Nodes();
    const auto links = CountKind(nodes, kPathLink);
    if (c.offered) {
      ASSERT_EQ(links, 1u);
      const PathPoint& p = At<RouteNode>(At<RouteSearch>(search_).nodes.data + uint32_t(sizeof(RouteNode))).point;
      EXPECT_EQ(uint32_t(p.samples.link.object), in);
      EXPECT_EQ(uint32_t(p.area), room.record);
      EXPECT_EQ(uint32_t(p.samples.link.target_area), l.rooms[c.enter_at_last ? link.room_entry : link.room_exit].record);
      EXPECT_EQ(math::Load(p.samples.link.entry).x, position(in).x);
      EXPECT_EQ(math::Load(p.samples.link.exit).y, position(out).y);
      const math::Vec3f a = position(link.entry), b = position(link.exit);
      const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
      EXPECT_FLOAT_EQ(float(p.samples.link.length), std::sqrt(dx * dx + dy * dy + dz * dz)) << "the same from either end";
    } else {
      EXPECT_EQ(links, 0u);
    }
    chain = chain_before;
    entry = entry_before;
  }
}

}  // namespace
}  // namespace tarn::areas
