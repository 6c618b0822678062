/*
 * Translates between the ids scripts use and polygon indices, and picks the outline and change
 * table for the planar tests. Indices below OwnContourCount are the record's own polygons, and
 * those from there on follow the order of its change entries, so both directions of the
 * translation depend on that same base and order. Nothing here changes the record.
 */
#include "game/areas/table_record_links.h"

#include <algorithm>

#include "game/areas/outline_rebuild.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"

namespace tarn::areas {

using core::GuestRef;

namespace {

constexpr uint32_t kLeavingEntry = 2;

// An array without storage counts as empty, whatever its count says.
uint32_t HeldCount(const AreaVector& v) { return v.data == 0 ? 0u : std::min<uint32_t>(v.count, v.capacity); }

const AreaChangeEntry& Entry(const TableRecord& r, uint32_t k) {
  return GuestRef<AreaChangeEntry>(r.change_entries.data + k * uint32_t(sizeof(AreaChangeEntry)));
}

// The index of the first change entry whose object is id, or the entry count.
uint32_t FindEntry(const TableRecord& r, uint32_t id) {
  const uint32_t n = HeldCount(r.change_entries);
  uint32_t k = 0;
  while (k < n && Entry(r, k).object != id) ++k;
  return k;
}

}  // namespace

uint32_t ForwardOrSelf(uint32_t record) {
  const uint32_t derived = GuestRef<TableRecord>(record).derived;
  return derived != 0 ? derived : record;
}

// With 3 own contours and change entries for objects X and Y, id 2 gives 2 and Y gives 3 + 1 = 4.
// An unknown id gives 0, just as id 0 does; TableRecordHasId tells the two apart.
uint32_t TableRecordLocalIndex(uint32_t record, uint32_t id) {
  if (id == 0) return 0;
  const TableRecord& r = GuestRef<TableRecord>(record);
  const uint32_t base = OwnContourCount(record);
  if (id < base) return id;
  const uint32_t k = FindEntry(r, id);
  return k < HeldCount(r.change_entries) ? base + k : 0u;
}

uint32_t TableRecordHasId(uint32_t record, uint32_t id) {
  if (id == 0) return 1;
  const TableRecord& r = GuestRef<TableRecord>(record);
  if (id < OwnContourCount(record)) return 1;
  return FindEntry(r, id) < HeldCount(r.change_entries) ? 1 : 0;
}

uint32_t TableRecordIdOfIndex(uint32_t record, uint32_t index) {
  if (index == 0) return 0;
  const TableRecord& r = GuestRef<TableRecord>(record);
  const uint32_t base = OwnContourCount(record);
  if (index < base) return index;
  // Cannot wrap below zero, since index is at least base here.
  const uint32_t k = index - base;
  return k < HeldCount(r.change_entries) ? uint32_t(Entry(r, k).object) : 0u;
}

void TableRecordGetResolvedInfo(uint32_t record, math::OutlineInfo* info, uint8_t keep_pair) {
  TableRecordGetInfo(ForwardOrSelf(record), info, ChangeTable::kWith);
  if (keep_pair != 0) return;
  const TableRecord& r = GuestRef<TableRecord>(record);
  const uint32_t n = HeldCount(r.change_entries);
  for (uint32_t k = 0; k < n; ++k) {
    // One leaving entry is enough: the whole entry array is then handed over, so the search ends
    // at the first.
    if (Entry(r, k).state != kLeavingEntry) continue;
    info->status_table = r.change_entries.data;
    info->status_first = OwnContourCount(record);
    return;
  }
}

}  // namespace tarn::areas
