// Merged chains as contours: a chain of outline pieces (runs of consecutive vertices of the merged
// areas' own outlines) appended to an outline as one new contour with its vertex rays, length and
// circle, and the reordering of a chain list that puts a chain enclosing the others first.
#pragma once

#include <cstdint>

#include "game/areas/merge_records.h"
#include "game/core/guest_ref.h"

namespace tarn::areas {

// f(piece address) for every piece of every run of the OutlineChain at chain, in chain order: the
// order in which the chain's vertices are laid out.
template <typename F>
void ForEachChainPiece(uint32_t chain, F&& f) {
  const AreaVector& runs = core::GuestRef<OutlineChain>(chain).runs;
  for (uint32_t r = 0; r < runs.count; ++r) {
    const AreaVector& pieces = core::GuestRef<PieceRun>(runs.data + r * uint32_t(sizeof(PieceRun))).pieces;
    for (uint32_t p = 0; p < pieces.count; ++p) f(pieces.data + p * uint32_t(sizeof(OutlinePiece)));
  }
}

// Appends the chain (an OutlineChain) to the AreaOutline at outline as one new contour: every
// piece's vertices from its area's derived outline, the piece's own rays at its two ends and the
// source's rays between them, the contour's length and its circle. The ray edge indices are not
// extended. A chain without pieces appends an empty contour.
void OutlineAppendChain(uint32_t chain, uint32_t outline);
// Reorders the vector of OutlineChains at chains in place so that chain 0 is one whose contour
// holds the first vertex of the chains examined after it became chain 0 (a single pass).
void ChainsPickOuter(uint32_t chains);

}  // namespace tarn::areas
