// The records of outline merging: the boundary of a union of areas described as chains of vertex
// runs cut from the areas' own outlines. Nesting, outermost first: a list of MergeAreaEntry (one per
// area taking part), each with its OutlineChains (one per contour that a connection touches, or one
// closed boundary chain of the union), each with its PieceRuns (one per connection on the chain),
// each with its OutlinePieces (vertex ranges of one area's outline). Every level is an AreaVector
// in the game heap, grown by the area vectors' rule; a level owns the storage of the level below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/areas/table_record.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// A run of consecutive vertices of one area's outline (the outline source: derived when set).
struct OutlinePiece {
  orvix::be<uint32_t> area;   // TableRecord
  orvix::be<uint16_t> first;  // vertex indices in the outline source, last >= first
  orvix::be<uint16_t> last;
  math::Vec3 first_ray;  // the vertex ray to use at first
  math::Vec3 last_ray;   // the vertex ray to use at last
};
static_assert(offsetof(OutlinePiece, first) == 4 && offsetof(OutlinePiece, last) == 6 &&
              offsetof(OutlinePiece, first_ray) == 8 && offsetof(OutlinePiece, last_ray) == 20);
static_assert(sizeof(OutlinePiece) == 32);

// The pieces that follow one connection's edge up to the next connection's edge.
struct PieceRun {
  uint8_t side;  // 1: seen from the connection's own area, 0: from the area on its other side
  uint8_t padding1[3];
  orvix::be<uint32_t> connection;  // AreaConnection; 0 only in a whole-contour seed
  AreaVector pieces;               // OutlinePiece
};
static_assert(offsetof(PieceRun, connection) == 4 && offsetof(PieceRun, pieces) == 8);
static_assert(sizeof(PieceRun) == 20);

// A contour cut at connections, or one closed chain of the merged boundary.
struct OutlineChain {
  AreaVector runs;  // PieceRun; in a contour ordered by their connection's start vertex
  orvix::be<uint32_t> contour;  // the area contour the chain replaces; kSplitChain when none
};
static_assert(offsetof(OutlineChain, contour) == 12);
static_assert(sizeof(OutlineChain) == 16);

// OutlineChain::contour of a chain made by splitting another.
inline constexpr uint32_t kSplitChain = 0xFFFFFFFF;

// One area taking part in a merge.
struct MergeAreaEntry {
  orvix::be<uint32_t> area;  // TableRecord, the entry's key
  AreaVector chains;         // OutlineChain
};
static_assert(offsetof(MergeAreaEntry, chains) == 4);
static_assert(sizeof(MergeAreaEntry) == 16);

// The vertex count of a chain: the sum of last - first + 1 over its pieces.
uint32_t OutlineChainVertexCount(uint32_t chain);

// Appends copies of src's pieces, in order, to dst's pieces; src is unchanged. False, dst as it
// was, when the pieces cannot grow.
bool PieceRunAppendPieces(uint32_t dst, uint32_t src);
// Raises the capacity of a vector of PieceRuns to at least n by the growth rule.
bool PieceRunVectorGrow(uint32_t vector, uint32_t n);

}  // namespace tarn::areas
