// The lists of a merge of areas joined by connections: the merge area list built from a chain list,
// the merged chains collected from it, the connections' merge marks, and the numbering between a
// vertex of one area and a vertex of the merged outline (OutlineAssembleRecord's order).
#pragma once

#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// For each flagged element of chain_list (vector of ChainListElement): the entries of both of its
// connection's areas in areas (vector of MergeAreaEntry) get the connection.
void MergeAreasFromChainList(uint32_t areas, uint32_t chain_list);
// Moves the first entry's chains into chains (vector of OutlineChain) and merges the others' into
// them, moving each entry that merged up to the next position.
void MergeChainsCollect(uint32_t chains, uint32_t areas);
// Sets the merge marks of the chain list's connections from the pieces of the first merged chain.
void ChainListMarkPieceEnds(uint32_t chains, uint32_t chain_list);
// The merged vertex of (area, vertex); 0xFFFF when vertex is not in the area's outline source, 0
// when nothing maps it.
uint32_t MergedVertexOf(uint32_t chains, uint32_t area, uint32_t vertex, uint32_t merged, uint32_t areas,
                        uint8_t check_area);
// The area owning merged vertex m, with its own vertex index in *out; 0 when none. With only_area
// not 0 only that area's contours are counted after the chains.
uint32_t MergedVertexOwner(uint32_t chains, uint32_t m, orvix::be<uint32_t>* out, uint32_t merged, uint32_t areas,
                           uint32_t only_area);

}  // namespace tarn::areas
