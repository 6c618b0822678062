// Release of the nested merge lists (merge_records.h), level by level. Each block is freed under
// the heap lock and its header zeroed; a header without storage is left as it is.
#pragma once

#include <cstdint>

namespace tarn::areas {

// Frees a vector of PieceRuns; with with_pieces the runs' piece storage first.
void PieceVectorFree(uint32_t runs, uint8_t with_pieces);
// Frees a vector of OutlineChains with their runs and pieces.
void PieceGroupVectorFree(uint32_t chains);
// Frees a list of MergeAreaEntry with every level below it.
void PieceListFree(uint32_t entries);

}  // namespace tarn::areas
