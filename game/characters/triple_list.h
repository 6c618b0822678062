// The engine's singletons that the triple list's start-up and two later start-up steps make: the
// triple list (the bounds manager, game/objects/bounds_manager.h) with the engine state record,
// the lookup natives object and the id vector (the object id list, game/physics/object_id_list.h),
// and their collector root.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

// The natives fill the slots of the lookup natives object's class table; until they land all are 0.
inline constexpr uint32_t kLookupNativesClassSlots = 4;
struct LookupNativesClassTable {
  be<uint32_t> slots[kLookupNativesClassSlots];
};

inline constexpr uint32_t kLookupNativesNameBytes = 11;
inline constexpr uint32_t kLookupNativesTableBytes = 308;
// The object's name in the game's read-only data: two words, a half and a byte.
inline constexpr char kLookupNativesName[kLookupNativesNameBytes] = "LookupList";

// The natives' lookup object: a guest object whose first word is its class table. Creation writes
// every field but the two marked unwritten.
struct LookupNativesObject {
  be<uint32_t> class_table;
  be<uint32_t> word4;
  char name[kLookupNativesNameBytes];
  uint8_t unwritten19;
  be<uint32_t> list_a;
  be<uint16_t> list_a_capacity;
  be<uint16_t> list_a_count;
  be<uint32_t> list_b;
  be<uint16_t> list_b_capacity;
  be<uint16_t> list_b_count;
  be<uint32_t> word36;
  be<uint32_t> words40[7];
  be<uint32_t> word68;
  uint8_t table[kLookupNativesTableBytes];
  be<uint32_t> words380[3];
  be<uint32_t> unwritten392;
  uint8_t last_byte;
  uint8_t padding397[3];
};
static_assert(offsetof(LookupNativesObject, name) == 8 && offsetof(LookupNativesObject, list_a) == 20);
static_assert(offsetof(LookupNativesObject, list_b) == 28 && offsetof(LookupNativesObject, word36) == 36);
static_assert(offsetof(LookupNativesObject, words40) == 40 && offsetof(LookupNativesObject, word68) == 68);
static_assert(offsetof(LookupNativesObject, table) == 72 && offsetof(LookupNativesObject, words380) == 380);
static_assert(offsetof(LookupNativesObject, unwritten392) == 392 && offsetof(LookupNativesObject, last_byte) == 396);
static_assert(sizeof(LookupNativesObject) == 400);

// The id vector's first room, in words.
inline constexpr uint32_t kIdVectorCapacity = 256;

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_engine_state;             // EngineStateRecord
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_lookup_natives_object;    // 0 when it could not be made
extern bridge::PlacedGuestGlobal<LookupNativesClassTable> g_lookup_natives_class_table;

// A new engine state record (EngineStateRecordInit), or 0, logged, when the heap has no room.
uint32_t EngineStateCreate();
// At exit: the engine state record's two sub-buffers, then the record; the global is cleared.
void EngineStateRelease();
// At exit: the lookup natives object; the global is cleared.
void LookupNativesObjectRelease();

// The collector root of the triple list and the engine state record (whose two sub-buffers are
// relocated, the record itself not marked); then the lookup natives object's word, which no other
// root reaches yet, and the controller-set list (IdListGcMark). Each word below 0x2000 is skipped.
void TripleListGcMark();

}  // namespace tarn::characters
