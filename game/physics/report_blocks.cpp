/*
 * Switches a body's report block between modes, which makes or frees its two lists and posts the
 * collision group of its actors, and relocates the lists for the collector. A list address of 0
 * means that the mode does not keep the list or that the heap could not supply it, so the code
 * tests for 0 before it follows one.
 */
#include "game/physics/report_blocks.h"

#include <algorithm>

#include "game/core/byte_array.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_posting.h"

namespace tarn::physics {

using core::GuestRef;

namespace {

ReportBlock& Block(uint32_t block) { return GuestRef<ReportBlock>(block); }

bool KeepsListA(uint8_t mode) { return mode == ReportMode::kBoth || mode == ReportMode::kListA; }
bool KeepsListB(uint8_t mode) { return mode == ReportMode::kListB || mode == ReportMode::kBoth; }

void FreeList(be<uint32_t>& list) {
  if (list == 0) return;
  // The storage goes first, because its address is held in the list header that is freed next.
  if (const uint32_t data = GuestRef<core::ByteArray>(list).data; data != 0) core::HeapFreeLocked(data);
  core::HeapFreeLocked(list);
  list = 0;
}

// Makes or frees one list as the mode wants it; a list the heap cannot supply stays null.
void KeepList(be<uint32_t>& list, bool keep) {
  if (!keep) {
    FreeList(list);
  } else if (list == 0) {
    list = core::NewLockedZeroed(sizeof(core::ByteArray));
  }
}

void PostGroups(uint32_t actor_records, uint32_t count, uint32_t reporting) {
  for (uint32_t i = 0; i < count; ++i) {
    // A slot of 0 has no actor record and is passed over.
    if (const uint32_t record = GuestRef<be<uint32_t>>(actor_records + 4 * i); record != 0) {
      PhysicsPostGroupCommand(record, reporting);
    }
  }
}

// The list and its storage; the entry count, bounded by the storage, for the entries' walk.
uint32_t RelocateList(be<uint32_t>& list) {
  const uint32_t moved = core::GcRelocateField(list);
  core::ByteArray& a = GuestRef<core::ByteArray>(moved);
  if (core::GcRelocateField(a.data) < core::kGcPlainNumberLimit) return 0;
  // Keeps the walk over the entries inside the storage even if the count is larger.
  return std::min(a.count, a.capacity);
}

}  // namespace

void ReportBlockSetMode(uint32_t block, uint8_t mode, int32_t count, uint32_t actor_records) {
  ReportBlock& b = Block(block);
  if (mode == b.mode) return;
  if (mode <= ReportMode::kListA) {
    // A list that both modes keep stays with its entries: going from mode 1 to 2 leaves list B
    // alone and adds an empty list A, while 1 to 3 frees B and makes A.
    KeepList(b.list_a, KeepsListA(mode));
    KeepList(b.list_b, KeepsListB(mode));
  }
  b.mode = mode;
  if (count > 0 && actor_records != 0) PostGroups(actor_records, uint32_t(count), mode != ReportMode::kNone);
}

void ReportBlockRelease(uint32_t block, uint32_t definition, uint32_t variant_state) {
  ReportBlock& b = Block(block);
  // ReportBlockSetMode frees both lists on the way to mode 0, so a block in that mode has only its
  // marker to reset.
  if (b.mode != ReportMode::kNone) {
    FreeList(b.list_a);
    FreeList(b.list_b);
    b.mode = ReportMode::kNone;
    const VariantSlots& slots = GuestRef<VariantSlots>(variant_state);
    if (slots.actor_slots != 0) PostGroups(slots.actor_slots, VariantCounts(definition, slots.variant).actors, 0);
  }
  b.marker = kReportMarkerNone;
}

void GcRelocateReportBlock(uint32_t block) {
  ReportBlock& b = Block(block);
  if (b.list_a >= core::kGcPlainNumberLimit) {
    const uint32_t entries = RelocateList(b.list_a);
    // Read again after RelocateList, which may have changed both the list's address and its
    // storage address.
    const uint32_t data = GuestRef<core::ByteArray>(b.list_a).data;
    for (uint32_t i = 0; i < entries; ++i) {
      ContactRecord& c = GuestRef<ContactRecord>(data + i * uint32_t(sizeof(ContactRecord)));
      core::GcRelocateField(c.objects[0], 1);
      core::GcRelocateField(c.objects[1], 1);
    }
  }
  if (b.list_b >= core::kGcPlainNumberLimit) RelocateList(b.list_b);
}

}  // namespace tarn::physics
