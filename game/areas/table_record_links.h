// How an area record's polygons are named and whose outline they use. A record may take its
// geometry from another record (its derived outline); its own polygons are the contours that the
// outline rebuild kept of its link tables (OwnContourCount), and the objects of its change entries
// stand for the polygons after them: entry k for polygon own count + k. Scripts name a polygon by
// an id: 0, a number below the own count, or the object of a change entry. Counts are read up to the arrays' capacities; all comparisons are
// unsigned, so an object address is never taken for a local number.
#pragma once

#include <cstdint>

#include "game/math/outline.h"

namespace tarn::areas {

// The record's derived outline when not 0, else the record itself (one level only).
uint32_t ForwardOrSelf(uint32_t record);
// The polygon an id names: 0 for 0, the id below the own count, else the own count
// plus the index of the first change entry whose object is the id; 0 when no entry has it.
uint32_t TableRecordLocalIndex(uint32_t record, uint32_t id);
// 1 when id is 0, below the own count or the object of a change entry; else 0.
uint32_t TableRecordHasId(uint32_t record, uint32_t id);
// The id of polygon index: the inverse of TableRecordLocalIndex; 0 past the change entries.
uint32_t TableRecordIdOfIndex(uint32_t record, uint32_t index);
// The info of the derived outline with its change table; with keep_pair 0 and a change entry of the
// record's own in state 2, the record's change entries from polygon own count on take the
// table's place, so that segment tests pass through the polygons of leaving occupants.
void TableRecordGetResolvedInfo(uint32_t record, math::OutlineInfo* info, uint8_t keep_pair);

}  // namespace tarn::areas
