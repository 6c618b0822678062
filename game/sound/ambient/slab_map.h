// The slab map of a region's outline edges: the plane cut into vertical slabs at every x where an
// edge starts or ends, each line listing bottom to top where the edges meet it. It is built as
// lists of lines (one per distinct x, ascending), with crossings added, then flattened into one
// engine heap block whose entries link each edge from line to line; its queries locate a point,
// cast horizontal rays and test segments against the edges.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

struct OutlineEdge;

enum SlabEntryKind : uint32_t {
  kSlabEntryStart = 0,  // the edge's left end is on the line
  kSlabEntryCross = 1,  // the edge passes the line
  kSlabEntryEnd = 2,    // the edge's right end is on the line
};

// One line; in the list form entries and verticals are SoundLists, in the flat form the first
// record of their arrays in the block.
struct SlabLine {
  orvix::be<uint32_t> class_table;
  orvix::be<float> y;  // scratch: the tested segment's line at x, written by each query
  orvix::be<float> x;
  orvix::be<uint32_t> entry_count;  // list form: start and end entries only; flat form: all
  orvix::be<uint32_t> vertical_count;
  orvix::be<uint32_t> entries;
  orvix::be<uint32_t> verticals;
  orvix::be<uint32_t> entries_owned;    // not 0: SlabLineDelete releases the entries storage
  orvix::be<uint32_t> verticals_owned;  // the same for the verticals
};
static_assert(offsetof(SlabLine, x) == 8 && offsetof(SlabLine, entry_count) == 12);
static_assert(offsetof(SlabLine, vertical_count) == 16 && offsetof(SlabLine, entries) == 20);
static_assert(offsetof(SlabLine, verticals) == 24 && offsetof(SlabLine, entries_owned) == 28);
static_assert(offsetof(SlabLine, verticals_owned) == 32 && sizeof(SlabLine) == 36);

// Where a non-vertical edge meets a line.
struct SlabEntry {
  orvix::be<uint32_t> next_line_index;  // position of the edge's entry on the next line (kinds 0, 1)
  orvix::be<uint32_t> edge_index;
  orvix::be<uint32_t> kind;  // SlabEntryKind
  orvix::be<float> y;
};
static_assert(offsetof(SlabEntry, edge_index) == 4 && offsetof(SlabEntry, kind) == 8);
static_assert(offsetof(SlabEntry, y) == 12 && sizeof(SlabEntry) == 16);

// A vertical edge lying on a line.
struct SlabVertical {
  orvix::be<uint32_t> edge_index;
  orvix::be<float> ymin;
  orvix::be<float> ymax;
};
static_assert(offsetof(SlabVertical, ymin) == 4 && offsetof(SlabVertical, ymax) == 8);
static_assert(sizeof(SlabVertical) == 12);

// A flat block above this many bytes is refused: its entries grow with lines times edges.
inline constexpr uint64_t kSlabMapBlockMaxBytes = 64u << 20;

// The build. The stages take the map and the address of the driver's line list; each gives 1, or
// 0 when an allocation fails (what was built stays on the list for SlabMapFreeLines).
uint32_t SlabMapBuild(uint32_t map, uint32_t edges, uint32_t edge_count);
uint32_t SlabMapBuildLines(uint32_t map, uint32_t lines);
uint32_t SlabMapAddCrossings(uint32_t map, uint32_t lines);
uint32_t SlabMapAllocate(uint32_t map, uint32_t lines);
uint32_t SlabMapFlatten(uint32_t map, uint32_t lines);
void SlabMapLinkEntries(uint32_t map);
// Frees the list form: every line with its lists, entries and verticals, and the list's nodes.
void SlabMapFreeLines(uint32_t map, uint32_t lines);
// Frees the flat block and clears the map's lines (slab count -1).
void SlabMapReset(uint32_t map);
// Slot 0 of a line: releases the storage it owns; flags bit 0 frees the line itself.
uint32_t SlabLineDelete(uint32_t line, uint32_t flags);

// The queries, on a flat map. Line indices are signed: -1 stands below line 0.
// Brackets the key edge's x1 from line 0: upper is the first line not below it (or the last),
// lower the line before when the x differs and upper is not 0, else upper.
void SlabMapBracket(uint32_t map, uint32_t key, int32_t& lower, int32_t& upper);
// Brackets the key edge's x2, scanning on from start (never below it).
void SlabMapBracketFrom(uint32_t map, uint32_t key, int32_t start, int32_t& upper, int32_t& lower);
// Whether the query's x1 lies on a line (that line's index) or not (the line before it).
uint32_t SlabMapFindLine(uint32_t map, uint32_t query, int32_t& index);
// Brackets the map's point: the words at 16 and 24, then 20 and 28.
void SlabMapLocatePoint(uint32_t map);
// The first edge that the horizontal ray from the map's point meets to the left (right), or -1.
int32_t SlabMapRayLeft(uint32_t map);
int32_t SlabMapRayRight(uint32_t map);
uint32_t SlabMapEdgeSharesEndpoint(uint32_t map, uint32_t index, uint32_t query);
// A query standing on the line's x against the line's verticals and entries.
uint32_t SlabLineHitsSegment(uint32_t map, int32_t line, uint32_t query);
// A vertical query inside the slab that starts at the line, against the edges that span it.
uint32_t SlabMapSlabCrossing(uint32_t map, int32_t line, uint32_t query);
uint32_t SlabMapSegmentHitsSlab(uint32_t map, uint32_t query);
// Orders the query's ends (left to right, bottom to top when vertical) and settles the queries
// that lie beside the map or are vertical: 1 with the answer written, else 0.
uint32_t SlabMapSegmentTest(uint32_t map, uint32_t query, uint32_t& answer);
// A non-vertical query walked over the slabs between its ends' brackets (lower and upper line of
// x1, then of x2), each line primed with the query's line at its x: verticals on the lines it
// reaches, walls changing order with it across a whole slab, and in the slabs of its ends the
// walls crossing it within its own extent; a wall sharing an end with it does not block. The
// query's line is its slope and intercept. Brackets outside the lines answer 0.
uint32_t SlabMapSegmentSweep(uint32_t map, uint32_t query, int32_t lo1, int32_t hi2, uint32_t hi1, int32_t lo2);
// The steps of the walk, on primed lines: the verticals of a line that the query's line meets, a
// slab the query crosses whole, and a slab holding an end of the query.
uint32_t WallMapBoundaryBlocked(uint32_t map, int32_t line, uint32_t query);
uint32_t WallMapFullSlabBlocked(uint32_t map, int32_t left, int32_t right, uint32_t query);
uint32_t WallMapPartialSlabBlocked(uint32_t map, int32_t left, int32_t right, uint32_t query);
uint32_t SlabMapSegmentQuery(uint32_t map, uint32_t query, int32_t start, uint32_t w);
// Not 0 when the query segment meets an outline edge of the map.
uint32_t SlabMapSegmentBlocked(uint32_t map, uint32_t query);
// The same for a query record the caller holds (its ends put in order in place).
uint32_t SlabMapSegmentBlocked(uint32_t map, OutlineEdge& query);

// The open marks of the nearest walls' extents, and the reset values of their triples.
inline constexpr float kNearestOpenHigh = 3.0e38f;
inline constexpr float kNearestOpenLow = -3.0e38f;
// The nearest walls above, below, right and left of the map's point (whose brackets must be
// current) and how far each wall's outline reaches sideways on the far side of the point.
void SlabMapUpdateNearestWalls(uint32_t map);
// The first wall of the point's lower line strictly above the point, or the last below it; -1.
int32_t SlabMapFirstWallAbove(uint32_t map);
int32_t SlabMapLastWallBelow(uint32_t map);
void SlabMapNearestWallAbove(uint32_t map);
void SlabMapNearestWallBelow(uint32_t map);
void SlabMapNearestWallRight(uint32_t map);
void SlabMapNearestWallLeft(uint32_t map);


}  // namespace tarn::sound
