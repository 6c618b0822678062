/*
 * Counts the vertices of a chain and grows the lists it is built from, handing the element sizes
 * of PieceRun and OutlinePiece to the shared AreaVector routines.
 */
#include "game/areas/merge_records.h"

#include "game/areas/area_vectors.h"
#include "game/core/guest_ref.h"
#include "orvix/console/memory_routines.h"

namespace tarn::areas {

using core::GuestRef;

uint32_t OutlineChainVertexCount(uint32_t chain) {
  const AreaVector& runs = GuestRef<OutlineChain>(chain).runs;
  uint32_t total = 0;
  for (uint32_t i = 0; i < runs.count; ++i) {
    const AreaVector& pieces = GuestRef<PieceRun>(runs.data + uint32_t(sizeof(PieceRun)) * i).pieces;
    for (uint32_t j = 0; j < pieces.count; ++j) {
      const OutlinePiece& p = GuestRef<OutlinePiece>(pieces.data + uint32_t(sizeof(OutlinePiece)) * j);
      // Both ends count, and widening to 32 bits comes first: 7 to 7 adds 1, and 0 to 65535 adds
      // 65536 instead of wrapping to 0.
      total += uint32_t(p.last) - p.first + 1;
    }
  }
  return total;
}

bool PieceRunAppendPieces(uint32_t dst, uint32_t src) {
  const uint32_t pieces = dst + uint32_t(offsetof(PieceRun, pieces));
  return AreaVectorAppendRange(pieces, src + uint32_t(offsetof(PieceRun, pieces)), 0,
                               GuestRef<PieceRun>(src).pieces.count, sizeof(OutlinePiece));
}

bool PieceRunVectorGrow(uint32_t vector, uint32_t n) { return AreaVectorGrow(vector, n, sizeof(PieceRun)); }

}  // namespace tarn::areas
