// The loader of the registry entries of kind 0x0C6D: a game object's collision shape list
// (ShapeList) with its ShapeEntry records, registered by the triple list's start-up. An object
// whose type word has kPhysicsSide takes the list by id; the entries of a body definition pick
// their volumes from it.
//
// Stored form (little-endian, packed): u8 slot count, u8 packed count (ShapeList::packed_count),
// then per slot a u8 that is 1 for an entry and 0 for an empty slot, and for an entry:
//   u16 flags, u8 kind, u8 variant, u8 node, u8 second node, u16 mass and u16 density (their
//   half-precision bits), 8 x u16 ids, 19 x f32 volume data (kShapeVolumeWords).
// The volume is also the entry's initial copy, which a reset restores.
#pragma once

#include <cstdint>

namespace tarn::physics {

inline constexpr uint16_t kEntry0C6DKind = 0x0C6D;
inline constexpr uint32_t kStoredShapeEntryBytes = 2 + 4 + 4 + 16 + 76;

// The list of element's block, its count 0 (each holder takes its own) and every entry counted
// once by it; 0 when the block has none, its slots run past its data, a slot's marker is neither 0
// nor 1, or the heap gives up (logged, nothing kept).
uint32_t EntryLoad0C6D(uint32_t element, uint32_t acquire_argument);

}  // namespace tarn::physics
