// Fixed slot pools: one game-heap block with a header and a fixed number of equal slots, each on
// either the free list or the used list (doubly linked through 16-bit indices). Taking and
// returning a slot never allocates. Callers only ever see element addresses: the element of slot i
// is at pool + 12 + S * i for a slot size S. Slots are handed out as they were left (a new pool's
// are zero) and reused last in, first out.
//
// No lock of its own: takes and returns on one pool must not overlap (the physics frame order
// serialises them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

inline constexpr uint16_t kPoolNoSlot = 0xFFFF;  // ends a list; so a pool has at most 65535 slots

struct FixedPool {
  be<uint16_t> slot_count;
  be<uint16_t> free_count;
  be<uint16_t> free_head;
  be<uint16_t> used_head;
  // The slots follow, slot_count of them, each a FixedPoolSlot and then its element.
};
static_assert(offsetof(FixedPool, free_head) == 4 && offsetof(FixedPool, used_head) == 6);
static_assert(sizeof(FixedPool) == 8);

struct FixedPoolSlot {
  be<uint16_t> next;  // kPoolNoSlot at the end of the list
  be<uint16_t> prev;  // kPoolNoSlot at the front
};
static_assert(sizeof(FixedPoolSlot) == 4);

inline constexpr uint32_t kPoolElementOffset = sizeof(FixedPool) + sizeof(FixedPoolSlot);

// The physics system's four pools: slot sizes and slot counts.
inline constexpr uint32_t kActorPoolSlotBytes = 24;   // PhysicsActorRecord
inline constexpr uint32_t kShapePoolSlotBytes = 108;  // PhysicsShapeRecord
inline constexpr uint32_t kElementPoolSlotBytes = 84;  // PhysicsHandle
inline constexpr uint32_t kSmallPoolSlotBytes = 6;
inline constexpr uint16_t kActorPoolSlots = 4096;
inline constexpr uint16_t kShapePoolSlots = 5096;
inline constexpr uint16_t kElementPoolSlots = 4096;
inline constexpr uint16_t kSmallPoolSlots = 4096;

// The shared operations, for a pool of slot_bytes-sized slots. -------------------------------------

constexpr uint32_t FixedPoolBytes(uint32_t slots, uint32_t slot_bytes) { return sizeof(FixedPool) + slots * slot_bytes; }
constexpr uint32_t FixedPoolElement(uint32_t pool, uint32_t slot_bytes, uint32_t index) {
  return pool + kPoolElementOffset + slot_bytes * index;
}

// A new pool of slots slots from the game heap (under the heap lock), every slot zero and on the
// free list in index order; 0 when the heap has no room or slots is kPoolNoSlot or more (logged).
uint32_t FixedPoolCreate(uint32_t slots, uint32_t slot_bytes);
// Moves slot index from the list whose head field is at from_head to the front of the list whose
// head field is at to_head (both fields of the pool's header); the caller guarantees that index is
// on the first list. Returns the previous value of the target head.
uint16_t FixedPoolListMove(uint32_t pool, uint32_t slot_bytes, uint16_t index, uint32_t from_head, uint32_t to_head);
// Takes the first free slot onto the front of the used list: its element, or 0 when none is free
// (nothing changes).
uint32_t FixedPoolTake(uint32_t pool, uint32_t slot_bytes);
// Whether slot index lies in the pool and is on the used list (a slot on the free list still holds
// what its last user left there).
bool FixedPoolSlotInUse(uint32_t pool, uint32_t slot_bytes, uint32_t index);
// The slot index of element when it is exactly an element of a slot in use; kPoolNoSlot, logged,
// for an address that is not an element of the pool (it would truncate into a neighbouring slot)
// and for a slot on the free list (a second return would corrupt both lists).
uint16_t FixedPoolUsedSlot(uint32_t pool, uint32_t slot_bytes, uint32_t element);
// Puts the used slot of element on the front of the free list; false (nothing changes) when
// FixedPoolUsedSlot refuses it.
bool FixedPoolReturn(uint32_t pool, uint32_t slot_bytes, uint32_t element);

// The named members of the family. ------------------------------------------------------------------

// The creators take the heap tag and id that the start-up passes but read neither, nor the count:
// each creator's slot count and size are fixed.
uint32_t FixedPoolCreate6(uint32_t count, uint32_t tag, uint32_t id);
uint32_t FixedPoolCreate24(uint32_t count, uint32_t tag, uint32_t id);
uint32_t FixedPoolCreate84(uint32_t count, uint32_t tag, uint32_t id);
uint32_t FixedPoolCreate108(uint32_t count, uint32_t tag, uint32_t id);

uint32_t PoolAlloc24(uint32_t pool);
uint32_t PoolAlloc108(uint32_t pool);
// List moves with the head fields given as guest addresses inside pool's header.
uint16_t PoolListMove24(uint32_t pool, uint16_t index, uint32_t from_head, uint32_t to_head);
uint16_t PoolListMove108(uint32_t pool, uint16_t index, uint32_t from_head, uint32_t to_head);
// Returns element to the physics system's shape pool, clearing its kit shape and mesh holder words
// first. A null element, or one that FixedPoolUsedSlot refuses, changes nothing.
void PoolFree108(uint32_t element);
// Returns element to the 6-byte pool, its contents unchanged; an address FixedPoolUsedSlot refuses
// changes nothing.
void PoolFree6(uint32_t pool, uint32_t element);

}  // namespace tarn::physics
