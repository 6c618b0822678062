// The slot array of an instance and its live bits, and the state flags kept on a tree's root.
#include <cstdint>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/static_locks.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_instance_walk.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/particles/batch_slot.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {
namespace {

using core::GuestRef;

// Wraps modulo 2^32, so a negative n subtracts: a total of 1000 and an n of -400 leave 600. The
// allocating and the freeing side can therefore share it.
void AddBytes(int64_t n) {
  orvix::be<uint32_t>& bytes = *kSlotArrayBytes;
  bytes = uint32_t(uint32_t(bytes) + uint32_t(n));
}

// Adds the instance's own count to those of its children, depth first. A count is taken only where
// a slot array exists, and an instance without a source ends its branch. A refused descent returns
// the count so far, so the result can be a partial one.
uint32_t LiveCountAt(uint32_t instance, uint32_t depth) {
  const BatchInstance& in = Instance(instance);
  uint32_t count = in.slots != 0 ? uint32_t(int32_t(in.live_count)) : 0;
  if (in.source == 0) return count;
  if (!DescendOrLog("BatchInstanceLiveCount", instance, depth)) return count;
  for (uint32_t k = 0; k < kBatchChildBindings; ++k) {
    if (const uint32_t child = ChildInstance(instance, k); child != 0) count += LiveCountAt(child, depth + 1);
  }
  return count;
}

// The instance's own slots are killed before the depth test, so an instance at the bound still
// loses its slots and only its children are left out.
void KillAllAt(uint32_t instance, uint32_t depth) {
  ProcessDirtySlots(instance);
  if (!DescendOrLog("BatchInstanceTreeKillAll", instance, depth)) return;
  for (uint32_t k = 0; k < kBatchChildBindings; ++k) {
    const uint32_t binding = Instance(instance).child_bindings[k];
    if (binding == 0 || Binding(binding).source == 0) continue;
    if (const uint32_t child = Binding(binding).instance; child != 0) KillAllAt(child, depth + 1);
  }
}

// Finished means that nothing in the tree will go on emitting by itself, not that it is empty:
// live slots are not looked at. One instance that has slots, is not burst-only and is not stopped
// makes the whole tree unfinished. A subtree refused for its depth counts as finished.
uint8_t TreeFinishedAt(uint32_t instance, uint32_t depth) {
  const BatchInstance& in = Instance(instance);
  if (in.source == 0) return 1;
  const BatchSource& s = GuestRef<BatchSource>(in.source);
  if ((s.flags & kSourceBurstOnly) == 0 && s.slot_count != 0 && in.stopped == 0) return 0;
  if (!DescendOrLog("BatchInstanceTreeFinished", instance, depth)) return 1;
  for (uint32_t k = 0; k < kBatchChildBindings; ++k) {
    const uint32_t child = ChildInstance(instance, k);
    if (child != 0 && TreeFinishedAt(child, depth + 1) == 0) return 0;
  }
  return 1;
}

void SetStoppedAt(uint32_t instance, uint32_t stop, uint32_t tree, uint32_t depth) {
  // The flag is written before the source is tested, so an instance without a source is stopped
  // too.
  Instance(instance).stopped = stop != 0 ? 1 : 0;
  // Only the low byte of tree decides whether the children follow: 0x100 reaches this instance
  // alone, 0x101 the whole tree.
  if ((tree & 0xFF) == 0 || Instance(instance).source == 0) return;
  if (!DescendOrLog("BatchInstanceSetStopped", instance, depth)) return;
  for (uint32_t k = 0; k < kBatchChildBindings; ++k) {
    if (const uint32_t child = ChildInstance(instance, k); child != 0) SetStoppedAt(child, stop, tree, depth + 1);
  }
}

// Idle looks at live counts only and ends at the first instance with a live slot. Stopped flags
// play no part here, unlike in TreeFinishedAt.
uint32_t TreeIdleAt(uint32_t instance, uint32_t depth) {
  if (Instance(instance).live_count != 0) return 0;
  if (!DescendOrLog("BatchInstanceTreeIdle", instance, depth)) return 1;
  for (uint32_t k = 0; k < kBatchChildBindings; ++k) {
    const uint32_t child = ChildInstance(instance, k);
    if (child != 0 && TreeIdleAt(child, depth + 1) == 0) return 0;
  }
  return 1;
}

}  // namespace

void EffectSectionStaticInit() {
  // Has to run before any thread enters the section, since an uninitialized critical section
  // cannot be entered.
  orvix::console::RtlInitializeCriticalSection(kEffectSection.address());
  core::RegisterLockExitRoutine();
}
TARN_GUEST_FUNCTION(EffectSectionStaticInit);

// Kills every live slot but keeps the array and its live-bit words allocated, so the instance can
// be filled again. Afterwards live_count is 0 on every path. With no array, or a count already at
// 0, neither the slots nor the bits are visited.
void ProcessDirtySlots(uint32_t instance) {
  const uint32_t slots = Instance(instance).slots;
  if (slots == 0 || Instance(instance).live_count == 0) {
    Instance(instance).live_count = 0;
    return;
  }
  const uint32_t words = Instance(instance).live_bits;
  for (int32_t i = 0; i < Instance(instance).slot_count; ++i) {
    if (words == 0 || !LiveBit(words, uint32_t(i))) continue;
    const uint32_t slot = SlotAddress(slots, uint32_t(i));
    const uint32_t own = Instance(instance).root_binding;
    // Tested before the flags are zeroed below, as kSlotLive is what tells whether the tree under
    // the binding must drop this slot as a parent.
    if ((GuestRef<scene::BatchSlot>(slot).flags & scene::kSlotLive) != 0 && own != 0) {
      scene::InstanceTreeClearParent(own, slot);
    }
    GuestRef<scene::BatchSlot>(slot).flags = 0;
    ClearLiveBit(words, uint32_t(i));
  }
  Instance(instance).live_count = 0;
}

// Kills the slots first, while their memory still exists, then returns both blocks and clears the
// fields. It can be called without an array: the frees are skipped and the root's status is still
// brought up to date.
void BatchInstanceFreeSlots(uint32_t instance) {
  ProcessDirtySlots(instance);
  BatchInstance& b = Instance(instance);
  const uint32_t slots = b.slots, live = b.live_bits;
  if (slots != 0) {
    *kLastFreedSlotArray = slots;
    *kLastFreedSlotInstance = instance;
    // Takes slot_count as the size the array was allocated with. Whoever changes slot_count must
    // free the array first, or the byte total drifts.
    AddBytes(-int64_t(int32_t(b.slot_count)) * kBatchSlotBytes);
  }
  {
    core::HeapLockScope lock;
    if (slots != 0) core::HeapFree(slots);
    if (live != 0) core::HeapFree(live);
  }
  b.live_bits = 0;
  b.slots = 0;
  b.live_count = 0;
  const uint32_t root = RootOf(instance);
  orvix::be<uint32_t>& status = Instance(root).status;
  // Freeing may have removed the last live slots of a finished tree, and that makes it complete.
  // The count starts at the root because siblings may still hold live slots.
  if ((status & kBatchFinished) != 0 && BatchInstanceLiveCount(root) == 0) status = status | kBatchComplete;
}

// Replaces the slot array with a zeroed one sized by the template. The old array goes first, while
// slot_count still describes it. If the heap refuses, slot_count keeps the template's count and
// slots stays 0, so users must test slots and not the count.
void BatchInstanceAllocSlots(uint32_t instance) {
  ProcessDirtySlots(instance);
  BatchInstanceFreeSlots(instance);
  if (const uint32_t source = Instance(instance).source; source != 0) {
    BatchSource& s = GuestRef<BatchSource>(source);
    if (s.key_arrays_released == 0) BatchSourceFreeKeyArrays(source);
    // Written back to the template, so other instances that use it read the corrected count as
    // well.
    if (s.slot_count < 0) s.slot_count = 0;
    if (s.slot_count > kBatchSourceSlotLimit) {
      // Corrected in the source like a negative count, so that it is reported once.
      ORVIX_LOG_ERROR(core::CoreLog(), "BatchInstanceAllocSlots: {} slots of template {:#x} pass the limit of {}: none",
                      int32_t(s.slot_count), source, kBatchSourceSlotLimit);
      s.slot_count = 0;
    }
    const int32_t count = s.slot_count;
    BatchInstance& b = Instance(instance);
    b.live_count = 0;
    b.slot_count = count;
    b.slots = 0;
    b.live_bits = 0;
    if (count != 0) {
      const uint32_t words = LiveWordCount(count);
      const uint64_t bytes = uint64_t(count) * kBatchSlotBytes;
      // Keeps the narrowing of bytes to 32 bits below lossless for every count that passes the
      // limit.
      static_assert(uint64_t(kBatchSourceSlotLimit) * kBatchSlotBytes <= UINT32_MAX);
      // A slot array the heap cannot give leaves the instance without one; the live-bit words are
      // only kept together with an array.
      const uint32_t slots = core::NewLocked(uint32_t(bytes));
      const uint32_t live = slots != 0 ? core::NewLocked(words * 4) : 0;
      if (slots != 0 && live == 0) core::HeapFreeLocked(slots);
      if (live != 0) {
        // Zeroed words mean that no slot is live, which agrees with the live_count of 0 set above.
        orvix::console::GuestMemset(live, 0, words * 4);
        orvix::console::GuestMemset(slots, 0, uint32_t(bytes));
        b.slots = slots;
        b.live_bits = live;
        orvix::be<uint32_t>& arrays = *kSlotArrayCount;
        arrays = uint32_t(arrays) + 1;
        AddBytes(int64_t(bytes));
      }
    }
  }
  const uint32_t root = RootOf(instance);
  orvix::be<uint32_t>& status = Instance(root).status;
  // A finished tree that is given slots again is no longer complete: the finished bit stays,
  // complete is removed and restarted is set. With finished clear, the status is left alone.
  if ((status & kBatchFinished) != 0) status = (status & ~uint32_t(kBatchComplete | kBatchRestarted)) | kBatchRestarted;
}

void BatchSlotChainRelocate(uint32_t slots_field) {
  // The link chain from slot 0 runs into other instances' arrays, whose links their own instances
  // relocate: following it would relocate those a second time. Each array's own links are
  // relocated here instead, one step a slot.
  BatchInstance& b = GuestRef<BatchInstance>(slots_field - uint32_t(offsetof(BatchInstance, slots)));
  // The array field goes first because the loop below addresses the slots through the value
  // returned here. A value under the limit is no heap address, so there are no slots to visit.
  const uint32_t slots = core::GcRelocateField(b.slots);
  if (slots < core::kGcPlainNumberLimit) return;
  core::GcRelocateField(b.live_bits);
  for (int32_t i = 0; i < b.slot_count; ++i) {
    // A link points into a slot array, not at its start.
    core::GcRelocateField(GuestRef<scene::BatchSlot>(SlotAddress(slots, uint32_t(i))).parent_slot, 1);
  }
}

uint32_t BatchInstanceLiveCount(uint32_t instance) { return LiveCountAt(instance, 0); }

void BatchInstanceTreeKillAll(uint32_t instance) { KillAllAt(instance, 0); }

uint8_t BatchInstanceTreeFinished(uint32_t instance) { return TreeFinishedAt(instance, 0); }

void BatchInstanceSetStopped(uint32_t instance, uint32_t stop, uint32_t tree) {
  SetStoppedAt(instance, stop, tree, 0);
  // Stopping or starting any instance can change whether the whole tree is finished, so the root's
  // bits are derived again after the walk.
  BatchInstanceRootStateUpdate(instance);
}

uint32_t BatchInstanceTreeIdle(uint32_t instance) { return TreeIdleAt(instance, 0); }

// Derives the bits afresh, and complete is only ever set together with finished. A finished tree
// with 3 live slots gets finished alone; with 0 it gets both. The restarted bit is dropped in
// either case.
void BatchInstanceRootStateUpdate(uint32_t instance) {
  const uint32_t root = RootOf(instance);
  orvix::be<uint32_t>& status = Instance(root).status;
  status = status & ~uint32_t(kBatchFinished | kBatchComplete | kBatchRestarted);
  if (BatchInstanceTreeFinished(root) != 0) status = status | kBatchFinished;
  if ((status & kBatchFinished) != 0 && BatchInstanceLiveCount(root) == 0) status = status | kBatchComplete;
}

}  // namespace tarn::render
