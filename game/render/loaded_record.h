// The head of a loaded light record, and the slot a light holds in the record slot table: the
// table maps a slot back to its light, and released slots wait on the free list for reuse.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint16_t kNoRecordSlot = 0xFFFF;
inline constexpr uint8_t kPlacedLightType = 3;  // LoadedRecordHead::type: lights the placed objects

struct LoadedRecordFlags {
  static constexpr uint16_t kLightsAttached = 0x0001;  // lights every attachable object in the bands
};

struct LoadedRecordHead {
  uint8_t type;  // 1 to 4
  uint8_t state;
  orvix::be<uint16_t> flags;  // LoadedRecordFlags
  orvix::be<uint16_t> slot;   // in the record slot table, kNoRecordSlot for none
};
static_assert(offsetof(LoadedRecordHead, flags) == 2 && offsetof(LoadedRecordHead, slot) == 4);

// ShortArrays: of light addresses (0 for a released slot), and of u16 released slots.
extern bridge::PlacedGuestGlobal<core::ShortArray> g_record_slot_table;
extern bridge::PlacedGuestGlobal<core::ShortArray> g_record_slot_free_list;

// Appends the u16 at index (a guest address) to the free list, growing it by the ShortArray rule;
// false, logged, when the heap cannot supply the room.
bool SlotFreeListPush(uint32_t index);

// A light that holds a slot gives it back: the table's entry is cleared, the slot goes to the
// free list and the light holds none. A slot outside the table is only dropped from the light
// (logged), so that the free list never hands it out.
void LoadedRecordReleaseSlot(uint32_t record);
// Prepares an attachment-parts record (a loaded record) before objects attach to it. A least form
// until the typed loaders are built: it records its call (game/core/least_form_calls.h).
void PartsRecordPrepare(uint32_t record);

}  // namespace tarn::render
