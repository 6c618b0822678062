// Component sets: a game object's script state. Up to 8 components, each a script class with the
// object's data block for it and an optional value list of per-object overrides, and the
// object's script threads (ComponentEntry records behind the header) with their masks, three
// scratch slots that waiting threads borrow, and one posted state per thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::script {

using orvix::be;

inline constexpr uint32_t kMaxComponents = 8;
inline constexpr uint32_t kEntrySlotCount = 3;
inline constexpr uint32_t kPostedStateCount = 14;
inline constexpr uint8_t kStreamEntryCount = 14;  // sets read from creation streams and made by natives
inline constexpr uint8_t kNoComponent = 255;
inline constexpr uint8_t kTargetClassEntry = 255;  // EntryPostByte: the class of the VM's target
inline constexpr uint8_t kNoPostedState = 0xFF;
inline constexpr uint16_t kNoChannelLink = 0xFFFF;
inline constexpr uint16_t kEntryNotWaiting = 0xFFFF;
inline constexpr uint32_t kMaxMergedValues = 512;  // a value list stops growing here in a copy

// ComponentEntry::slot_byte: high nibble the scratch slot lent (0xF = none), low nibble the
// thread's tick-period exponent.
struct EntrySlotByte {
  static constexpr uint8_t kNoSlot = 0xF0;
  static constexpr uint8_t kPeriodMask = 0x0F;
  static constexpr uint8_t Slot(uint8_t b) { return uint8_t(b >> 4); }
};

struct ComponentEntry {
  uint8_t component;      // index into the component arrays
  uint8_t state;          // current state function
  uint8_t initial_state;
  uint8_t slot_byte;      // EntrySlotByte
  be<uint16_t> entry_word;  // wait routine waited on, kEntryNotWaiting
  be<uint16_t> entry_aux;   // resume offset of a waiting thread
};
static_assert(sizeof(ComponentEntry) == 8);

struct ComponentSet {
  uint8_t entry_count;
  uint8_t component_count;
  be<uint16_t> entry_mask;   // bit k: entry k is present
  be<uint16_t> active_mask;  // bit k: entry k's thread runs on script ticks
  be<uint16_t> reset_word;   // queued script events addressed to the set
  be<uint32_t> descriptors[kMaxComponents];
  be<uint32_t> data_blocks[kMaxComponents];
  be<uint32_t> value_lists[kMaxComponents];
  uint8_t entry_slots[kEntrySlotCount][8];
  uint8_t group;
  uint8_t serial;
  uint8_t padding130[2];
  be<uint32_t> pool_record;  // StateHandlerRecord in the StateLayerPool, or 0
  be<uint16_t> event_chain;  // first channel link, kNoChannelLink
  uint8_t entry_bytes[kPostedStateCount];  // posted state per entry, kNoPostedState
  uint8_t post_count;
  uint8_t padding153;
  ComponentEntry entries[1];  // entry_count of them
};
static_assert(offsetof(ComponentSet, descriptors) == 8);
static_assert(offsetof(ComponentSet, data_blocks) == 40);
static_assert(offsetof(ComponentSet, value_lists) == 72);
static_assert(offsetof(ComponentSet, entry_slots) == 104);
static_assert(offsetof(ComponentSet, group) == 128);
static_assert(offsetof(ComponentSet, pool_record) == 132);
static_assert(offsetof(ComponentSet, event_chain) == 136);
static_assert(offsetof(ComponentSet, entry_bytes) == 138);
static_assert(offsetof(ComponentSet, post_count) == 152);
static_assert(offsetof(ComponentSet, entries) == 154);
inline constexpr uint32_t kComponentSetHeader = offsetof(ComponentSet, entries);
inline constexpr uint32_t ComponentSetBytes(uint32_t entries) {
  return kComponentSetHeader + entries * sizeof(ComponentEntry);
}

extern bridge::PlacedGuestGlobal<uint8_t> g_component_set_serial;  // the sets' serial counter

uint32_t ComponentSetCreate(uint8_t entry_count);
uint8_t ComponentSetFindOrAdd(uint32_t set, uint32_t descriptor, uint8_t initialise);
uint8_t ByteListIndexOf(uint32_t set, uint32_t descriptor);
void ComponentSetRemoveAt(uint32_t set, uint8_t index);
uint32_t ComponentSetClone(uint32_t set);
void ComponentSetResetHeader(uint32_t set);
void ComponentSetReset(uint32_t set, uint8_t keep);
void ComponentSetDestroy(uint32_t set);
void ComponentDataResize(uint32_t set, uint8_t index, int32_t size);
void ComponentSetAllocData(uint32_t set);
uint32_t EntrySlotGet(uint32_t set, uint8_t entry);
uint8_t EntryPostByte(uint32_t set, uint8_t value, uint8_t entry);

// Taking over another set's layout, reading a set from a creation stream, and the collector step.
void ComponentSetCopyFrom(uint32_t dst, uint32_t src, int32_t count, uint32_t new_refs, uint32_t old_refs);
uint32_t ComponentSetRead();
void GcMarkComponentSet(uint32_t set);

}  // namespace tarn::script
