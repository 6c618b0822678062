/*
 * Creates, searches, compares and releases the 40-byte counted records, and marks them for the
 * collector. Records and array slots are reached through guest addresses, with ReadableCount
 * bounding each array walk. Releasing and marking go through the same three holdings, the entry
 * blocks, the parts and the area link, and both read the link by its two ownership flags. A change
 * to what a record holds therefore has to be made in both.
 */
#include "game/objects/counted_record40.h"

#include <algorithm>

#include "game/areas/area_gc.h"
#include "game/areas/table_record.h"
#include "game/characters/character_services.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/core/ref_counted16.h"
#include "game/objects/flag_byte.h"
#include "game/objects/object_marks.h"
#include "game/physics/link_records.h"
#include "game/physics/part_records.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

CountedRecord40& Record(uint32_t record) { return GuestRef<CountedRecord40>(record); }

// The elements an array can be read at: none without storage, never past its capacity.
uint16_t ReadableCount(const core::ShortArray& array) {
  // A count of 5 over a capacity of 3 reads as 3, so loops stay inside the storage even when the
  // two disagree.
  return array.data == 0 ? uint16_t(0) : std::min<uint16_t>(array.count, array.capacity);
}

// Gives the slot itself rather than a copy, so the collector can write a moved address back into
// it. The index is not checked here; callers stay below ReadableCount.
be<uint32_t>& Element(const core::ShortArray& array, uint16_t i) {
  return GuestRef<be<uint32_t>>(array.data + 4u * i);
}

// Frees the array's own storage only. Blocks its words point to must be released first, since
// their addresses are lost here; zeroing the fields makes a second call do nothing.
void ShortArrayFreeStorage(core::ShortArray& array) {
  if (array.data != 0) core::HeapFreeLocked(array.data);
  array.data = 0;
  array.capacity = 0;
  array.count = 0;
}

// The entry block marked by GcMarkValue, which on its first visit also relocates the entry's
// object word (its third word): the objects are marked by their own holders.
static_assert(offsetof(CountedRecord40Entry, object) == offsetof(characters::ScriptValueRecord, data));
void MarkEntry(uint32_t slot) { characters::GcMarkValue(slot); }

}  // namespace

uint32_t CountedRecord40Create() {
  const uint32_t record = core::NewLocked(sizeof(CountedRecord40));
  if (record == 0) return 0;
  CountedRecord40& r = Record(record);
  // This one reference belongs to the caller, who gives it back through RefCounted16ReleaseH.
  r.count = 1;
  r.flags = 0;
  r.current_byte = 0;
  r.default_byte = 0;
  r.word6 = 0;
  r.edges = {0, 0, 0};
  r.links = {0, 0, 0};
  r.area_link = 0;
  r.current_word = kCountedRecordInitialWord;
  r.default_word = kCountedRecordInitialWord;
  r.mask = kCountedRecordInitialMask;
  return record;
}

uint32_t FindChildIndexById(uint32_t record, uint32_t object) {
  const core::ShortArray& entries = Record(record).edges;
  for (uint16_t i = 0; i < ReadableCount(entries); ++i) {
    // A null slot is passed over but still takes an index: in {0, A, B} the entry B is found at 2.
    const uint32_t entry = Element(entries, i);
    if (entry != 0 && GuestRef<CountedRecord40Entry>(entry).object == object) return i;
  }
  return kNoChildIndex;
}

uint32_t FindChildById(uint32_t record, uint32_t object) {
  const uint32_t i = FindChildIndexById(record, object);
  // The sentinel is tested before the index is narrowed, because 0xFFFFFFFF cut to 16 bits would
  // look like index 65535.
  return i == kNoChildIndex ? 0u : uint32_t(Element(Record(record).edges, uint16_t(i)));
}

uint32_t CountedRecord40FirstObject(uint32_t record) {
  const core::ShortArray& entries = Record(record).edges;
  if (ReadableCount(entries) == 0) return 0;
  const uint32_t entry = Element(entries, 0);
  return entry != 0 ? uint32_t(GuestRef<CountedRecord40Entry>(entry).object) : 0u;
}

uint32_t CountedRecord40Matches(uint32_t a, uint32_t b) {
  const CountedRecord40& x = Record(a);
  const CountedRecord40& y = Record(b);
  // Setting the instance bits on both sides hides them: flags 0x22 and 0x42 both become 0x62 and
  // agree.
  if ((x.flags | kCountedRecordInstanceBits) != (y.flags | kCountedRecordInstanceBits)) return 0;
  if (x.current_byte != y.current_byte || x.default_byte != y.default_byte) return 0;
  if (x.current_word != y.current_word || x.default_word != y.default_word) return 0;
  if (x.mask != y.mask || x.edges.count != y.edges.count) return 0;
  // Two borrowing records match whichever enclosing records they point to, as the links themselves
  // are not compared.
  if (x.flags & RecordFlagBits::kSharedArea) return (y.flags & RecordFlagBits::kSharedArea) ? 1 : 0;
  return x.area_link == 0 && y.area_link == 0 ? 1 : 0;
}

void RefCounted16ReleaseH(uint32_t record) {
  if (!core::RefCounted16Drop(record)) return;
  CountedRecord40& r = Record(record);
  if ((r.flags & RecordFlagBits::kOwnArea) && r.area_link != 0) {
    // TableRecordRelease works on the record at this address, so it has to run before the block is
    // freed.
    areas::TableRecordRelease(r.area_link);
    core::HeapFreeLocked(r.area_link);
    r.area_link = 0;
  }
  // The enclosing record lives on with its own holders.
  if ((r.flags & RecordFlagBits::kSharedArea) && r.area_link != 0) r.area_link = 0;
  for (uint16_t i = 0; i < ReadableCount(r.links); ++i) {
    if (const uint32_t part = Element(r.links, i); part != 0) physics::RefCounted16ReleaseJ(part);
  }
  ShortArrayFreeStorage(r.links);
  for (uint16_t i = 0; i < ReadableCount(r.edges); ++i) {
    // Entries are plain heap blocks with no count of their own, so they are freed outright, unlike
    // the parts above.
    if (const uint32_t entry = Element(r.edges, i); entry != 0) core::HeapFreeLocked(entry);
  }
  ShortArrayFreeStorage(r.edges);
  core::RefCounted16End(record);
}

void GcMarkObjectKind23609(uint32_t record) {
  if (!core::GcVisitObject(record)) return;
  CountedRecord40& r = Record(record);
  // The storage address is brought up to date first, because each slot address below is computed
  // from it.
  core::GcRelocateField(r.edges.data);
  for (uint16_t i = 0; i < ReadableCount(r.edges); ++i) {
    MarkEntry(r.edges.data + 4u * i);
    // The entry holds a reference to its object, which may stand in no world's list (an area's
    // bounds child): unmarked, the collection would reclaim the object's parts under it.
    const uint32_t entry = Element(r.edges, i);
    // The slot is read again after MarkEntry, which may have changed it. Words below the limit are
    // plain numbers and must not be followed as addresses.
    if (entry < core::kGcPlainNumberLimit) continue;
    const uint32_t object = GuestRef<CountedRecord40Entry>(entry).object;
    if (object >= core::kGcPlainNumberLimit) GcMarkChildren(object);
  }
  core::GcRelocateField(r.links.data);
  for (uint16_t i = 0; i < ReadableCount(r.links); ++i) {
    const uint32_t part = core::GcRelocateField(Element(r.links, i));
    if (part >= core::kGcPlainNumberLimit) physics::GcRelocateLinkRecord(part);
  }
  // One link, one kind: relocating the same word twice could move it into another block.
  if (r.flags & RecordFlagBits::kOwnArea) {
    const uint32_t area = core::GcRelocateField(r.area_link);
    if (area >= core::kGcPlainNumberLimit) areas::AreaCollect(area);
  } else if (r.flags & RecordFlagBits::kSharedArea) {
    core::GcRelocateField(r.area_link);
  }
}

}  // namespace tarn::objects
