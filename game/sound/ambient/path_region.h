// The path layer's slab map and the region record that begins with it, as far as the outline and
// slab map routines use them. A region's polygons list their corners in the region's node array.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/sound_containers.h"
#include "game/sound/ambient/sound_word_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// The nearest walls around the map's point: each a wall coordinate and its two extents.
struct NearestWall {
  orvix::be<float> wall;  // y above and below, x right and left
  orvix::be<float> low;   // left extent x (above, below) or lower extent y (right, left)
  orvix::be<float> high;  // right or upper extent
};
static_assert(sizeof(NearestWall) == 12);

struct NearestWalls {
  NearestWall above, below, right, left;
};
static_assert(offsetof(NearestWalls, right) == 24 && sizeof(NearestWalls) == 48);

struct SlabMap {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> line_count;
  orvix::be<uint32_t> edge_count;
  orvix::be<int32_t> slab_count;  // line count - 1; the index of the last line
  orvix::be<int32_t> point_lower;   // lines bracketing the point (SlabMapLocatePoint)
  orvix::be<int32_t> second_upper;  // the second bracket, from the point's lower line on
  orvix::be<int32_t> point_upper;
  orvix::be<int32_t> second_lower;
  orvix::be<uint32_t> lines;  // SlabLine array in the flat block
  orvix::be<uint32_t> edges;  // sorted OutlineEdge array
  orvix::be<float> point_x;   // set by the map's user before a location or ray query
  orvix::be<float> point_y;
  NearestWalls nearest;
  orvix::be<uint32_t> block;  // the flat storage block
  orvix::be<uint32_t> block_size;
};
static_assert(offsetof(SlabMap, line_count) == 4 && offsetof(SlabMap, edge_count) == 8);
static_assert(offsetof(SlabMap, slab_count) == 12 && offsetof(SlabMap, point_lower) == 16);
static_assert(offsetof(SlabMap, second_upper) == 20 && offsetof(SlabMap, point_upper) == 24);
static_assert(offsetof(SlabMap, second_lower) == 28 && offsetof(SlabMap, lines) == 32);
static_assert(offsetof(SlabMap, edges) == 36 && offsetof(SlabMap, point_x) == 40 && offsetof(SlabMap, point_y) == 44);
static_assert(offsetof(SlabMap, nearest) == 48);
static_assert(offsetof(SlabMap, block) == 96 && offsetof(SlabMap, block_size) == 100 && sizeof(SlabMap) == 104);

// An outline (anchor) of the region: a run of its nodes and their bounding box.
struct PathPolygon {
  orvix::be<uint32_t> corner_count;
  orvix::be<uint32_t> first_corner;  // PathNode in the region's node array
  orvix::be<uint32_t> closed;        // not 0: a side joins the last corner to the first
  PathNode low;                      // the least x and y of the corners
  PathNode high;                     // the greatest
};
static_assert(offsetof(PathPolygon, first_corner) == 4 && offsetof(PathPolygon, closed) == 8);
static_assert(offsetof(PathPolygon, low) == 12 && offsetof(PathPolygon, high) == 48 && sizeof(PathPolygon) == 84);

struct PathRegion {
  SlabMap map;
  orvix::be<uint32_t> sorted_edge_count;
  orvix::be<uint32_t> sorted_edges;  // the region owns them; the map's edges are these
  orvix::be<uint32_t> id;     // unique among the listed geometries
  orvix::be<uint32_t> nodes;  // PathNode[node_count]
  orvix::be<uint32_t> links;  // SoundLink[link_count]
  orvix::be<uint32_t> node_count;
  orvix::be<uint32_t> link_count;
  orvix::be<uint32_t> valid;
  orvix::be<uint32_t> stacked;  // not 0: part of a vertical stack
  orvix::be<float> floor;
  orvix::be<float> ceiling;
  orvix::be<uint32_t> above;  // the geometry above, 0 for none
  orvix::be<uint32_t> below;
  SoundPairTable pair_table;  // route costs between node pairs
  SoundWordArray polygons;    // PathPolygon addresses; the count is the anchor count
  SoundWordArray portals;
};
static_assert(offsetof(PathRegion, sorted_edge_count) == 104 && offsetof(PathRegion, sorted_edges) == 108);
static_assert(offsetof(PathRegion, id) == 112 && offsetof(PathRegion, nodes) == 116 && offsetof(PathRegion, links) == 120);
static_assert(offsetof(PathRegion, node_count) == 124 && offsetof(PathRegion, link_count) == 128);
static_assert(offsetof(PathRegion, stacked) == 136 && offsetof(PathRegion, ceiling) == 144);
static_assert(offsetof(PathRegion, above) == 148 && offsetof(PathRegion, below) == 152);
static_assert(offsetof(PathRegion, pair_table) == 156 && offsetof(PathRegion, polygons) == 172);
static_assert(offsetof(PathRegion, portals) == 184 && sizeof(PathRegion) == 196);

}  // namespace tarn::sound
