#include "game/app/map_tree.h"

#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"

namespace tarn::app {

namespace {

struct GridPlace {
  uint32_t column = 0, row = 0;
};

void SetSquare(MapNode& node, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  node.x0 = int16_t(x0);
  node.y0 = int16_t(y0);
  node.x1 = int16_t(x1);
  node.y1 = int16_t(y1);
}

// Gives node i of a level above the leaves its four children at first: the quadrants of its
// square, split at the midpoints.
void Split(MapTree& t, uint16_t i, uint16_t first, const GridPlace& place, std::vector<GridPlace>& places) {
  MapNode& node = t.nodes[i];
  const int32_t x0 = node.x0, y0 = node.y0, x1 = node.x1, y1 = node.y1;
  const int32_t mx = (x0 + x1) >> 1, my = (y0 + y1) >> 1;
  node.first_child = first;
  for (uint16_t q = 0; q < 4; ++q) {
    MapNode& child = t.nodes[first + q];
    const bool high_x = (q & 1) != 0, high_y = (q & 2) != 0;
    SetSquare(child, high_x ? mx : x0, high_y ? my : y0, high_x ? x1 : mx, high_y ? y1 : my);
    child.parent = i;
    places[first + q] = {2 * place.column + (high_x ? 1 : 0), 2 * place.row + (high_y ? 1 : 0)};
  }
}

}  // namespace

void MapTreeInit(uint32_t tree) {
  MapTree& t = core::GuestRef<MapTree>(tree);
  t.dirty = 0;
  MapNode& sentinel = t.nodes[kMapSentinel];
  std::memset(sentinel.marks, kMapClassInside, sizeof(sentinel.marks));
  SetSquare(sentinel, -kMapSentinelExtent, -kMapSentinelExtent, kMapSentinelExtent, kMapSentinelExtent);
  sentinel.parent = kMapSentinel;
  sentinel.first_child = kMapNoLink;
  sentinel.right = kMapNoLink;
  sentinel.down = kMapNoLink;
  MapNode& root = t.nodes[kMapRoot];
  SetSquare(root, -kMapRootExtent, -kMapRootExtent, kMapRootExtent, kMapRootExtent);
  root.parent = kMapRoot;
  const float extent = float(kMapRootExtent);
  t.bounds[0] = -extent;
  t.bounds[1] = -extent;
  t.bounds[2] = extent;
  t.bounds[3] = extent;

  std::vector<GridPlace> places(kMapNodeCount);
  for (uint32_t level = 0; level < kMapLevelCount; ++level) {
    const uint32_t first = MapLevelFirst(level), end = MapLevelFirst(level + 1), side = MapLevelSide(level);
    std::vector<uint16_t> grid(side * side);
    for (uint32_t i = first; i < end; ++i) grid[places[i].row * side + places[i].column] = uint16_t(i);
    for (uint32_t i = first; i < end; ++i) {
      MapNode& node = t.nodes[i];
      std::memset(node.marks, 0, sizeof(node.marks));
      if (level + 1 < kMapLevelCount) {
        Split(t, uint16_t(i), uint16_t(end + 4 * (i - first)), places[i], places);
      } else {
        node.first_child = kMapNoLink;
      }
      const GridPlace& p = places[i];
      node.right = p.column + 1 < side ? grid[p.row * side + p.column + 1] : kMapNoLink;
      node.down = p.row + 1 < side ? grid[(p.row + 1) * side + p.column] : kMapNoLink;
    }
  }
}

}  // namespace tarn::app
