// Physics material entries and the world's physics material list: their loaders (the object
// directory's stored, little-endian form), the list's release and collector mark, and the kit
// material index of a material id. The index cache has no lock: the threads that make shapes are
// serialised by the command list and the lock array.
#pragma once

#include <cstdint>

#include "game/core/load_stream.h"

namespace tarn::physics {

inline constexpr uint32_t kMaterialIndexCacheSize = 512;
inline constexpr uint16_t kMaterialIndexUnknown = 0xFFFF;
inline constexpr uint32_t kEmptyListPlace = 0xFFFFFFFF;
// An entry's stored head: u16 id, u8 kind, then bytes passed over.
inline constexpr uint32_t kStoredEntryHeadSkip = 4;

// The stored kinds that the job system's start-up registers the two loaders for: the entries come
// first, so the kind of the lower tag is the entry's.
inline constexpr uint16_t kMaterialEntryKind = 0x1DAC;
inline constexpr uint16_t kMaterialListKind = 0x1DB4;

// The load routines of the entry and the list types: element is the directory's element of the
// stored node. 0 when the node has no block, the stored kind is above 7 or the heap has no room.
// The first list loaded while the world controller has none becomes its list
// (app::WorldController::physics_record); a later one is only returned.
uint32_t MaterialEntryLoad(uint32_t element);
uint32_t MaterialListLoad(uint32_t element);
// Their reads from the open block: an entry (0 when refused, as above), and the list's places,
// each acquired into its slot.
uint32_t MaterialEntryRead(core::LoadStream& in);
void MaterialListRead(uint32_t list, core::LoadStream& in);

// A new entry of kind with its initial values and the unset id; 0 for a kind above 7 or without
// room.
uint32_t MaterialEntryCreate(uint8_t kind);
uint32_t MaterialEntryCreateKind0();
// The payloads of kind 0 and of kinds 4 to 7 from the stream.
void MaterialEntryReadKind0(uint32_t entry, core::LoadStream& in);
void MaterialEntryReadBlock(uint32_t entry, core::LoadStream& in);

// Frees the entries (and their registry entries), the list's storage and the list; the world
// controller no longer names it.
void MaterialListDestroy(uint32_t list);
void MaterialListGcMark(uint32_t list);

// The kit material index of a physical material id: its place among the physical materials of the
// world's list, from 1 (0 without a controller or a list); 1 + their number when none has the id.
uint16_t PhysicsMaterialIndexForId(uint16_t id);
// Forgets every cached index: the kit materials are being made afresh, perhaps in another order.
void PhysicsMaterialIndexCacheClear();

// Reallocates a ShortArray of 4-byte elements to n elements (n not 0), lowering its count to n;
// false (the array unchanged) without room.
bool ShortArraySetCapacity32(uint32_t array, uint16_t n);

}  // namespace tarn::physics
