// The instance table of physics-driven objects and an object's child table: what the object's
// type word, release and collector mark need of them until the driven objects build them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

inline constexpr uint32_t kInstanceEntryCount = 128;
inline constexpr uint8_t kInstanceNoNext = 0xFE;      // ends the used and the free list
inline constexpr uint8_t kInstanceNoPrevious = 0xFF;  // the head of the used list
inline constexpr uint32_t kDrivenEntrySlots = 256;
inline constexpr uint32_t kDrivenEntryBytes = 28;

// One entry of the table: the instance a game object stands for.
struct InstanceEntry {
  uint8_t bytes0[56];
  uint8_t enable;  // its data is live
  uint8_t bytes57[18];
  int8_t index;  // its own index, negative for none
  orvix::be<uint32_t> object;  // the GameObject, 0 for none
  uint8_t bytes80[58];
  uint8_t next;      // kInstanceNoNext for none
  uint8_t previous;  // kInstanceNoPrevious for none
};
static_assert(offsetof(InstanceEntry, enable) == 56 && offsetof(InstanceEntry, index) == 75);
static_assert(offsetof(InstanceEntry, object) == 76 && offsetof(InstanceEntry, next) == 138);
static_assert(offsetof(InstanceEntry, previous) == 139 && sizeof(InstanceEntry) == 140);

struct InstanceTable {
  InstanceEntry entries[kInstanceEntryCount];
  uint8_t driven_entries[kDrivenEntrySlots * kDrivenEntryBytes];
  uint8_t free_head;  // kInstanceNoNext when every entry is used
  uint8_t used_head;  // kInstanceNoNext when none is
  orvix::be<uint16_t> driven_ids;
  uint8_t set_up;
  uint8_t padding[3];
};
static_assert(offsetof(InstanceTable, free_head) == 25088 && offsetof(InstanceTable, used_head) == 25089);
static_assert(offsetof(InstanceTable, driven_ids) == 25090 && offsetof(InstanceTable, set_up) == 25092);

inline uint32_t InstanceEntryAddress(uint32_t table, uint32_t index) {
  return table + index * uint32_t(sizeof(InstanceEntry));
}

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_instance_table;  // InstanceTable, 0 for none

// Links the object and its instance-table entry both ways (extension +68, entry +76). An object
// that has an entry is linked to it again; one without takes the head of the free list onto the
// used list, enabled. Nothing for an object without an extension, or without a table; a full
// table gives none (logged).
void InstanceTableAdd(uint32_t table, uint32_t object);
// The entry's data, when its enable byte is set; the least form only records the call.
void InstanceDataRelease(uint32_t entry);

// Releases the table's child game objects (GameObjectRelease with mode 0), then frees the table;
// the counted records after the children are not touched. Nothing for table 0.
void ChildTableRelease(uint32_t table, uint32_t object);
// The child table's contents.
void GcMarkChildTable(uint32_t table);

}  // namespace tarn::physics
