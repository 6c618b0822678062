// The per-frame update of an area whose outline is built from link tables: the outline rebuild
// from the tables' corner objects (outline_rebuild.h) and the rebuild of the area's connections
// from the links that join its link tables to those of neighbouring areas.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// One active link of a link table while its connections are rebuilt.
struct LinkEntry {
  orvix::be<uint32_t> link;   // LinkRecord
  uint8_t a_is_here;          // 1 when end A belongs to this link table
  uint8_t padding5[3];
  orvix::be<uint32_t> here;   // this side's corner object
  orvix::be<uint32_t> there;  // the other side's corner object
  orvix::be<uint32_t> there_table;
  orvix::be<uint32_t> here_vertex;   // in the area's outline; the sort key
  orvix::be<uint32_t> there_vertex;  // in the other area's outline (0xFFFF when it has none)
  uint8_t there_owns_area;           // the other table carries LinkTableBits::kOwnArea
  uint8_t padding29[3];
};
static_assert(offsetof(LinkEntry, here) == 8 && offsetof(LinkEntry, there_table) == 16 &&
              offsetof(LinkEntry, here_vertex) == 20 && offsetof(LinkEntry, there_vertex) == 24 &&
              offsetof(LinkEntry, there_owns_area) == 28);
static_assert(sizeof(LinkEntry) == 32);

// The record update of an object that owns an area record: with flag non-zero the record's link
// tables become [object] and its outline is rebuilt from it (TableRecordRebuildOutline); with flag
// 0 the outline is rebuilt from all its link tables, then its connections, and the object is
// marked LinkTableBits::kUpdated. A record of 0 does nothing.
void TableRecordRebuildForObject(uint32_t record, uint32_t object, uint32_t flag);
// Empties the area's connections and makes one per pair of active links of each link table,
// marking the edges they span. A heap that refuses the lists ends the rebuild with what it made.
void AreaConnectionsRebuild(uint32_t area);
// 1 when the midpoint of the two entries' other-side ends lies right of the line from a's to b's
// this-side end.
uint8_t LinkPairSideTest(uint32_t a, uint32_t b);
// a's sort key minus b's: the comparison routine of the entries' sort.
int32_t LinkEntryCompare(uint32_t a, uint32_t b);

}  // namespace tarn::areas
