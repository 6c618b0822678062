// The corner expansion over a merged outline: every corner visible from the node being expanded
// becomes a turn successor, or, for a mover with a radius whose way there brushes another vertex,
// the turn around that vertex.
#pragma once

#include <cstdint>

namespace tarn::areas {

// node: the caller's copy of the node being expanded (its exit index is fixed here); merged: the
// temporary record of the merged outline with its chain list (vector of OutlineChain) and merge
// area list (vector of MergeAreaEntry). Returns early, with the search's interrupted byte set, when
// a stop is requested between candidates.
void RouteExpandMergedCorners(uint32_t node, uint32_t merged, uint32_t chains, uint32_t areas, uint32_t context,
                              uint32_t search);

}  // namespace tarn::areas
