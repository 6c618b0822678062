// A seeded generator of area layouts in guest memory: square rooms on a grid, each an area record
// over its link tables and corner objects, neighbouring rooms joined by door stretches (two active
// links across the gap between their walls), pillars as holes, obstacles with box collision shapes
// standing in the rooms, and link objects whose chains lead from one room into another. The same
// seed gives the same layout. Needs the guest heap of the data archive's environment.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn::test {

struct AreaLayoutOptions {
  uint64_t seed = 1;
  uint32_t rows = 2, columns = 2;
  float room_size = 8.0f;  // rooms are squares
  float gap = 0.5f;        // between the walls of neighbouring rooms
  uint32_t extra_doors = 1;  // doors beyond the ones that make every room reachable
  uint32_t holes = 1;        // rooms with a pillar in their middle
  uint32_t obstacles = 3;
  float obstacle_half_size = 0.5f;
  bool separate_obstacles = false;  // no two obstacles' boxes closer than half a unit
  uint32_t link_objects = 1;
  float low = -10.0f, high = 10.0f;  // every room's height range
};

struct LayoutPoint {
  float x, y;
};
using LayoutPolygon = std::vector<LayoutPoint>;

struct LayoutRoom {
  uint32_t row = 0, column = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t record = 0;       // TableRecord
  uint32_t table = 0;        // the outer link table, owning the record
  uint32_t hole_table = 0;   // the pillar's link table, or 0
  uint32_t area_object = 0;  // the room's area object (owner link: record)
  uint32_t carrier = 0;      // the attached object that carries the area object, its box the room's
  std::vector<uint32_t> corners, edges;            // outer polygon, counter-clockwise
  std::vector<uint32_t> hole_corners, hole_edges;  // clockwise
  LayoutPolygon outline, hole;                     // the same polygons on the host
};

// Rooms a and b share a wall (a west or south of b); the door runs from lo to hi along it.
struct LayoutDoor {
  uint32_t room_a = 0, room_b = 0;
  bool east_west = true;  // the shared wall is vertical
  float lo = 0, hi = 0;
  uint32_t vertex_a_lo = 0, vertex_a_hi = 0, vertex_b_lo = 0, vertex_b_hi = 0;  // corner indices
  uint32_t link_lo = 0, link_hi = 0;
};

// A mover standing in a room: an object with an agent (not yet an occupant of any area) and one
// box shape of its own frame, attached to the room's carrier.
struct LayoutObstacle {
  uint32_t room = 0;
  uint32_t object = 0, agent = 0, shape = 0;
  float x = 0, y = 0, half = 0;
};

// Two chain links, one standing in each room, joined by their chain record.
struct LayoutLinkObject {
  uint32_t room_entry = 0, room_exit = 0;
  uint32_t entry = 0, exit = 0, chain = 0;
};

struct AreaLayout {
  std::vector<LayoutRoom> rooms;
  std::vector<LayoutDoor> doors;
  std::vector<LayoutObstacle> obstacles;
  std::vector<LayoutLinkObject> link_objects;

  // The polygons of room i as its record has them: the outline, then the pillar.
  std::vector<LayoutPolygon> Polygons(uint32_t i) const;
  // A point of room i clear of its pillar, its doors' walls and its obstacles' boxes.
  LayoutPoint FreePoint(uint32_t i) const;
};

// Builds the layout, then each room's outline, rays and connections by the per-frame area update.
AreaLayout BuildAreaLayout(const AreaLayoutOptions& options);

}  // namespace tarn::test
