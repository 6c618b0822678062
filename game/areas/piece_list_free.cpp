/*
 * Releases nested vectors from the inside out: the elements' addresses are computed from the block
 * that holds them, so that block goes last.
 */
#include "game/areas/piece_list_free.h"

#include "game/areas/area_vectors.h"
#include "game/areas/merge_records.h"
#include "game/core/guest_ref.h"

namespace tarn::areas {

using core::GuestRef;

// Without with_pieces the piece storage is left allocated, and only the run block is released.
void PieceVectorFree(uint32_t runs, uint8_t with_pieces) {
  if (with_pieces != 0) {
    // The count is read again after each run.
    for (uint32_t i = 0; i < GuestRef<AreaVector>(runs).count; ++i) {
      const uint32_t run = GuestRef<AreaVector>(runs).data + uint32_t(sizeof(PieceRun)) * i;
      U32VectorFree(run + uint32_t(offsetof(PieceRun, pieces)));
    }
  }
  U32VectorFree(runs);
}

void PieceGroupVectorFree(uint32_t chains) {
  for (uint32_t i = 0; i < GuestRef<AreaVector>(chains).count; ++i) {
    // The chain's own address is passed as that of its run vector, so the vector must stay at
    // offset 0 of OutlineChain.
    PieceVectorFree(GuestRef<AreaVector>(chains).data + uint32_t(sizeof(OutlineChain)) * i, 1);
  }
  U32VectorFree(chains);
}

void PieceListFree(uint32_t entries) {
  for (uint32_t i = 0; i < GuestRef<AreaVector>(entries).count; ++i) {
    const uint32_t chains = GuestRef<AreaVector>(entries).data + uint32_t(sizeof(MergeAreaEntry)) * i +
                            uint32_t(offsetof(MergeAreaEntry, chains));
    PieceGroupVectorFree(chains);
  }
  U32VectorFree(entries);
}

}  // namespace tarn::areas
