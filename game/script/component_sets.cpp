/*
 * Builds, copies, resets and frees component sets, and lends out their scratch slots and posted
 * states. Descriptors, data blocks and value lists are parallel arrays: one index means the same
 * component in all three, and thread entries name components by that index. Adding a class takes a
 * reference on its descriptor, which removal and destruction give back. A reset returns the
 * threads to their initial states before it applies field defaults and overrides.
 */
#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/object_directory.h"
#include "game/script/channel_table.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_queries.h"
#include "game/script/component_set.h"
#include "game/script/field_table.h"
#include "game/script/script_vm.h"
#include "game/script/state_layers.h"
#include "orvix/console/memory_routines.h"

namespace tarn::script {

bridge::PlacedGuestGlobal<uint8_t> g_component_set_serial{"script.component_set_serial"};

namespace {

using core::GuestRef;

ComponentSet& Set(uint32_t set) { return GuestRef<ComponentSet>(set); }
ComponentDescriptor& Desc(uint32_t d) { return GuestRef<ComponentDescriptor>(d); }

uint32_t EntryAddress(uint32_t set, uint32_t k) { return set + ComponentSetBytes(k); }
ComponentEntry& Entry(uint32_t set, uint32_t k) { return GuestRef<ComponentEntry>(EntryAddress(set, k)); }

uint32_t ComponentCount(const ComponentSet& s) { return std::min<uint32_t>(s.component_count, kMaxComponents); }

// The mask has 16 bits: entries past them are never present.
bool EntryPresent(const ComponentSet& s, uint32_t k) { return k < 16 && ((s.entry_mask >> k) & 1) != 0; }

// The usable bytes of a heap block by its header: what a resize compares with.
uint32_t UsableSize(uint32_t block) {
  // Whether an ordinary block is in use is recorded in the header of the block after it, hence the
  // look at next. An ordinary size of 48 gives 44 usable bytes, a directly mapped one gives 40,
  // and a free ordinary block gives 0.
  const core::HeapBlockHeader h = core::Block(core::BlockOfPayload(block)).header;
  if (h.directly_mapped()) return h.size() - 8;
  const uint32_t next = core::BlockOfPayload(block) + h.size();
  return core::Block(next).previous_in_use() ? h.size() - 4 : 0;
}

void FreeLocked(uint32_t block) {
  core::HeapLockScope lock;
  core::HeapFree(block);
}

// The component's defaults and overrides at a reset depth.
void ApplyFields(uint32_t set, uint32_t i, uint8_t depth) {
  const ComponentSet& s = Set(set);
  const uint32_t block = s.data_blocks[i];
  const uint32_t table = DescriptorFieldTable(s.descriptors[i]);
  const uint32_t size = DescriptorDataSize(s.descriptors[i]);
  if (block == 0 || table == 0) return;
  // Defaults go in first because the object's overrides must win over them.
  FieldTableApplyDefaults(table, block, depth, size);
  if (const uint32_t list = s.value_lists[i]; list != 0) ValueListApply(list, block, depth, table, size);
}

void ReleasePerRunRecords(uint32_t set) {
  ChannelLinksDropSet(set);
  ComponentQueriesDropSet(set);
  ComponentSet& s = Set(set);
  if (s.pool_record != 0) {
    if (const uint32_t pool = *g_state_layer_pool; pool != 0) PoolRecordFree(pool, s.pool_record);
    s.pool_record = 0;
  }
}

void ClearPostedStates(ComponentSet& s) {
  for (uint8_t& b : s.entry_bytes) b = kNoPostedState;
  s.post_count = 0;
}

// Moves the words of array i + 1 .. n - 1 down one place.
void ShiftDown(be<uint32_t>* words, uint32_t i, uint32_t n) {
  // The last place keeps its old word: removing place 0 of A, B, C leaves B, C, C.
  // ComponentSetRemoveAt clears place n - 1 afterwards.
  for (uint32_t k = i; k + 1 < n; ++k) words[k] = uint32_t(words[k + 1]);
}

bool AllListsGone(const ComponentSet& s) {
  for (const auto& list : s.value_lists) {
    if (list != 0) return false;
  }
  return true;
}

}  // namespace

uint32_t ComponentSetCreate(uint8_t entry_count) {
  uint32_t set = 0;
  {
    core::HeapLockScope lock;
    set = core::HeapNew(ComponentSetBytes(entry_count));
  }
  if (set == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "no heap for a component set of {} entries", entry_count);
    return 0;
  }
  // Clears the header only; the entries are for the caller to write, as ComponentSetClone and
  // ComponentSetRead do. Until entry_mask is set, none counts as present.
  orvix::console::GuestMemset(set, 0, kComponentSetHeader);
  ComponentSet& s = Set(set);
  s.entry_count = entry_count;
  s.event_chain = kNoChannelLink;
  s.serial = *g_component_set_serial;
  *g_component_set_serial = uint8_t(s.serial + 1);
  ClearPostedStates(s);
  return set;
}

// Returns the place of a class already held without another reference or any change to its data,
// even with initialise set. Otherwise the class goes at the end. A result of kNoComponent means
// that all 8 places are used or the descriptor is 0.
uint8_t ComponentSetFindOrAdd(uint32_t set, uint32_t descriptor, uint8_t initialise) {
  ComponentSet& s = Set(set);
  const uint32_t n = ComponentCount(s);
  for (uint32_t i = 0; i < n; ++i) {
    if (s.descriptors[i] == descriptor) return uint8_t(i);
  }
  if (n == kMaxComponents || descriptor == 0) return kNoComponent;
  const uint8_t i = uint8_t(n);
  ComponentDescriptor& d = Desc(descriptor);
  s.descriptors[i] = descriptor;
  s.data_blocks[i] = 0;
  ComponentDataResize(set, i, int32_t(uint32_t(d.data_size)));
  s.component_count = uint8_t(n + 1);
  if (initialise != 0) ApplyFields(set, i, 0);
  d.ref_count = uint16_t(d.ref_count + 1);
  return i;
}

// Finds the first component whose class is the descriptor or derives from it. With component 0 of
// a class derived from B and component 1 of B itself, a search for B gives 0.
uint8_t ByteListIndexOf(uint32_t set, uint32_t descriptor) {
  const ComponentSet& s = Set(set);
  const uint32_t n = ComponentCount(s);
  for (uint32_t i = 0; i < n; ++i) {
    // A base chain longer than the class table goes round: the search of this component ends.
    uint32_t steps = 0;
    for (uint32_t d = s.descriptors[i]; d != 0 && steps <= kClassTableCapacity; d = Desc(d).base, ++steps) {
      if (d == descriptor) return uint8_t(i);
    }
  }
  return kNoComponent;
}

// The value list must go before the class reference is given up, since destroying it needs the
// class's field table. Thread entries are not renumbered here; ComponentSetCopyFrom copies the
// source's entries over them afterwards.
void ComponentSetRemoveAt(uint32_t set, uint8_t index) {
  ComponentSet& s = Set(set);
  const uint32_t n = ComponentCount(s);
  if (index >= n) return;
  if (const uint32_t list = s.value_lists[index]; list != 0) {
    ValueListDestroy(list, DescriptorFieldTable(s.descriptors[index]));
    s.value_lists[index] = 0;
    if (AllListsGone(s)) {
      core::RegistryReleaseById(*core::g_object_directory, set + uint32_t(offsetof(ComponentSet, value_lists)));
    }
  }
  ShiftDown(s.value_lists, index, n);
  DescriptorRelease(s.descriptors[index]);
  s.component_count = uint8_t(n - 1);
  ShiftDown(s.descriptors, index, n);
  if (const uint32_t block = s.data_blocks[index]; block != 0) FreeLocked(block);
  ShiftDown(s.data_blocks, index, n);
  // AllListsGone looks at all eight places, and ComponentSetFindOrAdd does not write the value
  // list word, so a leftover here would pass to the next class added.
  s.descriptors[n - 1] = 0;
  s.data_blocks[n - 1] = 0;
  s.value_lists[n - 1] = 0;
}

void ComponentDataResize(uint32_t set, uint8_t index, int32_t size) {
  be<uint32_t>& block = Set(set).data_blocks[index];
  if (block == 0) {
    // Zeroed: fields without a default read 0, not what the heap block's last user left there.
    if (size >= 1) block = core::NewLockedZeroed(uint32_t(size));
    return;
  }
  if (size < 1) {
    core::HeapFreeLocked(block);
    block = 0;
    return;
  }
  // Only an exact match skips the heap: a block with 44 usable bytes asked to hold 40 still goes
  // to the realloc. If that fails, the old block stays in the set.
  if (UsableSize(block) == uint32_t(size)) return;
  if (const uint32_t moved = core::HeapReallocLocked(block, uint32_t(size)); moved != 0) block = moved;
}

// Reading a creation stream posts this as a deferred call, because the block sizes come from the
// descriptors. A place whose descriptor is 0 gets no block.
void ComponentSetAllocData(uint32_t set) {
  const ComponentSet& s = Set(set);
  for (uint32_t i = 0; i < ComponentCount(s); ++i) {
    if (const uint32_t d = s.descriptors[i]; d != 0) ComponentDataResize(set, uint8_t(i), int32_t(uint32_t(Desc(d).data_size)));
  }
}
TARN_GUEST_FUNCTION(ComponentSetAllocData);

uint32_t ComponentSetClone(uint32_t src) {
  const ComponentSet& from = Set(src);
  const uint32_t dst = ComponentSetCreate(from.entry_count);
  if (dst == 0) return 0;
  ComponentSet& to = Set(dst);
  for (uint32_t i = 0; i < ComponentCount(from); ++i) {
    const uint32_t descriptor = from.descriptors[i];
    if (descriptor == 0) {
      // A class that never arrived keeps its place, so that entries keep their components.
      to.descriptors[i] = 0;
      to.component_count = uint8_t(i + 1);
      continue;
    }
    uint8_t j = ComponentSetFindOrAdd(dst, descriptor, 0);
    if (j == kNoComponent) continue;
    const ComponentDescriptor& d = Desc(descriptor);
    // For source classes A, B, A the search at i = 2 gives 0, so place 2 is built by hand and the
    // count becomes 3.
    if (j != i) {
      // A class the source holds twice (a creation stream may name one twice) keeps its second
      // place too, with a block and a reference of its own, so that neither list is lost.
      j = uint8_t(i);
      to.descriptors[j] = descriptor;
      to.data_blocks[j] = 0;
      ComponentDataResize(dst, j, int32_t(uint32_t(d.data_size)));
      to.component_count = uint8_t(j + 1);
      Desc(descriptor).ref_count = uint16_t(d.ref_count + 1);
    }
    if (from.data_blocks[i] != 0 && to.data_blocks[j] != 0) {
      orvix::console::GuestMemcpy(to.data_blocks[j], from.data_blocks[i], d.data_size);
    }
    if (const uint32_t list = from.value_lists[i]; list != 0) to.value_lists[j] = ValueListClone(list, d.field_table);
  }
  to.entry_mask = uint16_t(from.entry_mask);
  to.active_mask = uint16_t(from.active_mask);
  to.group = from.group;
  if (from.entry_count != 0) {
    orvix::console::GuestMemcpy(EntryAddress(dst, 0), EntryAddress(src, 0), from.entry_count * sizeof(ComponentEntry));
  }
  return dst;
}

// Sends every entry, present or not, back to its initial state and leaves the data blocks alone.
// The slot byte 0xF0 gives up a lent slot and also sets the tick-period exponent to 0.
void ComponentSetResetHeader(uint32_t set) {
  ComponentSet& s = Set(set);
  for (uint32_t k = 0; k < s.entry_count; ++k) {
    ComponentEntry& e = Entry(set, k);
    e.state = e.initial_state;
    e.slot_byte = EntrySlotByte::kNoSlot;
    e.entry_word = kEntryNotWaiting;
  }
  ReleasePerRunRecords(set);
  ClearPostedStates(s);
}

// With keep 0 each block is zeroed and refilled at depth 0; otherwise its contents stay and keep
// is passed on as the depth.
void ComponentSetReset(uint32_t set, uint8_t keep) {
  ComponentSetResetHeader(set);
  ComponentSet& s = Set(set);
  for (uint32_t i = 0; i < ComponentCount(s); ++i) {
    const uint32_t block = s.data_blocks[i];
    if (block == 0) continue;
    if (keep == 0) orvix::console::GuestMemset(block, 0, DescriptorDataSize(s.descriptors[i]));
    ApplyFields(set, i, keep);
  }
  s.reset_word = 0;
}

void ComponentSetDestroy(uint32_t set) {
  ReleasePerRunRecords(set);
  ComponentSet& s = Set(set);
  bool had_list = false;
  for (uint32_t i = 0; i < ComponentCount(s); ++i) {
    if (const uint32_t block = s.data_blocks[i]; block != 0) FreeLocked(block);
    if (const uint32_t list = s.value_lists[i]; list != 0) {
      ValueListDestroy(list, DescriptorFieldTable(s.descriptors[i]));
      had_list = true;
    }
    DescriptorRelease(s.descriptors[i]);
  }
  if (had_list) {
    const uint32_t dir = *core::g_object_directory;
    const int32_t e = dir != 0 ? core::DirectoryFindObject(dir, set + uint32_t(offsetof(ComponentSet, value_lists)))
                               : core::kIdHashNotFound;
    if (e != core::kIdHashNotFound) core::RegistryReleaseIndex(dir, uint32_t(e));
  }
  FreeLocked(set);
}

// Returns the address of the entry's 8-byte slot, or 0 when the entry is out of range or all three
// slots are lent. A slot byte of 0x12 means slot 1 with exponent 2, which is set + 112.
uint32_t EntrySlotGet(uint32_t set, uint8_t entry) {
  ComponentSet& s = Set(set);
  if (entry >= s.entry_count) return 0;
  const auto slot_address = [&](uint32_t slot) {
    return set + uint32_t(offsetof(ComponentSet, entry_slots)) + slot * uint32_t(sizeof(s.entry_slots[0]));
  };
  ComponentEntry& e = Entry(set, entry);
  // A nibble of 3 to 14 names no slot: such an entry holds none and gets one below.
  if (e.slot_byte < EntrySlotByte::kNoSlot && EntrySlotByte::Slot(e.slot_byte) < kEntrySlotCount) {
    return slot_address(EntrySlotByte::Slot(e.slot_byte));
  }
  bool taken[kEntrySlotCount] = {};
  for (uint32_t j = 0; j < s.entry_count; ++j) {
    const uint8_t b = Entry(set, j).slot_byte;
    if (EntryPresent(s, j) && b < EntrySlotByte::kNoSlot && EntrySlotByte::Slot(b) < kEntrySlotCount) {
      taken[EntrySlotByte::Slot(b)] = true;
    }
  }
  for (uint32_t slot = 0; slot < kEntrySlotCount; ++slot) {
    if (taken[slot]) continue;
    // Only the high nibble changes: 0xF3 with slot 2 becomes 0x23. The slot's bytes are not
    // cleared, so the borrower may find the last one's data.
    e.slot_byte = uint8_t(slot << 4 | (e.slot_byte & EntrySlotByte::kPeriodMask));
    return slot_address(slot);
  }
  return 0;
}

// The entry picks a class, not the receiver: the value goes to the first present entry running
// that class. If entries 0 and 3 both use component 1 and component 0 is unrelated, posting for
// entry 3 writes entry_bytes[0]. Returns 1 when the value is stored, otherwise 0.
uint8_t EntryPostByte(uint32_t set, uint8_t value, uint8_t entry) {
  ComponentSet& s = Set(set);
  uint32_t cls = 0;
  if (entry == kTargetClassEntry) {
    const uint32_t vm = *kGameSingleton;
    cls = vm != 0 ? uint32_t(GuestRef<ScriptVm>(vm).target_descriptor) : 0;
  } else if (entry < s.entry_count && Entry(set, entry).component < ComponentCount(s)) {
    cls = s.descriptors[Entry(set, entry).component];
  }
  const uint8_t j = cls != 0 ? ByteListIndexOf(set, cls) : kNoComponent;
  if (j == kNoComponent) return 0;
  // The match may be a class derived from the one asked for, so entries are compared with the
  // class actually held.
  const uint32_t wanted = s.descriptors[j];
  for (uint32_t i = 0; i < s.entry_count; ++i) {
    const uint8_t c = Entry(set, i).component;
    if (!EntryPresent(s, i) || c >= ComponentCount(s) || s.descriptors[c] != wanted) continue;
    // Only the first entries have a value byte: the bytes behind them are the posted count and
    // the entries themselves.
    if (i >= kPostedStateCount) {
      ORVIX_LOG_WARN(ScriptLog(), "value {} for entry {} of set {:08X} is dropped: only entries below {} take one",
                     value, i, set, kPostedStateCount);
      return 0;
    }
    s.entry_bytes[i] = value;
    s.post_count = uint8_t(s.post_count + 1);
    return 1;
  }
  return 0;
}

}  // namespace tarn::script
