// A region's polygon sides as outline edges: the set that collects them, orients them left to
// right, sorts them by their left end and gives each its line equation, and the collector that
// builds a region's slab map from them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

struct OutlineEdge {
  orvix::be<uint32_t> class_table;
  orvix::be<float> x1;
  orvix::be<float> y1;
  orvix::be<float> x2;
  orvix::be<float> y2;
  orvix::be<float> slope;      // set by sorting; not finite for a vertical edge
  orvix::be<float> intercept;  // y1 - slope * x1
  orvix::be<uint32_t> owner;   // the PathPolygon
  orvix::be<uint32_t> first_end;   // corner index of the first end in its polygon
  orvix::be<uint32_t> second_end;
};
static_assert(offsetof(OutlineEdge, x1) == 4 && offsetof(OutlineEdge, y2) == 16);
static_assert(offsetof(OutlineEdge, slope) == 20 && offsetof(OutlineEdge, intercept) == 24);
static_assert(offsetof(OutlineEdge, owner) == 28 && offsetof(OutlineEdge, second_end) == 36);
static_assert(sizeof(OutlineEdge) == 40);

struct OutlineEdgeSet {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> count;
  orvix::be<uint32_t> capacity;
  orvix::be<uint32_t> sorted_count;
  orvix::be<uint32_t> edges;   // edge array, 0 when none
  orvix::be<uint32_t> sorted;  // sorted edge array, 0 when none
};
static_assert(offsetof(OutlineEdgeSet, edges) == 16 && offsetof(OutlineEdgeSet, sorted) == 20);
static_assert(sizeof(OutlineEdgeSet) == 24);

inline constexpr uint32_t kOutlineEdgeGrowth = 10;

// An edge array of n default edges with n in the word in front: n >= 1 from the engine heap, the
// count word alone from the general heap for n = 0. The first edge's address, or 0.
uint32_t OutlineEdgeArrayNew(uint32_t n);
// Gives an edge array back by its count word: the general heap for none, else slot 0 of its first
// edge with the array and free flags.
void OutlineEdgeArrayRelease(uint32_t array);
// Slot 0 of an edge: flags 2 the array form, 1 frees; the storage address.
uint32_t OutlineEdgeDelete(uint32_t edge, uint32_t flags);

void OutlineEdgeSetCtor(uint32_t set);
void OutlineEdgeSetDtor(uint32_t set);
uint32_t OutlineEdgeSetDelete(uint32_t set, uint32_t flags);
// Appends a copy of the edge after its class table. The array grows ten edges at a time; when no
// larger array can be had the edge is dropped (logged) and the set keeps what it had.
void OutlineEdgeSetPush(uint32_t set, uint32_t edge);
// Orients the collected edges left to right and rebuilds the sorted array (by x1, then y1, then
// collection order) with each edge's slope and intercept. 1, or 0 (logged) when an array could
// not be had: the set then has no sorted array.
uint32_t OutlineEdgeSetSort(uint32_t set);
// Sorts and gives the sorted array, its count through count_out (0 and 0 when sorting failed or
// nothing was collected). With detach the caller owns the sorted array, the collected edges are
// released (nothing else holds them) and the set forgets both.
uint32_t OutlineEdgeSetTakeSorted(uint32_t set, uint32_t count_out, uint32_t detach);

// A region's polygon sides become its sorted edges (region +104 and +108) and its slab map. 1 for
// a region without polygons, else the slab map build's result.
uint32_t OutlineEdgesCollect(uint32_t region);

}  // namespace tarn::sound
