/*
 * Keeps a quad tree over the map square in which a node holds one mark byte per channel, made of
 * class bits, a visible bit and an age. MapTreeRefresh gives objects a cell code that names one
 * node or a small block of nodes, and later calls reach the marks through that code.
 * MapTreeClassify writes the class bits, MapSlotFlush turns query results into visible bits and
 * ages, and MapTreeAgeMarks counts the ages down; MapCellVisibility and MapObjectCellClass read
 * the outcome for an object. The channel, camera, query square and class to write pass through
 * g_map_view, so they have to be set before the calls that use them.
 */
#include "game/app/map_tree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "game/core/step_order_log.h"
#include "game/app/grow_vector.h"
#include "game/app/render_node.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/render/render_frame_arena.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/object_box.h"
#include "game/math/float_util.h"
#include "game/math/object_transform.h"
#include "game/objects/game_object.h"
#include "game/render/map_render.h"
#include "game/scene/query_channels.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"

namespace tarn::app {

bridge::PlacedGuestGlobal<MapViewState> g_map_view{"app.map_view"};

namespace {

using core::GuestRef;

// Node corners are stored as 16-bit integers, which this limit keeps in range.
constexpr int32_t kMapCoordinateLimit = 32767;
// A cell code stores width - 1 and height - 1 in two bits each, so a block cannot be wider or
// higher than 4 nodes.
constexpr uint32_t kMapBlockSide = 4;

// A node's place in its level's grid, needed only during layout: nodes are numbered by quadrant,
// so neighbours cannot be found from the index alone.
struct GridPlace {
  uint32_t column = 0, row = 0;
};

// An integer rectangle that fully encloses the box being placed; QueryLow and QueryHigh do the
// widening.
struct Query {
  int32_t x0, y0, x1, y1;
};

orvix::RepeatedLine g_age_period_line;

MapTree& Tree(uint32_t tree) { return GuestRef<MapTree>(tree); }

// The channel whose marks are written; kMapChannelCount or more (a view slot past the channels) has none.
uint32_t CurrentChannel() { return g_map_view->channel; }

// The casts would wrap for values beyond 16 bits, so callers must pass corners already in range,
// as MapTreeBuild does by clamping.
void SetSquare(MapNode& node, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  node.x0 = int16_t(x0);
  node.y0 = int16_t(y0);
  node.x1 = int16_t(x1);
  node.y1 = int16_t(y1);
}

// The sentinel is its own parent and has no children or neighbours, so a climb cannot leave it and
// a link walk ends there. Its marks read as inside in every channel.
void InitSentinel(MapTree& t) {
  MapNode& sentinel = t.nodes[kMapSentinel];
  std::memset(sentinel.marks, kMapClassInside, sizeof(sentinel.marks));
  SetSquare(sentinel, -kMapSentinelExtent, -kMapSentinelExtent, kMapSentinelExtent, kMapSentinelExtent);
  sentinel.parent = kMapSentinel;
  sentinel.first_child = kMapNoLink;
  sentinel.right = kMapNoLink;
  sentinel.down = kMapNoLink;
}

// Gives node i of a level above the last its four children at first: the quadrants of its
// square, split at the midpoints.
void Split(MapTree& t, uint16_t i, uint16_t first, const GridPlace& place, std::vector<GridPlace>& places) {
  MapNode& node = t.nodes[i];
  const int32_t x0 = node.x0, y0 = node.y0, x1 = node.x1, y1 = node.y1;
  const int32_t mx = (x0 + x1) >> 1, my = (y0 + y1) >> 1;
  node.first_child = first;
  // Bit 0 of q picks the high x half and bit 1 the high y half; Search, Insert and InsertBlock
  // rely on this order. Under a square of 0 to 100 both ways, q = 1 is x 50 to 100, y 0 to 50. A
  // parent at column 1, row 0 puts its q = 3 child at column 3, row 1.
  for (uint16_t q = 0; q < 4; ++q) {
    MapNode& child = t.nodes[first + q];
    const bool high_x = (q & 1) != 0, high_y = (q & 2) != 0;
    SetSquare(child, high_x ? mx : x0, high_y ? my : y0, high_x ? x1 : mx, high_y ? y1 : my);
    child.parent = i;
    places[first + q] = {2 * place.column + (high_x ? 1 : 0), 2 * place.row + (high_y ? 1 : 0)};
  }
}

// Lays out levels 0 to levels - 1 under a root square; the nodes past the last level get an
// empty square under the root, so that a stale cell's start node climbs straight to the root.
void LayOut(MapTree& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t levels) {
  InitSentinel(t);
  MapNode& root = t.nodes[kMapRoot];
  SetSquare(root, x0, y0, x1, y1);
  root.parent = kMapRoot;
  std::vector<GridPlace> places(kMapNodeCount);
  for (uint32_t level = 0; level < levels; ++level) {
    const uint32_t first = MapLevelFirst(level), end = MapLevelFirst(level + 1), side = MapLevelSide(level);
    std::vector<uint16_t> grid(side * side);
    // Maps each column and row of the level back to its node index. The places were filled while
    // the level above was split, so levels have to be laid out from the root down.
    for (uint32_t i = first; i < end; ++i) grid[places[i].row * side + places[i].column] = uint16_t(i);
    for (uint32_t i = first; i < end; ++i) {
      MapNode& node = t.nodes[i];
      // A new layout drops the marks of all channels, as old ages and classes would belong to
      // other squares.
      std::memset(node.marks, 0, sizeof(node.marks));
      if (level + 1 < levels) {
        // Children follow their level in groups of four: the third node of a level, with i - first
        // = 2, has its children from end + 8 on.
        Split(t, uint16_t(i), uint16_t(end + 4 * (i - first)), places[i], places);
      } else {
        node.first_child = kMapNoLink;
      }
      const GridPlace& p = places[i];
      // Nodes in the last column or row get no link, which is how BlockSpan and MapCellBlock
      // notice the edge of the grid.
      node.right = p.column + 1 < side ? grid[p.row * side + p.column + 1] : kMapNoLink;
      node.down = p.row + 1 < side ? grid[(p.row + 1) * side + p.column] : kMapNoLink;
    }
  }
  for (uint32_t i = MapLevelFirst(levels); i < kMapNodeCount; ++i) {
    MapNode& node = t.nodes[i];
    std::memset(node.marks, 0, sizeof(node.marks));
    SetSquare(node, 0, 0, 0, 0);
    node.parent = kMapRoot;
    node.first_child = kMapNoLink;
    node.right = kMapNoLink;
    node.down = kMapNoLink;
  }
}

// The levels a root of smaller side s is split into.
uint32_t BuildLevels(int32_t s) {
  static constexpr int32_t kLevelSides[] = {17, 34, 68, 136, 272, 544};
  uint32_t levels = 1;
  // A side of 100 passes 17, 34 and 68 and gives 4 levels, so the last level's nodes are 100 / 8 =
  // 12.5 wide. The thresholds double with the depth, which keeps the smallest nodes at least 8
  // units wide.
  for (int32_t side : kLevelSides) levels += s >= side ? 1 : 0;
  return levels;
}

// For v in build cell c the result is the start of cell c - 1, one whole cell outside. The shift
// rounds down for negative values too, and the limit is applied before the multiplication so that
// it cannot overflow.
int32_t SnapLow(int32_t v) {
  return std::max((v >> kMapBuildCellShift) - 1, -kMapCoordinateLimit / kMapBuildCell - 1) * kMapBuildCell;
}
// Gives the end of the cell that holds v. The result can still pass the 16-bit limit by part of a
// cell, so MapTreeBuild clamps it again.
int32_t SnapHigh(int32_t v) {
  return std::min(v >> kMapBuildCellShift, kMapCoordinateLimit / kMapBuildCell) * kMapBuildCell + kMapBuildCell;
}

// Edges count as held, so a query that just touches the node's border still fits.
bool Holds(const MapNode& n, const Query& q) { return n.x0 <= q.x0 && q.x1 <= n.x1 && n.y0 <= q.y0 && q.y1 <= n.y1; }

Query CurrentQuery() {
  const MapViewState& v = *g_map_view;
  return {v.query[0], v.query[1], v.query[2], v.query[3]};
}

// Checks that the whole group of four lies in the array, so callers can index first_child + 0 to 3
// without another test.
bool HasChildren(const MapNode& n) {
  const uint32_t c0 = n.first_child;
  return c0 != kMapNoLink && c0 + 3 < kMapNodeCount;
}

// Gives the deepest node that holds the query, or a pair of its children when the query crosses
// just one midline. In a node of 0 to 100 both ways, a query of x 40 to 60, y 10 to 20 crosses
// only the x midline and gives the low-y pair, c0 with kWidthTwo. Crossing both midlines gives the
// node itself, and a query outside the node gives 0.
uint32_t Search(const MapTree& t, uint32_t i, const Query& q, uint32_t depth) {
  if (i >= kMapNodeCount) return 0;
  const MapNode& n = t.nodes[i];
  if (!Holds(n, q)) return 0;
  if (!HasChildren(n) || depth + 1 >= kMapLevelCount) return i;
  const uint32_t c0 = n.first_child;
  const int32_t mx = (int32_t(n.x0) + n.x1) >> 1, my = (int32_t(n.y0) + n.y1) >> 1;
  // The second test keeps a query lying entirely on the midline from counting as both high and
  // low.
  const bool high_y = q.y0 >= my && q.y1 > my, low_y = q.y1 <= my;
  const bool high_x = q.x0 >= mx && q.x1 > mx, low_x = q.x1 <= mx;
  const bool straddles_x = !high_x && !low_x, straddles_y = !high_y && !low_y;
  if (!straddles_x && !straddles_y) {
    const uint32_t found = Search(t, c0 + (high_x ? 1 : 0) + (high_y ? 2 : 0), q, depth + 1);
    // If the child takes nothing, neither pair case below applies and the node itself is the
    // answer.
    if (found != 0) return found;
  }
  if (straddles_x && !straddles_y) return (high_y ? c0 + 2 : c0) | MapCellBits::kWidthTwo;
  if (straddles_y && !straddles_x) return (high_x ? c0 + 1 : c0) | MapCellBits::kHeightTwo;
  return i;
}

// Age and visible bit share the byte with the class and must survive a change of class.
void SetClass(MapNode& n, uint32_t channel, uint8_t cls) {
  n.marks[channel] = uint8_t((n.marks[channel] & ~kMapClassBits) | (cls & kMapClassBits));
}

void WriteSubtree(MapTree& t, uint32_t i, uint32_t channel, uint8_t cls, uint32_t depth) {
  MapNode& n = t.nodes[i];
  SetClass(n, channel, cls);
  if (!HasChildren(n) || depth + 1 >= kMapLevelCount) return;
  for (uint32_t q = 0; q < 4; ++q) WriteSubtree(t, n.first_child + q, channel, cls, depth + 1);
}

// Leaves the same classes as WriteSubtree but saves stores: a node that already has cls is not
// written again, while its children are still checked. The first node with another class, other
// than inside, has its whole subtree overwritten.
void UpdateSubtree(MapTree& t, uint32_t i, uint32_t channel, uint8_t cls, uint32_t depth) {
  MapNode& n = t.nodes[i];
  const uint8_t old = n.marks[channel] & kMapClassBits;
  if (old != cls && old != kMapClassInside) {
    WriteSubtree(t, i, channel, cls, depth);
    return;
  }
  if (old != cls) SetClass(n, channel, cls);
  if (!HasChildren(n) || depth + 1 >= kMapLevelCount) return;
  for (uint32_t q = 0; q < 4; ++q) UpdateSubtree(t, n.first_child + q, channel, cls, depth + 1);
}

// The box tests answer outside, inside or crossing; the tree keeps 3 for a node wholly in view
// and 1 for one that straddles.
uint8_t MapClassOfBox(uint32_t box_class) {
  if (box_class == render::kBoxInside) return kMapClassInside;
  return box_class == render::kBoxOutside ? 0 : 1;
}

// With a radius, the node is compared with the square around the camera point. For a point at 0
// and a radius of 100 on both axes, a node of 0 to 50 gives 3, one of 50 to 150 gives 1, one of
// -200 to 200 gives 2, and one starting at 100 gives 0 because touching edges count as outside.
// With radius 0, the node's box between the map's height limits is tested against the view volume.
uint8_t BoxClass(const MapNode& n, const MapViewState& v) {
  const int64_t radius = v.radius;
  if (radius == 0) {
    const math::Vec4f box_min{float(int32_t(n.x0)), float(int32_t(n.y0)), kMapHeightLow, 0.0f};
    const math::Vec4f box_max{float(int32_t(n.x1)), float(int32_t(n.y1)), kMapHeightHigh, 0.0f};
    return MapClassOfBox(render::MapViewVolumeBoxClass(v.camera, box_min, box_max));
  }
  const int64_t px = v.point_x, py = v.point_y;
  // 64-bit values keep point ± radius from overflowing when the point was saturated to the 32-bit
  // range.
  const int64_t left = px - radius, right = px + radius, bottom = py - radius, top = py + radius;
  const int64_t x0 = n.x0, y0 = n.y0, x1 = n.x1, y1 = n.y1;
  if (x1 <= left || x0 >= right || y1 <= bottom || y0 >= top) return 0;
  if (x0 >= left && x1 <= right && y0 >= bottom && y1 <= top) return kMapClassInside;
  if (x0 <= left && x1 >= right && y0 <= bottom && y1 >= top) return 2;  // the node covers the square
  return 1;
}

void Classify(MapTree& t, MapViewState& v, uint32_t i, uint32_t channel, uint32_t depth) {
  MapNode& n = t.nodes[i];
  const uint8_t cls = BoxClass(n, v);
  const uint8_t old = n.marks[channel] & kMapClassBits;
  const bool descend = HasChildren(n) && depth + 1 < kMapLevelCount;
  if (cls == old || cls == kMapClassInside) {
    if (cls != old) SetClass(n, channel, cls);
    if (cls == kMapClassInside && descend) {
      for (uint32_t q = 0; q < 4; ++q) Classify(t, v, n.first_child + q, channel, depth + 1);
    }
    return;
  }
  // Kept in the shared view state because MapNodeSetSubtree and MapNodeClearSubtree take the class
  // they write from there.
  v.search_state = cls;
  if (old == kMapClassInside) {
    UpdateSubtree(t, i, channel, cls, depth);
  } else {
    WriteSubtree(t, i, channel, cls, depth);
  }
}

// The node's depth below the root, for the recursions' bound: 0 for the root and the sentinel.
uint32_t NodeDepth(uint32_t node) {
  uint32_t level = 0;
  while (level + 1 < kMapLevelCount && node >= MapLevelFirst(level + 1)) ++level;
  return level;
}

// The target is written even when the answer is false, so callers must not use it before checking
// the result.
bool Link(const MapTree& t, uint32_t from, bool right, uint32_t& to) {
  const MapNode& n = t.nodes[from];
  to = right ? uint32_t(n.right) : uint32_t(n.down);
  return to != kMapNoLink && to < kMapNodeCount;
}

// Truncation goes toward zero, so one unit is added outward: -3.7 becomes -3 and then -4, which
// still encloses the box. The limit one above the smallest integer leaves room for the
// subtraction.
int32_t QueryLow(float v) {
  return std::max(math::TruncateToInt32Saturated(v), std::numeric_limits<int32_t>::min() + 1) - 1;
}
// The same on the high side: 3.7 becomes 3 and then 4. As the low side also moves outward, a box
// of no size still gives a query with some width.
int32_t QueryHigh(float v) {
  return std::min(math::TruncateToInt32Saturated(v), std::numeric_limits<int32_t>::max() - 1) + 1;
}

// The count of nodes of a level's row (right) or column (down) from first that the query
// overlaps; false when it passes kMapBlockSide or leaves the grid.
bool BlockSpan(const MapTree& t, uint32_t first, const Query& q, bool right, uint32_t& count) {
  // With nodes 10 wide from 0 and a query ending at 25, the walk passes the ends 10 and 20, stops
  // at 30 and counts 3. A query that would need a fifth node gives false.
  count = 1;
  for (uint32_t node = first;;) {
    const MapNode& n = t.nodes[node];
    if ((right ? int32_t(n.x1) : int32_t(n.y1)) >= (right ? q.x1 : q.y1)) return true;
    if (count == kMapBlockSide || !Link(t, node, right, node)) return false;
    ++count;
  }
}

// Below a node that holds the query across a midline: the block of the deepest level whose nodes
// overlapping the query are at most 4 by 4, its top-left node the one holding the low corner.
uint32_t InsertBlock(const MapTree& t, uint32_t i, const Query& q, uint32_t depth) {
  // Takes the finest level that still fits and keeps the last code that worked. In a square of 0
  // to 80, a query of x 20 to 58 needs two nodes at widths 40 and 20 and four at width 10; at
  // width 5 it would need more than four, so the 10-wide level stands, provided the height fits
  // too.
  uint32_t code = i;
  uint32_t corner = i;
  for (uint32_t level = depth + 1; level < kMapLevelCount && HasChildren(t.nodes[corner]); ++level) {
    const MapNode& n = t.nodes[corner];
    const int32_t mx = (int32_t(n.x0) + n.x1) >> 1, my = (int32_t(n.y0) + n.y1) >> 1;
    corner = n.first_child + (q.x0 >= mx ? 1u : 0u) + (q.y0 >= my ? 2u : 0u);
    uint32_t width = 0, height = 0;
    if (!BlockSpan(t, corner, q, true, width) || !BlockSpan(t, corner, q, false, height)) break;
    // Assigned anew at each level, so a summarise bit set for a coarser block does not carry over.
    code = corner | (width - 1) << MapCellBits::kWidthShift | (height - 1) << MapCellBits::kHeightShift;
    // The node two levels up summarises the block only when it holds all of it.
    const uint32_t parent = t.nodes[corner].parent;
    const uint32_t grandparent = parent < kMapNodeCount ? uint32_t(t.nodes[parent].parent) : kMapSentinel;
    if (grandparent != kMapSentinel && grandparent < kMapNodeCount && Holds(t.nodes[grandparent], q)) {
      code |= MapCellBits::kSummarise;
    }
  }
  return code;
}

// Goes down while one child holds the whole query, and hands over to InsertBlock at the first node
// where the query crosses a midline. A plain node index is itself a valid code, for a block of 1
// by 1.
uint32_t Insert(const MapTree& t, uint32_t i, const Query& q, uint32_t depth) {
  if (i >= kMapNodeCount) return 0;
  const MapNode& n = t.nodes[i];
  if (!Holds(n, q)) return 0;
  if (!HasChildren(n) || depth + 1 >= kMapLevelCount) return i;
  const int32_t mx = (int32_t(n.x0) + n.x1) >> 1, my = (int32_t(n.y0) + n.y1) >> 1;
  const bool high_y = q.y0 >= my && q.y1 > my, low_y = q.y1 <= my;
  const bool high_x = q.x0 >= mx && q.x1 > mx, low_x = q.x1 <= mx;
  if ((high_x || low_x) && (high_y || low_y)) {
    return Insert(t, n.first_child + (high_x ? 1 : 0) + (high_y ? 2 : 0), q, depth + 1);
  }
  return InsertBlock(t, i, q, depth);
}

}  // namespace

// The period is used as a divisor in MapTreeAgeMarks, so 0 must not get through; 1 means ageing on
// every frame.
uint32_t MapPeriod(uint32_t period, orvix::RepeatedLine& line, std::string_view what) {
  if (period != 0) return period;
  ORVIX_LOG_COUNTED_AT(line, WorldLog(), spdlog::level::warn, "{}: a period of 0 is taken as 1", what);
  return 1;
}

void MapTreeInit(uint32_t tree) {
  MapTree& t = Tree(tree);
  t.dirty = 0;
  LayOut(t, -kMapRootExtent, -kMapRootExtent, kMapRootExtent, kMapRootExtent, kMapLevelCount);
  const float extent = float(kMapRootExtent);
  // The bounds match the square just laid out, so a rebuild in MapTreeRefresh has a usable area
  // even if nothing else has set them.
  t.bounds[0] = -extent;
  t.bounds[1] = -extent;
  t.bounds[2] = extent;
  t.bounds[3] = extent;
  // The marks age every frame until a map panel sets its period.
  if (g_map_view->age_period == 0) g_map_view->age_period = 1;
}

void MapTreeBuild(uint32_t tree, float x0, float y0, float x1, float y1) {
  const int32_t X0 = SnapLow(math::TruncateToInt32Saturated(x0)), Y0 = SnapLow(math::TruncateToInt32Saturated(y0));
  const int32_t X1 = SnapHigh(math::TruncateToInt32Saturated(x1)), Y1 = SnapHigh(math::TruncateToInt32Saturated(y1));
  MapTree& t = Tree(tree);
  // Compared after snapping, so bounds reversed by only a little can still end up with an area and
  // be used.
  if (X1 <= X0 || Y1 <= Y0) {
    ORVIX_LOG_REPEATED_WARN(WorldLog(), "map tree: bounds ({}, {}, {}, {}) have no area; the default square is kept",
                            x0, y0, x1, y1);
    LayOut(t, -kMapRootExtent, -kMapRootExtent, kMapRootExtent, kMapRootExtent, kMapLevelCount);
    return;
  }
  const auto clamp = [](int32_t v) { return std::clamp(v, -kMapCoordinateLimit, kMapCoordinateLimit); };
  const int32_t cx0 = clamp(X0), cy0 = clamp(Y0), cx1 = clamp(X1), cy1 = clamp(Y1);
  // The smaller side sets the number of levels, so nodes of a long, narrow map do not become too
  // thin.
  LayOut(t, cx0, cy0, cx1, cy1, BuildLevels(std::min(cx1 - cx0, cy1 - cy0)));
}

// Searches for the query square already stored in g_map_view, which MapTreeFindCell fills before
// calling. The start node's own depth is passed on so that the recursion limit holds below the
// root as well.
uint32_t MapTreeSearch(uint32_t tree, uint32_t node) {
  if (node >= kMapNodeCount) return 0;
  return Search(Tree(tree), node, CurrentQuery(), NodeDepth(node));
}

uint32_t QuadTreeInsert(uint32_t tree, uint32_t node) {
  if (node >= kMapNodeCount) return 0;
  return Insert(Tree(tree), node, CurrentQuery(), NodeDepth(node));
}

// Turns a box into a cell code. It overwrites the shared query square, climbs from the start node
// until a node holds the box, and searches downward from there. A box the root does not hold gives
// 0.
uint32_t MapTreeFindCell(uint32_t tree, const math::Aabb& box, uint32_t start, uint8_t placement) {
  const float min_z = box.min.z, max_z = box.max.z;
  // Written as negated comparisons so that a height that is not a number also gives 0.
  if (!(min_z >= kMapHeightLow) || !(max_z <= kMapHeightHigh)) return 0;
  MapViewState& v = *g_map_view;
  v.query[0] = QueryLow(box.min.x);
  v.query[1] = QueryLow(box.min.y);
  v.query[2] = QueryHigh(box.max.x);
  v.query[3] = QueryHigh(box.max.y);
  const MapTree& t = Tree(tree);
  const Query q = CurrentQuery();
  uint32_t node = start != 0 && start < kMapNodeCount ? start : kMapRoot;
  // Stale or damaged parent links cannot trap the climb: after kMapLevelCount steps, or on a bad
  // parent, it jumps to the root, which ends the loop whether or not it holds the query.
  for (uint32_t step = 0; node != kMapRoot && !Holds(t.nodes[node], q); ++step) {
    const uint32_t parent = t.nodes[node].parent;
    node = step < kMapLevelCount && parent != kMapSentinel && parent < kMapNodeCount ? parent : kMapRoot;
  }
  // Placement 0 gives a fine block of up to 4 by 4 nodes; any other value gives a single node or a
  // pair.
  return placement == 0 ? QuadTreeInsert(tree, node) : MapTreeSearch(tree, node);
}

void MapNodeSetSubtree(uint32_t tree, uint32_t node) {
  if (node >= kMapNodeCount || CurrentChannel() >= kMapChannelCount) return;
  UpdateSubtree(Tree(tree), node, CurrentChannel(), uint8_t(g_map_view->search_state), NodeDepth(node));
}

void MapNodeClearSubtree(uint32_t tree, uint32_t node) {
  if (node >= kMapNodeCount || CurrentChannel() >= kMapChannelCount) return;
  WriteSubtree(Tree(tree), node, CurrentChannel(), uint8_t(g_map_view->search_state), NodeDepth(node));
}

void MapTreeClassify(uint32_t tree, uint32_t node) {
  if (node >= kMapNodeCount || CurrentChannel() >= kMapChannelCount) return;
  Classify(Tree(tree), *g_map_view, node, CurrentChannel(), NodeDepth(node));
}

uint8_t MapNodeBoxClass(uint32_t tree, uint32_t node) {
  if (node >= kMapNodeCount) return 0;
  return BoxClass(Tree(tree).nodes[node], *g_map_view);
}

// Unpacks a cell code into node indices, row by row along the right and down links. Fields of 2
// and 1 mean a block 3 wide and 2 high, so 6 nodes. On false the block may be partly filled and
// must not be used.
bool MapCellBlock(const MapTree& tree, uint32_t code, MapBlock& block) {
  block.count = 0;
  // An invalid code that names the sentinel fails quietly, while other codes that lead out of the
  // tree are logged.
  if ((code & MapCellBits::kInvalid) != 0 && (code & MapCellBits::kNode) == kMapSentinel) return false;
  const uint32_t first = code & MapCellBits::kNode;
  const uint32_t width = ((code >> MapCellBits::kWidthShift) & (kMapBlockSide - 1)) + 1;
  const uint32_t height = ((code >> MapCellBits::kHeightShift) & (kMapBlockSide - 1)) + 1;
  bool ok = first < kMapNodeCount;
  uint32_t row = first;
  for (uint32_t r = 0; ok && r < height; ++r) {
    uint32_t node = row;
    for (uint32_t c = 0; ok && c < width; ++c) {
      block.nodes[block.count++] = uint16_t(node);
      if (c + 1 < width) ok = Link(tree, node, true, node);
    }
    if (ok && r + 1 < height) ok = Link(tree, row, false, row);
  }
  if (!ok) ORVIX_LOG_REPEATED_WARN(WorldLog(), "map cell code {:#010x} names nodes outside the tree", code);
  return ok;
}

void MapCellMark(uint32_t tree, uint32_t code, uint32_t visible) {
  MapTree& t = Tree(tree);
  MapBlock block;
  const uint32_t channel = CurrentChannel();
  // The channel is the one in g_map_view, so the caller sets that before marking.
  if (channel >= kMapChannelCount || !MapCellBlock(t, code, block)) return;
  for (uint32_t k = 0; k < block.count; ++k) {
    // Both branches below keep the class bits, which belong to the classification and not to the
    // queries.
    uint8_t& mark = t.nodes[block.nodes[k]].marks[channel];
    if (visible == 0) {
      mark = uint8_t(kMapAgeBits | (mark & kMapClassBits));
    } else if ((mark >> kMapAgeShift) == 0) {
      mark = uint8_t(mark | kMapAgeBits | kMapVisibleBit);
    }
  }
}

// Sums up the marks of an object's cell in one byte. A single node gives its mark as it is, class
// bits included; a block gives the lowest age and the visible bit its nodes agree on. Two visible
// nodes of ages 3 and 2 read as visible with age 2. If they disagree, the result is
// kMapMixedSummary, and a bad code or channel gives 0.
uint8_t MapCellVisibility(uint32_t tree, uint32_t code, uint32_t channel) {
  const MapTree& t = Tree(tree);
  MapBlock block;
  if (channel >= kMapChannelCount || !MapCellBlock(t, code, block)) return 0;
  if (block.count == 1) return t.nodes[block.nodes[0]].marks[channel];
  // Starting from none seen and all seen, the two values end up different only when some nodes are
  // visible and others are not.
  uint8_t lowest_age = kMapAgeNewest, visible_any = 0, visible_all = kMapVisibleBit;
  for (uint32_t k = 0; k < block.count; ++k) {
    const uint8_t mark = t.nodes[block.nodes[k]].marks[channel];
    lowest_age = std::min<uint8_t>(lowest_age, mark >> kMapAgeShift);
    visible_any |= mark & kMapVisibleBit;
    visible_all &= mark & kMapVisibleBit;
  }
  if (visible_any != visible_all) return kMapMixedSummary;
  return uint8_t((lowest_age << kMapAgeShift) | visible_all);
}

uint8_t MapObjectCellClass(uint32_t world, uint32_t object, uint32_t item, uint32_t channel) {
  const uint32_t tree = GuestRef<WorldRecord>(world).map_tree;
  const uint32_t code = objects::ObjectCellWordLoad(GuestRef<objects::GameObject>(object));
  uint8_t cls = 0;
  MapBlock block;
  if (tree != 0 && channel < kMapChannelCount && MapCellBlock(Tree(tree), code, block)) {
    const MapTree& t = Tree(tree);
    const auto class_of = [&](uint32_t node) { return uint8_t(t.nodes[node].marks[channel] & kMapClassBits); };
    const uint32_t first = block.nodes[0];
    // The parent index is limited to the array before it is used, so a damaged link cannot read
    // past the nodes.
    const uint32_t grandparent = t.nodes[std::min<uint32_t>(t.nodes[first].parent, kMapNodeCount - 1)].parent;
    if (block.count == 1) {
      cls = class_of(first);
    } else if ((code & MapCellBits::kSummarise) != 0 && grandparent < kMapNodeCount &&
               class_of(grandparent) == kMapClassInside) {
      // The summarise bit was set only if the grandparent holds the whole query, so when that node
      // is inside, the block's nodes need no look of their own.
      cls = kMapClassInside;
    } else {
      for (uint32_t k = 0; k < block.count && cls != kMapClassInside; ++k) {
        const uint8_t c = class_of(block.nodes[k]);
        cls = c == kMapClassInside ? c : uint8_t(cls | c);
      }
    }
  }
  // Runs even when no cell was found, with class 0. MapObjectVisible reads these two flags, so it
  // has to come after this call for the same item.
  if (item != 0) {
    using Bits = render::RenderObjectMapBits;
    render::RenderObject& r = GuestRef<render::RenderObject>(item);
    const uint16_t flags = r.map_flags;
    r.map_flags = cls == 1 ? uint16_t((flags & ~Bits::kCellSeen) | Bits::kCellPartly)
                           : uint16_t(flags | Bits::kCellSeen | Bits::kCellPartly);
  }
  return cls;
}

// Counts ages down toward 0 for one channel and leaves class and visible bits alone. On a due
// frame each age above 0 loses one step. On the frames between, only the newest age and age 1 do,
// so with a period of 2 a fresh mark stays newest for one call and the last step is not held back.
void MapTreeAgeMarks(uint32_t tree, uint32_t channel) {
  const uint32_t period = MapPeriod(g_map_view->age_period, g_age_period_line, "map mark ageing");
  if (channel >= kMapChannelCount) return;
  g_map_view->channel = channel;
  MapTree& t = Tree(tree);
  const bool due = core::GameClockFrameCounter() % period == 0;
  // Ages are arbitrary from node to node: arithmetic, not branches, decides each step.
  if (due) {
    for (uint32_t i = kMapRoot; i < kMapNodeCount; ++i) {
      uint8_t& mark = t.nodes[i].marks[channel];
      // The comparison gives 1 or 0, so a mark whose age is already 0 has nothing subtracted and
      // cannot borrow from its other bits.
      mark = uint8_t(mark - (uint8_t(mark >= kMapAgeStep) << kMapAgeShift));
    }
  } else {
    for (uint32_t i = kMapRoot; i < kMapNodeCount; ++i) {
      uint8_t& mark = t.nodes[i].marks[channel];
      const uint8_t age = mark >> kMapAgeShift;
      mark = uint8_t(mark - (uint8_t((age == kMapAgeNewest) | (age == 1)) << kMapAgeShift));
    }
  }
}

// Marks the cells of objects whose queries have been collected. The lists come from the renderer's
// query channel, while the marks go to the channel given here, which is also stored in g_map_view
// because MapCellMark reads it there.
void MapSlotFlush(uint32_t tree, uint32_t channel) {
  if (channel >= kMapChannelCount) return;
  g_map_view->channel = channel;
  const uint32_t renderer = *render::g_renderer;
  if (renderer == 0) return;
  const uint32_t current = GuestRef<render::SceneRenderer>(renderer).query_channel;
  if (current >= render::kChannelCount) return;
  const uint32_t pair = renderer + uint32_t(offsetof(render::SceneRenderer, channel_lists)) +
                        current * uint32_t(sizeof(render::ChannelLists));
  const core::ShortArray& objects = GuestRef<render::ChannelLists>(pair).owners;
  if (objects.count == 0) return;
  const uint32_t thread_flag = render::RenderFrameArenaThreadValue();
  core::StepOrderLogStep("QueryChannelCollect", renderer, thread_flag);
  // The collected count is held to the number of owners, so the loop cannot run past the list.
  const uint32_t n = std::min<uint32_t>(scene::QueryChannelCollect(renderer, thread_flag), objects.count);
  const uint32_t data = objects.data;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t object = GuestRef<orvix::be<uint32_t>>(data + 4 * k);
    if (object == 0) continue;
    // The object's own render record stands in when no node resolves; with neither, the entry is
    // passed over.
    uint32_t record = ObjectNodeResolve(object, thread_flag);
    if (record == 0) record = GuestRef<objects::GameObject>(object).render;
    if (record == 0) continue;
    const uint32_t bits = GuestRef<render::RenderObject>(record).channel_bits;
    MapCellMark(tree, objects::ObjectCellWordLoad(GuestRef<objects::GameObject>(object)), (bits >> channel) & 1);
  }
  // Exactly the entries handled above are removed, including the skipped ones, and the rest wait
  // for a later call.
  render::ParallelArraysDropFront(pair, n);
}

void MapTreeRefresh(uint32_t world) {
  WorldRecord& w = GuestRef<WorldRecord>(world);
  const uint32_t tree = w.map_tree;
  if (tree != 0) {
    MapTree& t = Tree(tree);
    // The flag is cleared and the tree rebuilt before any object is placed, so the codes below
    // refer to the new layout.
    if (t.dirty != 0) {
      t.dirty = 0;
      MapTreeBuild(tree, t.bounds[0], t.bounds[1], t.bounds[2], t.bounds[3]);
    }
    using Type = objects::ObjectTypeBits;
    using State = objects::ObjectStateBits;
    WorldListForEachWord(WorldKindListAddress(world, kKindListRenderNodes), [&](uint32_t object) {
      objects::GameObject& o = GuestRef<objects::GameObject>(object);
      const uint32_t type = o.type, code = objects::ObjectCellWordLoad(o);
      // Only objects with a bounds box and a code flagged invalid are placed again, which keeps
      // the walk cheap for the others.
      if ((type & Type::kBoundsBox) == 0 || (code & MapCellBits::kInvalid) == 0) return;
      math::Aabb box;
      core::ObjectBoxFromPosition(box, GuestRef<math::Vec3>(math::ObjectPositionPtr(object)));
      // These states and types ask for the simpler placement, a single node or a pair, instead of
      // a fine block.
      const uint8_t placement = (objects::ObjectStateLoad(o) & (State::kListReset | State::kUpdateRequest)) != 0 ||
                                (type & (Type::kComponentSet | Type::kLocalBox)) != 0;
      // The old node serves as the start, so an object that has moved a little is usually found
      // after a short climb instead of a search from the root.
      objects::ObjectCellWordStore(o, MapTreeFindCell(tree, box, code & MapCellBits::kNode, placement));
    });
  }
  // Cleared even when the world has no tree, so the request does not stay pending.
  w.cell_refresh = 0;
}

}  // namespace tarn::app
