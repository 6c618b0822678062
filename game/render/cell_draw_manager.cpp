/*
 * Shares a fixed set of slot buffers among the grid cells that want to be drawn from one.
 * CellSlotChoose proposes a slot and sorts the pending list nearest first; CellSlotUpdate closes
 * the running build, starts the first pending one and empties the list, so at most one build
 * starts per call. A cell's draw item and its slot change state together, from building to ready,
 * or back to cleared and free when the build yields no buffer. The remaining functions create and
 * free the manager and relocate its pointers for the collector.
 */
#include "game/render/cell_draw_manager.h"

#include <algorithm>
#include <utility>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_object.h"
#include "game/types/cell_grid.h"
#include "game/types/instance_layer.h"
#include "game/types/resource_marks.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {

using core::GuestRef;
using core::ShortArray;
using orvix::be;

// 0 while there is no manager, in which case CellSlotUpdate returns at once.
bridge::PlacedGuestGlobal<be<uint32_t>> g_cell_draw_manager{"render.cell_draw_manager"};

namespace {

void FreeLocked(uint32_t block) {
  core::HeapLockScope lock;
  core::HeapFree(block);
}

// Resets the header too, so a second call finds no block to free.
void ListFree(ShortArray& list) {
  if (list.data != 0u) FreeLocked(list.data);
  list = {0, 0, 0};
}

// One user fewer of a slot buffer; the last one drops the GPU buffer (and its bytes off the GPU
// memory count) and frees the record.
void SlotBufferDrop(uint32_t record, void (*release)(uint32_t)) {
  if (record == 0) return;
  be<uint16_t>& count = GuestRef<GpuBufferRecord>(record).ref_count;
  count = uint16_t(count - 1);
  if (count != 0) return;
  release(record);
  FreeLocked(record);
}

// Tests capacity, not count: every slot up to kCellSlotCount is addressed, so the block must have
// room for all of them.
bool SlotsUsable(const CellDrawManager& m) {
  return m.slots.data != 0u && m.slots.capacity >= kCellSlotCount;
}

void ClearItem(uint32_t item) {
  if (item != 0) GuestRef<CellDrawItem>(item) = {};
}

uint32_t GridCellCount(uint32_t grid) { return grid != 0 ? uint32_t(GuestRef<types::InstanceGrid>(grid).cells.count) : 0u; }

}  // namespace

// A null source or grid counts as zero cells, so any index is then refused and logged. The result
// is the address of the draw part inside the cell.
uint32_t CellDrawItemOf(uint32_t source, uint16_t index) {
  const uint32_t grid = source != 0 ? uint32_t(GuestRef<types::InstanceLayer>(source).grid) : 0u;
  if (index >= GridCellCount(grid)) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "cell draw: source {:#010x} has no cell {}", source, index);
    return 0;
  }
  const uint32_t cell = GuestRef<types::InstanceGrid>(grid).cells.data + index * uint32_t(sizeof(types::GridCell));
  return cell + uint32_t(offsetof(types::GridCell, draw));
}

uint32_t CellSlotAt(uint32_t manager, uint32_t index) {
  const CellDrawManager& m = GuestRef<CellDrawManager>(manager);
  if (index >= kCellSlotCount || !SlotsUsable(m)) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "cell draw: no slot {} in manager {:#010x}", index, manager);
    return 0;
  }
  return m.slots.data + index * uint32_t(sizeof(CellSlot));
}

// Returns the slot index to build in, or -1. A free slot wins at once, then the ready slot with
// the lowest age, then the farthest ready one. Slots being built are never offered.
int32_t CellSlotChoose(uint32_t manager) {
  if (!SlotsUsable(GuestRef<CellDrawManager>(manager))) return -1;
  int32_t result = -1;
  bool by_distance = false;
  // Starting at the drawn age means only slots below it qualify by age. With ages 3, 1 and 1, all
  // below it, the second slot is taken, since an equal age does not replace the first found.
  uint32_t min_age = kCellSlotDrawnAge;
  uint32_t max_distance = 0;
  int32_t by_age = -1;
  int32_t farthest = -1;
  for (uint32_t k = 0; k < kCellSlotCount; ++k) {
    const CellSlot& slot = GuestRef<CellSlot>(CellSlotAt(manager, k));
    if (slot.state == CellState::kFree) {
      result = int32_t(k);
      break;
    }
    if (slot.state != CellState::kReady) continue;
    if (slot.age < min_age) {
      by_age = int32_t(k);
      min_age = slot.age;
    }
    // The search starts at 0 with a strict comparison, so a slot at distance 0 is never given up
    // for its distance.
    if (slot.distance > max_distance) {
      farthest = int32_t(k);
      max_distance = slot.distance;
    }
  }
  if (result < 0) {
    if (by_age >= 0) {
      result = by_age;
    } else if (farthest >= 0) {
      result = farthest;
      by_distance = true;
    } else {
      return -1;
    }
  }

  ShortArray& pending = GuestRef<CellDrawManager>(manager).pending;
  const uint32_t count = pending.data != 0u ? uint32_t(pending.count) : 0u;
  // Bubble sort by distance, ending after a pass without a swap: 5, 2, 3 becomes 2, 3, 5 in the
  // first pass and the second confirms it. Equal distances keep their order. CellSlotUpdate relies
  // on this when it takes the first entry.
  for (bool swapped = count > 1; swapped;) {
    swapped = false;
    for (uint32_t j = 1; j < count; ++j) {
      CellPendingEntry& a = GuestRef<CellPendingEntry>(pending.data + (j - 1) * uint32_t(sizeof(CellPendingEntry)));
      CellPendingEntry& b = GuestRef<CellPendingEntry>(pending.data + j * uint32_t(sizeof(CellPendingEntry)));
      if (b.distance < a.distance) {
        std::swap(a, b);
        swapped = true;
      }
    }
  }
  // A slot picked for its distance is given up only for a nearer cell. If the farthest slot is at
  // 5, a nearest pending cell at 5 is refused and one at 4 is accepted. With nothing pending there
  // is no comparison.
  if (by_distance && count != 0 &&
      !(GuestRef<CellPendingEntry>(pending.data).distance < max_distance)) {
    return -1;
  }
  return result;
}

void CellSlotUpdate() {
  const uint32_t manager = *g_cell_draw_manager;
  if (manager == 0) return;
  CellDrawManager& m = GuestRef<CellDrawManager>(manager);
  // A nonzero source marks a running build. It must be closed before the pending part below
  // overwrites the build record.
  if (const uint32_t source = m.build.source; source != 0) {
    const uint32_t item = CellDrawItemOf(source, m.build.cell_index);
    const uint32_t slot = CellSlotAt(manager, m.build.slot_index);
    // The build counts as done when the cell's item has received its buffer_a; otherwise item and
    // slot are both given back.
    const bool built = item != 0 && GuestRef<CellDrawItem>(item).buffer_a != 0u;
    if (built) {
      GuestRef<CellDrawItem>(item).build_state = CellState::kReady;
    } else {
      ClearItem(item);
    }
    if (slot != 0) GuestRef<CellSlot>(slot).state = built ? CellState::kReady : CellState::kFree;
    GuestRef<CellDrawManager>(manager).build.source = 0;
  }

  ShortArray& pending = GuestRef<CellDrawManager>(manager).pending;
  if (pending.count != 0 && pending.data != 0u) {
    const CellPendingEntry first = GuestRef<CellPendingEntry>(pending.data);
    // Only the first entry is considered: if it has no slot, nothing is started in this call.
    const uint32_t slot = first.slot_index != kNoCellSlot ? CellSlotAt(manager, first.slot_index) : 0u;
    if (slot != 0) {
      GuestRef<CellDrawManager>(manager).build = first;
      CellSlot& s = GuestRef<CellSlot>(slot);
      // The slot still serves another cell. That cell's item is cleared before the buffers are
      // built anew, so it no longer refers to them.
      if (s.state == CellState::kReady) ClearItem(CellDrawItemOf(s.source, s.cell_index));
      GuestRef<CellSlot>(slot).state = CellState::kBuilding;
      if (const uint32_t item = CellDrawItemOf(first.source, first.cell_index); item != 0) {
        GuestRef<CellDrawItem>(item).build_state = CellState::kBuilding;
      }
    }
  }
  // Entries that were not started are dropped too; a cell still waiting has to be listed again.
  GuestRef<CellDrawManager>(manager).pending.count = 0;

  if (!SlotsUsable(GuestRef<CellDrawManager>(manager))) return;
  for (uint32_t k = 0; k < kCellSlotCount; ++k) {
    CellSlot& slot = GuestRef<CellSlot>(CellSlotAt(manager, k));
    // Counts down and stops at 0, so 2 goes to 1, 0 and stays 0; one call takes a slot at the
    // drawn age below it and makes it replaceable by age.
    if (slot.age != 0) slot.age = uint8_t(slot.age - 1);
  }
}

uint32_t CellDrawManagerCreate() {
  const uint32_t manager = core::NewLockedZeroed(sizeof(CellDrawManager));
  const uint32_t slots = manager != 0 ? core::NewLockedZeroed(kCellSlotCount * sizeof(CellSlot)) : 0u;
  if (slots == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "CellDrawManagerCreate: no room for the manager");
    if (manager != 0) FreeLocked(manager);
    return 0;
  }
  // All records are allocated before any GPU buffer is made, so a failure has only plain heap
  // blocks to free. The zeroed array tells the cleanup loop which ones exist.
  uint32_t holders[kCellSlotCount] = {};
  for (uint32_t& holder : holders) {
    holder = core::NewLockedZeroed(sizeof(GpuBufferRecord));
    if (holder != 0) continue;
    ORVIX_LOG_ERROR(core::CoreLog(), "CellDrawManagerCreate: no room for the slot buffers");
    for (const uint32_t h : holders) {
      if (h != 0) FreeLocked(h);
    }
    FreeLocked(slots);
    FreeLocked(manager);
    return 0;
  }
  GuestRef<CellDrawManager>(manager).slots = {slots, uint16_t(kCellSlotCount), uint16_t(kCellSlotCount)};
  for (uint32_t k = 0; k < kCellSlotCount; ++k) {
    GpuBufferCreateA(holders[k], kCellSlotCardBytes, 0);
    GpuBufferRecord& r = GuestRef<GpuBufferRecord>(holders[k]);
    // The slot's own reference, dropped by SlotBufferDrop in CellDrawManagerFree.
    r.ref_count = 1;
    r.extra = r.size;  // the card builder writes no more than this
    GuestRef<CellSlot>(slots + k * uint32_t(sizeof(CellSlot))).buffer_a = holders[k];
  }
  *g_cell_draw_manager = manager;
  return manager;
}

// Drops the slot buffers while the slot array still exists, then frees the lists. The manager
// block itself is not freed here and g_cell_draw_manager is not cleared.
void CellDrawManagerFree(uint32_t manager) {
  if (SlotsUsable(GuestRef<CellDrawManager>(manager))) {
    for (uint32_t k = 0; k < kCellSlotCount; ++k) {
      const uint32_t slot = CellSlotAt(manager, k);
      SlotBufferDrop(GuestRef<CellSlot>(slot).buffer_a, GpuBufferRelease);
      // This word's buffer has a release function of its own, unlike buffer_a and buffer_b.
      SlotBufferDrop(GuestRef<CellSlot>(slot).third_word, GpuBufferReleaseB);
      SlotBufferDrop(GuestRef<CellSlot>(slot).buffer_b, GpuBufferRelease);
    }
  }
  CellDrawManager& m = GuestRef<CellDrawManager>(manager);
  ListFree(m.slots);
  ListFree(GuestRef<CellDrawManager>(manager).pending);
  GuestRef<CellDrawManager>(manager).build = {};
  ListFree(GuestRef<CellDrawManager>(manager).visible);
  ListFree(GuestRef<CellDrawManager>(manager).sources);
}

namespace {

template <typename Entry>
void GcRelocateEntries(ShortArray& list, void (*mark_object)(uint32_t), void (*mark_source)(uint32_t)) {
  const uint32_t data = core::GcRelocateField(list.data);
  if (data < core::kGcPlainNumberLimit) return;
  // Limited by the capacity, so a count beyond it cannot lead the walk past the block.
  const uint32_t count = std::min<uint32_t>(list.count, list.capacity);
  for (uint32_t i = 0; i < count; ++i) {
    Entry& e = GuestRef<Entry>(data + i * uint32_t(sizeof(Entry)));
    // Compiled only for entry types with an object member; for the others mark_object is never
    // called and may be null.
    if constexpr (requires { e.object; }) {
      if (const uint32_t object = core::GcRelocateField(e.object); object >= core::kGcPlainNumberLimit) {
        mark_object(object);
      }
    }
    if (const uint32_t source = core::GcRelocateField(e.source); source >= core::kGcPlainNumberLimit) {
      mark_source(source);
    }
  }
}

void MarkObject(uint32_t object) { core::GcVisitObject(object); }

void GcRelocateAndMark(be<uint32_t>& word, void (*mark)(uint32_t)) {
  if (const uint32_t value = core::GcRelocateField(word); value >= core::kGcPlainNumberLimit) mark(value);
}

}  // namespace

void GcRelocateCellDrawManager(uint32_t manager) {
  CellDrawManager& m = GuestRef<CellDrawManager>(manager);
  GcRelocateEntries<CellSourceEntry>(m.sources, GcMarkRenderObject, types::GcMarkGridResource);
  GcRelocateEntries<CellVisibleEntry>(m.visible, GcMarkRenderObject, types::GcMarkGridResource);
  GcRelocateEntries<CellPendingEntry>(m.pending, nullptr, types::GcMarkGridResource);
  // The source is the only word of the build record relocated here.
  GcRelocateAndMark(m.build.source, types::GcMarkGridResource);
  const uint32_t slots = core::GcRelocateField(m.slots.data);
  if (slots < core::kGcPlainNumberLimit) return;
  const uint32_t count = std::min<uint32_t>(m.slots.count, m.slots.capacity);
  for (uint32_t k = 0; k < count; ++k) GcRelocateCellSlot(slots + k * uint32_t(sizeof(CellSlot)));
}

// The three buffer words are marked as heap objects, the source as a grid resource. Null words
// stay below the limit and are not marked.
void GcRelocateCellSlot(uint32_t slot) {
  CellSlot& s = GuestRef<CellSlot>(slot);
  GcRelocateAndMark(s.buffer_a, MarkObject);
  GcRelocateAndMark(s.buffer_b, MarkObject);
  GcRelocateAndMark(s.third_word, MarkObject);
  GcRelocateAndMark(s.source, types::GcMarkGridResource);
}

// Takes the address of the word holding the reference, because the word itself is rewritten.
void GcRelocateDefinitionRef(uint32_t address) {
  GcRelocateAndMark(GuestRef<be<uint32_t>>(address), types::GcMarkGridResource);
}

}  // namespace tarn::render
