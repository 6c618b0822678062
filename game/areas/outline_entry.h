// Cutting area outlines at the connections they share: per area a MergeAreaEntry, per touched
// contour an OutlineChain, per connection on it a PieceRun holding the OutlinePieces that follow
// the connection's edge up to the next one's (merge_records.h).
#pragma once

#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// The entry of area in a list of MergeAreaEntry, appended {area, no chains} when there is none; 0
// when the list cannot grow.
uint32_t OutlineEntryFindOrAdd(uint32_t entries, uint32_t area);
// Adds connection as a new run of its contour's chain in entry, seen from side (1: its own area,
// 0: the area on its other side), and cuts the neighbouring run's pieces at its edge.
void OutlineEntryAddLink(uint32_t entry, uint32_t connection, uint8_t side);
// The contour of the connection's own area (outline source) that holds its own first vertex, with
// the contour's first and last vertex; kNoPolygon when none holds it.
uint32_t AreaLinkContourRange(uint32_t connection, orvix::be<uint32_t>* first, orvix::be<uint32_t>* last);
// Appends src's pieces to dst's and empties src's (its storage stays).
void OutlinePieceMoveRuns(uint32_t dst, uint32_t src);

}  // namespace tarn::areas
