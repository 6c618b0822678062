/*
 * Builds a seeded grid of rectangular rooms in guest memory, joined by doors and furnished with
 * pillars, obstacles and linked object pairs, for tests of the area code. BuildAreaLayout works in
 * a fixed order, because later steps use the addresses and indices of earlier ones: rooms, doors,
 * outlines with their records, pillars, door links, obstacles, linked objects, and last a rebuild
 * of each record. The helpers allocate zeroed guest blocks and wire them together by address,
 * while the returned AreaLayout keeps the same shapes as host values. All random choices come from
 * one generator, so the number and order of its draws decide the layout.
 */
#include "tests/support/area_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <numeric>

#include "game/areas/area_agent.h"
#include "game/areas/area_object.h"
#include "game/areas/area_reach.h"
#include "game/areas/area_update.h"
#include "game/areas/area_vectors.h"
#include "game/areas/link_tables.h"
#include "game/areas/obstacle_outline.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/math/shapes.h"
#include "game/objects/flag_byte.h"
#include "game/objects/game_object.h"
#include "game/physics/shape_list.h"
#include "orvix/console/memory_routines.h"

namespace tarn::test {
namespace {

using areas::AreaAgent;
using areas::LinkTable;
using core::GuestRef;
using orvix::be;
using Bits = objects::ObjectTypeBits;

// SplitMix64: the same numbers on every platform, unlike the standard distributions.
class LayoutRandom {
 public:
  explicit LayoutRandom(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // n == 0 returns 0 without a draw, so such a call does not shift the numbers that follow.
  uint32_t Below(uint32_t n) { return n == 0 ? 0u : uint32_t(Next() % n); }
  // Uniform in [lo, hi), on a grid of 1/16 so that the corners are exact in binary.
  float Between(float lo, float hi) {
    // An empty or reversed range gives 0 steps and so returns lo. Between(1, 1.0625) has one step:
    // it returns 1 as well but uses up a draw.
    const uint32_t steps = uint32_t(std::max(0.0f, (hi - lo) * 16.0f));
    return lo + float(Below(steps)) / 16.0f;
  }

 private:
  uint64_t state_;
};

uint32_t NewZeroed(uint32_t size) {
  const uint32_t block = core::NewLocked(size);
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in this
  // function. After a failure the caller goes on with address 0. Nothing in this file frees the
  // blocks.
  EXPECT_NE(block, 0u) << "the layout needs " << size << " bytes of heap";
  if (block != 0) orvix::console::GuestMemset(block, 0, size);
  return block;
}

uint32_t NewObject(float x, float y, uint32_t type) {
  const uint32_t object = NewZeroed(sizeof(objects::GameObject));
  objects::GameObject& o = GuestRef<objects::GameObject>(object);
  // The two added bits go with the transform and the extension filled in below, so callers pass
  // only the bits for what they attach themselves.
  o.type = type | Bits::kPlaced | Bits::kExtension;
  o.transform = NewZeroed(sizeof(math::Vec3));
  GuestRef<math::Vec3>(o.transform) = {x, y, 0.0f};
  o.ext = NewZeroed(sizeof(objects::ObjectExtension));
  return object;
}

objects::ObjectExtension& Ext(uint32_t object) {
  // Works only for objects that have an extension, such as those from NewObject.
  return GuestRef<objects::ObjectExtension>(GuestRef<objects::GameObject>(object).ext);
}

uint32_t NewAgent() {
  const uint32_t agent = NewZeroed(sizeof(AreaAgent));
  GuestRef<AreaAgent>(agent).parameter_half = areas::kAgentAnyAreaKind;
  GuestRef<AreaAgent>(agent).exit_edge = areas::kNoExitEdge;
  return agent;
}

void SetWords(core::ShortArray& array, const std::vector<uint32_t>& words) {
  // The extra four bytes keep the block from being of size zero when words is empty.
  const uint32_t data = NewZeroed(4 * uint32_t(words.size()) + 4);
  for (uint32_t i = 0; i < words.size(); ++i) GuestRef<be<uint32_t>>(data + 4 * i) = words[i];
  // Length and capacity are equal, so the array starts out full. Both are 16 bits wide, which
  // limits words to 65535 entries. An earlier block of the array is not released.
  array = {data, uint16_t(words.size()), uint16_t(words.size())};
}

// A link table owning record, one corner object and edge record per point.
uint32_t NewLinkTable(uint32_t record, const LayoutPolygon& points, std::vector<uint32_t>* corners,
                      std::vector<uint32_t>* edges) {
  const uint32_t table = NewZeroed(sizeof(LinkTable));
  GuestRef<LinkTable>(table).flags = areas::LinkTableBits::kOwnArea | objects::RecordFlagBits::kLinked;
  GuestRef<LinkTable>(table).area_link = record;
  for (const LayoutPoint& p : points) {
    const uint32_t corner = NewObject(p.x, p.y, 0);
    // The way back from a corner to its table; Link depends on finding the table from the corner
    // alone.
    Ext(corner).counted_record = table;
    const uint32_t edge = NewZeroed(sizeof(areas::EdgeRecord));
    // Edge i has corner i as its end, so edges, corners and outline points share one index.
    GuestRef<areas::EdgeRecord>(edge).end = corner;
    corners->push_back(corner);
    edges->push_back(edge);
  }
  // Writes the whole vector and not just the edges added here, so the caller has to pass empty
  // vectors.
  SetWords(GuestRef<LinkTable>(table).edges, *edges);
  // Appends the table to the record's list. The room's outline is added before its pillar, the
  // order in which Polygons returns them.
  const uint32_t slot = areas::AreaVectorEmplace(record + uint32_t(offsetof(areas::TableRecord, link_tables)), 4);
  EXPECT_NE(slot, 0u);
  if (slot != 0) GuestRef<be<uint32_t>>(slot) = table;
  return table;
}

uint32_t Link(uint32_t end_a, uint32_t end_b) {
  const uint32_t link = NewZeroed(sizeof(areas::LinkRecord));
  areas::LinkRecord& l = GuestRef<areas::LinkRecord>(link);
  l.flags = areas::kLinkActive;
  l.end_a = end_a;
  l.end_b = end_b;
  for (uint32_t end : {end_a, end_b}) {
    // The link is entered in the tables of both corners, so it can be found from either room. Both
    // tables must exist before Link is called.
    EXPECT_TRUE(core::ShortArrayPushWord(areas::CornerLinkTable(end) + uint32_t(offsetof(LinkTable, links)), link));
  }
  return link;
}

// The room's area object and the carrier whose box spans the room.
void AddAreaObject(LayoutRoom& room, float low, float high) {
  room.area_object = NewZeroed(sizeof(areas::AreaObject));
  areas::AreaObject& j = GuestRef<areas::AreaObject>(room.area_object);
  j.link_flags = areas::AreaLinkBits::kLinked;
  j.owner = room.record;
  j.query_mask = areas::kAgentAnyAreaKind;
  room.carrier = NewObject((room.x0 + room.x1) / 2, (room.y0 + room.y1) / 2, 0);
  const uint32_t child = NewZeroed(sizeof(areas::AreaChildLink));
  GuestRef<areas::AreaChildLink>(child).object = room.carrier;
  // An array of one guest pointer, leading through the child link to the carrier.
  j.children = NewZeroed(4);
  GuestRef<be<uint32_t>>(j.children) = child;
  j.child_count = 1;
  objects::GameObject& c = GuestRef<objects::GameObject>(room.carrier);
  c.kind = objects::GameObjectKind::kCountedEntry;
  c.bounds = NewZeroed(sizeof(math::Aabb));
  // The box is in world coordinates, although the carrier itself stands in the middle of the room.
  GuestRef<math::Aabb>(c.bounds) = {{room.x0, room.y0, low}, {room.x1, room.y1, high}};
  // Leads from the carrier back to the area object. Obstacles refer to the carrier, so this is how
  // one of them leads to its room.
  Ext(room.carrier).counted_record = room.area_object;
}

struct WallCorner {
  float at;  // the coordinate along the wall
  uint32_t door;
  bool lo;   // the door's lo end
};

bool InBox(LayoutPoint p, float x0, float y0, float x1, float y1) {
  // Points on the border count as outside.
  return p.x > x0 && p.x < x1 && p.y > y0 && p.y < y1;
}

}  // namespace

std::vector<LayoutPolygon> AreaLayout::Polygons(uint32_t i) const {
  std::vector<LayoutPolygon> out{rooms[i].outline};
  if (!rooms[i].hole.empty()) out.push_back(rooms[i].hole);
  return out;
}

LayoutPoint AreaLayout::FreePoint(uint32_t i) const {
  const LayoutRoom& r = rooms[i];
  const auto clear = [&](LayoutPoint p) {
    // hole[0] is the pillar's low corner and hole[2] its high one, which holds because
    // BuildAreaLayout lists the corners in that order. The box is widened by 0.5 so that the point
    // keeps its distance.
    if (!r.hole.empty() && InBox(p, r.hole[0].x - 0.5f, r.hole[0].y - 0.5f, r.hole[2].x + 0.5f, r.hole[2].y + 0.5f)) {
      return false;
    }
    for (const LayoutObstacle& o : obstacles) {
      const float m = o.half + 0.5f;
      if (o.room == i && InBox(p, o.x - m, o.y - m, o.x + m, o.y + m)) return false;
    }
    return true;
  };
  // Tries 36 points, at 0.25 to 0.875 of the room in steps of 0.125 each way, and takes the first
  // clear one, so the same layout always gives the same point.
  for (float fy = 0.25f; fy < 1.0f; fy += 0.125f) {
    for (float fx = 0.25f; fx < 1.0f; fx += 0.125f) {
      const LayoutPoint p{r.x0 + fx * (r.x1 - r.x0), r.y0 + fy * (r.y1 - r.y0)};
      if (clear(p)) return p;
    }
  }
  // Marks the test as failed but still returns a point, the room's low corner, so that the caller
  // can go on.
  ADD_FAILURE() << "room " << i << " has no free point";
  return {r.x0, r.y0};
}

AreaLayout BuildAreaLayout(const AreaLayoutOptions& options) {
  LayoutRandom random(options.seed);
  AreaLayout layout;
  const float pitch = options.room_size + options.gap;
  const uint32_t n = options.rows * options.columns;
  // Row by row, so room i has its east neighbour at i + 1 and its north neighbour at i + columns;
  // the pairs below count on it.
  for (uint32_t row = 0; row < options.rows; ++row) {
    for (uint32_t column = 0; column < options.columns; ++column) {
      LayoutRoom r;
      r.row = row;
      r.column = column;
      r.x0 = float(column) * pitch;
      r.y0 = float(row) * pitch;
      r.x1 = r.x0 + options.room_size;
      r.y1 = r.y0 + options.room_size;
      layout.rooms.push_back(r);
    }
  }

  // Doors: a spanning tree over the grid's neighbour pairs in a seeded order, then extra ones.
  struct Pair {
    // a is always the west or south room of the two. The choice of wall further down depends on
    // this.
    uint32_t a, b;
    bool east_west;
  };
  std::vector<Pair> pairs;
  for (uint32_t i = 0; i < n; ++i) {
    if (layout.rooms[i].column + 1 < options.columns) pairs.push_back({i, i + 1, true});
    if (layout.rooms[i].row + 1 < options.rows) pairs.push_back({i, i + options.columns, false});
  }
  // A Fisher-Yates shuffle written out, because std::shuffle may order the same seed differently
  // in another library.
  for (uint32_t i = uint32_t(pairs.size()); i > 1; --i) std::swap(pairs[i - 1], pairs[random.Below(i)]);
  std::vector<uint32_t> group(n);
  std::iota(group.begin(), group.end(), 0u);
  // Finds the group's root and shortens the path on the way by pointing each visited room at its
  // grandparent.
  const auto find = [&](uint32_t x) {
    while (group[x] != x) x = group[x] = group[group[x]];
    return x;
  };
  std::vector<Pair> chosen, rest;
  for (const Pair& p : pairs) {
    // A door is taken only if it joins two groups that are still apart, which ends with n - 1
    // doors and every room reachable. A 2 by 2 grid has 4 pairs: 3 become doors and 1 goes to
    // rest.
    if (find(p.a) != find(p.b)) {
      group[find(p.a)] = find(p.b);
      chosen.push_back(p);
    } else {
      rest.push_back(p);
    }
  }
  for (uint32_t i = 0; i < options.extra_doors && i < rest.size(); ++i) chosen.push_back(rest[i]);
  const float margin = 1.0f;
  for (const Pair& p : chosen) {
    LayoutDoor d;
    d.room_a = p.a;
    d.room_b = p.b;
    d.east_west = p.east_west;
    // For a room size of 12 the length lies in [1, 4). In small rooms the upper bound of 1.0625
    // leaves one step, so the length is exactly 1.
    const float length = random.Between(1.0f, std::max(1.0625f, options.room_size / 3));
    const float start = random.Between(margin, options.room_size - margin - length);
    // Neighbours in a row share y0 and those in a column share x0, so lo and hi are valid on the
    // facing walls of both rooms.
    const float base = p.east_west ? layout.rooms[p.a].y0 : layout.rooms[p.a].x0;
    d.lo = base + start;
    d.hi = d.lo + length;
    layout.doors.push_back(d);
  }

  // Each room's outline: counter-clockwise from its low corner, the door corners on its walls.
  for (uint32_t i = 0; i < n; ++i) {
    LayoutRoom& r = layout.rooms[i];
    std::vector<WallCorner> walls[4];  // south, east, north, west
    for (uint32_t k = 0; k < layout.doors.size(); ++k) {
      const LayoutDoor& d = layout.doors[k];
      if (d.room_a != i && d.room_b != i) continue;
      const bool a = d.room_a == i;
      // The door is on a's east or north wall and on b's west or south wall. An east-west door
      // between rooms 0 and 1 is on wall 1 of room 0 and wall 3 of room 1.
      const uint32_t wall = d.east_west ? (a ? 1u : 3u) : (a ? 2u : 0u);
      walls[wall].push_back({d.lo, k, true});
      walls[wall].push_back({d.hi, k, false});
    }
    const LayoutPoint corners[4] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
    for (uint32_t w = 0; w < 4; ++w) {
      r.outline.push_back(corners[w]);
      // South and east run with the axis, north and west against it.
      const bool forward = w < 2;
      // Puts door corners in walking order: a door from 2 to 4 gives 2, 4 on the south wall and 4,
      // 2 on the north wall.
      std::sort(walls[w].begin(), walls[w].end(),
                [forward](const WallCorner& x, const WallCorner& y) { return forward ? x.at < y.at : x.at > y.at; });
      for (const WallCorner& c : walls[w]) {
        LayoutDoor& d = layout.doors[c.door];
        // Read before the push, so it is the new point's own position. NewLinkTable makes one
        // corner per point, so the same index later selects the corner to link.
        const uint32_t index = uint32_t(r.outline.size());
        (d.room_a == i ? (c.lo ? d.vertex_a_lo : d.vertex_a_hi) : (c.lo ? d.vertex_b_lo : d.vertex_b_hi)) = index;
        r.outline.push_back(w == 0 || w == 2 ? LayoutPoint{c.at, w == 0 ? r.y0 : r.y1}
                                             : LayoutPoint{w == 1 ? r.x1 : r.x0, c.at});
      }
    }
    r.record = areas::TableRecordCreate();
    EXPECT_NE(r.record, 0u);
    GuestRef<areas::AreaOutline>(r.record).min_height = options.low;
    GuestRef<areas::AreaOutline>(r.record).max_height = options.high;
    // Needs the finished outline, since a corner is created for each point that is in it now.
    r.table = NewLinkTable(r.record, r.outline, &r.corners, &r.edges);
    AddAreaObject(r, options.low, options.high);
  }

  // Pillars, clockwise, in rooms of a seeded order.
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  for (uint32_t i = n; i > 1; --i) std::swap(order[i - 1], order[random.Below(i)]);
  // Each room occurs once in order, so no room gets two pillars, and asking for more than n gives
  // n.
  for (uint32_t k = 0; k < options.holes && k < n; ++k) {
    LayoutRoom& r = layout.rooms[order[k]];
    const float h = options.room_size / 10;
    const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    // A room of size 10 gets a pillar 2 wide in its middle. The corners run against the direction
    // of the outline and start at the low one, so [0] and [2] span the box that the point searches
    // use.
    r.hole = {{cx - h, cy - h}, {cx - h, cy + h}, {cx + h, cy + h}, {cx + h, cy - h}};
    r.hole_table = NewLinkTable(r.record, r.hole, &r.hole_corners, &r.hole_edges);
  }

  for (LayoutDoor& d : layout.doors) {
    const LayoutRoom& a = layout.rooms[d.room_a];
    const LayoutRoom& b = layout.rooms[d.room_b];
    // Low end is joined to low end and high to high, so the two links run side by side across the
    // gap between the rooms.
    d.link_lo = Link(a.corners[d.vertex_a_lo], b.corners[d.vertex_b_lo]);
    d.link_hi = Link(a.corners[d.vertex_a_hi], b.corners[d.vertex_b_hi]);
  }

  // A point of a room off its pillar (with room for a box of half size h), drawn until one fits.
  const auto draw_point = [&](const LayoutRoom& r, float h) {
    // Returns only once a point fits, so the room has to leave space beside its pillar for a box
    // of this size.
    for (;;) {
      const LayoutPoint p{random.Between(r.x0 + margin + h, r.x1 - margin - h), random.Between(r.y0 + margin + h, r.y1 - margin - h)};
      const float m = h + 0.25f;
      if (r.hole.empty() || !InBox(p, r.hole[0].x - m, r.hole[0].y - m, r.hole[2].x + m, r.hole[2].y + m)) return p;
    }
  };
  for (uint32_t k = 0; k < options.obstacles; ++k) {
    LayoutObstacle o;
    o.room = random.Below(n);
    const LayoutRoom& r = layout.rooms[o.room];
    o.half = options.obstacle_half_size;
    LayoutPoint p = draw_point(r, o.half);
    const auto crowded = [&](LayoutPoint q) {
      for (const LayoutObstacle& other : layout.obstacles) {
        // Two boxes of half size 0.5 need their centres at least 1.5 apart in x or in y, which
        // leaves a gap of 0.5.
        const float m = o.half + other.half + 0.5f;
        if (other.room == o.room && InBox(q, other.x - m, other.y - m, other.x + m, other.y + m)) return true;
      }
      return false;
    };
    // Without separate_obstacles the first point is kept, even if it overlaps. Otherwise it is
    // redrawn up to 1000 times, after which the test fails and the last point is used so that the
    // loop ends.
    for (uint32_t tries = 0; options.separate_obstacles && crowded(p); ++tries) {
      EXPECT_LT(tries, 1000u) << "no room for obstacle " << k;
      if (tries >= 1000) break;
      p = draw_point(r, o.half);
    }
    // Off the rooms' grid, so that no obstacle corner lies on a diagonal through another corner:
    // a ray through two corners would leave which edge it ends on to rounding.
    o.x = p.x + float(1 + random.Below(255)) / 4096.0f;
    // The shift is 1/4096 to 255/4096, always less than the 1/16 step of Between, so it cannot
    // land on the next grid point.
    o.y = p.y + float(1 + random.Below(255)) / 4096.0f;
    o.agent = NewAgent();
    o.object = NewObject(o.x, o.y, Bits::kAreaQuery | Bits::kPhysicsSide | Bits::kObjectArray);
    Ext(o.object).area_side = o.agent;
    o.shape = NewZeroed(sizeof(areas::CollisionShape));
    areas::CollisionShape& s = GuestRef<areas::CollisionShape>(o.shape);
    s.kind = areas::CollisionShapeKind::kBox;
    // Relative to the object's position, unlike the carrier's bounds.
    s.low = {-o.half, -o.half, 0.0f};
    s.high = {o.half, o.half, 1.0f};
    const uint32_t list = NewZeroed(sizeof(physics::ShapeList));
    GuestRef<physics::ShapeList>(list).entry_count = 1;
    GuestRef<physics::ShapeList>(list).entries = NewZeroed(4);
    GuestRef<be<uint32_t>>(GuestRef<physics::ShapeList>(list).entries) = o.shape;
    Ext(o.object).physics_side = list;
    Ext(o.object).object_array = NewZeroed(4);
    // The obstacle's only array entry is the carrier of its room, which ties the two together.
    GuestRef<be<uint32_t>>(Ext(o.object).object_array) = r.carrier;
    Ext(o.object).object_capacity = 1;
    Ext(o.object).object_count = 1;
    layout.obstacles.push_back(o);
  }

  for (uint32_t k = 0; k < options.link_objects && n > 1; ++k) {
    LayoutLinkObject l;
    l.room_entry = random.Below(n);
    // Adds 1 to n - 1 to the entry room, so the exit is always another room: with n = 4, entry 3
    // and a draw of 2, (3 + 1 + 2) % 4 = 2. This is why the loop needs n > 1.
    l.room_exit = (l.room_entry + 1 + random.Below(n - 1)) % n;
    l.chain = NewZeroed(sizeof(objects::CountedRecord40));
    objects::CountedRecord40& c = GuestRef<objects::CountedRecord40>(l.chain);
    c.flags = objects::RecordFlagBits::kUnlinked;
    c.current_word = 1;
    std::vector<uint32_t> entries;
    for (uint32_t room : {l.room_entry, l.room_exit}) {
      // Half size 0 keeps the point off the pillar only; obstacles are not looked at, so it may
      // lie inside one.
      const LayoutPoint p = draw_point(layout.rooms[room], 0.0f);
      const uint32_t agent = NewAgent();
      GuestRef<AreaAgent>(agent).current_area = layout.rooms[room].area_object;
      const uint32_t object = NewObject(p.x, p.y, Bits::kAreaQuery);
      GuestRef<objects::GameObject>(object).kind = objects::GameObjectKind::kCountedEntry;
      Ext(object).area_side = agent;
      Ext(object).counted_record = l.chain;
      const uint32_t entry = NewZeroed(sizeof(objects::CountedRecord40Entry));
      GuestRef<objects::CountedRecord40Entry>(entry).object = object;
      // Comes before the assignment at the end of the loop, where a size of 1 marks the first
      // round and so the entry object.
      entries.push_back(entry);
      areas::AreaTrackObject(layout.rooms[room].record, object, 1);
      (entries.size() == 1 ? l.entry : l.exit) = object;
    }
    SetWords(c.edges, entries);
    layout.link_objects.push_back(l);
  }

  // Comes last, when the tables, pillars, door links and tracked objects of all rooms are in
  // place.
  for (const LayoutRoom& r : layout.rooms) areas::TableRecordRebuildForObject(r.record, r.table, 0);
  return layout;
}

}  // namespace tarn::test
