// Collector routines of the area records: the record with its lists, connections and derived
// outline, an outline's own pointers, one connection, and a reference to a small record.
#pragma once

#include <cstdint>

namespace tarn::areas {

// Marks the TableRecord once and relocates every heap pointer it holds, its elements', its
// connections' and its derived outline's; marks the record its reference names.
void AreaCollect(uint32_t area);
// Relocates the seven pointers of the AreaOutline at outline (the change table, then the six
// arrays' storage).
void TableRecordGcRelocate(uint32_t outline);
// Relocates an AreaConnection's object, area and partner (into the other area's connection block),
// then its two link references and what they hold.
void AreaLinkGcRelocate(uint32_t link);
// Relocates the pointer field at field, then marks the record it names once and relocates that
// record's second word.
void GcMarkReference(uint32_t field);

}  // namespace tarn::areas
