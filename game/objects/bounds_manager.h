// The bounds manager, the game layer's broad phase: every object with bounds that takes part
// (type bit 0x200, state bit 0x0008 clear) holds a slot of the object table and, on each of the
// three axes, a minimum and a maximum endpoint in an array kept in ascending order. Each frame the
// coordinates are refreshed from the objects' world boxes and the arrays restored to order by
// insertion sort; every crossing of two endpoints changes the pair's bit for that axis, and a pair
// whose three bits are set overlaps: its objects link each other (object_links.h). Removals leave
// holes and free slots that a compaction every 200 ticks clears once 11 objects have left. A box
// coordinate that is not finite never enters the arrays: its endpoint keeps its last finite
// coordinate (logged), so that the arrays stay ordered for every other object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

struct BoundsEndpoint {
  be<uint32_t> handle;  // slot << 1, | 1 for the maximum; kBoundsHole for a removed object's
  be<float> coordinate;
};
static_assert(sizeof(BoundsEndpoint) == 8);

inline constexpr uint32_t kBoundsHole = 0xFFFFFFFF;
inline constexpr uint32_t kBoundsMaximumBit = 1;
inline constexpr uint32_t kBoundsAxisCount = 3;

// One record, held by g_bounds_manager.
struct BoundsManager {
  be<uint32_t> axes[kBoundsAxisCount];  // BoundsEndpoint arrays of list_capacity entries
  be<uint16_t> list_capacity;
  be<uint16_t> endpoint_count;   // entries of each axis array, holes included
  be<uint32_t> objects;          // object_capacity GameObject addresses by slot; 0 = free
  be<uint16_t> object_capacity;
  be<uint16_t> object_slots;     // slots handed out, freed ones included
  be<uint32_t> block24;          // the owner's array {data, u16, u16 count}
  be<uint16_t> block24_word;
  be<uint16_t> block24_count;
  be<uint16_t> lowest_free;      // lowest free slot below object_slots, kBoundsNoFreeSlot for none
  be<uint16_t> frame_counter;    // ticks since the last maintenance check
  uint8_t epoch;                 // advanced by each compaction, cleared by the slot rebuild
  uint8_t padding37[3];
  be<float> growth_factor;
  be<uint32_t> object_bytes;     // one scratch byte per slot for the endpoint insert
  be<uint32_t> pair_bits;        // 3 bits per slot pair, one per axis
  be<uint32_t> pair_bits_size;   // bytes in use; the block has one byte more
  be<uint32_t> word56;
  be<int32_t> removals;          // objects removed since the last endpoint compaction
};
static_assert(offsetof(BoundsManager, list_capacity) == 12 && offsetof(BoundsManager, endpoint_count) == 14);
static_assert(offsetof(BoundsManager, objects) == 16 && offsetof(BoundsManager, object_capacity) == 20);
static_assert(offsetof(BoundsManager, object_slots) == 22 && offsetof(BoundsManager, block24) == 24);
static_assert(offsetof(BoundsManager, lowest_free) == 32 && offsetof(BoundsManager, frame_counter) == 34);
static_assert(offsetof(BoundsManager, epoch) == 36 && offsetof(BoundsManager, growth_factor) == 40);
static_assert(offsetof(BoundsManager, object_bytes) == 44 && offsetof(BoundsManager, pair_bits) == 48);
static_assert(offsetof(BoundsManager, pair_bits_size) == 52 && offsetof(BoundsManager, removals) == 60);
static_assert(sizeof(BoundsManager) == 64);

inline constexpr uint16_t kBoundsNoFreeSlot = 0xFFFF;
inline constexpr uint8_t kBoundsInitialEpoch = 3;
inline constexpr uint16_t kBoundsFirstCapacity = 256;
inline constexpr uint16_t kBoundsMaintenanceTicks = 200;
inline constexpr int32_t kBoundsCompactRemovals = 11;
inline constexpr uint16_t kBoundsCapacityLimit = 0xFFFF;  // capacities saturate here
// The slot rebuild renumbers when more than 1/50 of the slots are free.
inline constexpr uint32_t kBoundsRebuildShare = 50;
inline constexpr uint32_t kBoundsFullPair = 7;  // the three axis bits of an overlapping pair
// The growth factor of the game's data that the manager is created with.
inline constexpr float kBoundsGrowthFactor = 2.0f;

// The pair matrix never exceeds this many bytes, which bounds the slots (kBoundsMaxSlots).
inline constexpr uint32_t kBoundsPairBitsLimit = 64u << 20;
// 3n(n - 1)/16, the matrix bytes that n slots need.
constexpr uint64_t BoundsPairBytes(uint64_t slots) { return slots < 2 ? 0 : 3 * slots * (slots - 1) / 16; }
// The smallest power of two greater than bytes (1 for 0): the size the matrix is given.
constexpr uint64_t BoundsPairBitsSize(uint64_t bytes) {
  uint64_t size = 1;
  while (size <= bytes) size <<= 1;
  return size;
}
constexpr uint16_t BoundsMaxSlots() {
  uint32_t n = 2;
  while (n < kBoundsCapacityLimit && BoundsPairBitsSize(BoundsPairBytes(n + 1)) <= kBoundsPairBitsLimit) ++n;
  return uint16_t(n);
}
inline constexpr uint16_t kBoundsMaxSlots = BoundsMaxSlots();
static_assert(kBoundsMaxSlots > 4096 && 2u * kBoundsMaxSlots < kBoundsCapacityLimit);

// The first of the three bits of the pair of two different slots.
inline uint32_t BoundsPairBit(uint32_t a, uint32_t b) {
  const uint32_t hi = a > b ? a : b;
  const uint32_t lo = a > b ? b : a;
  return 3 * (hi * (hi - 1) / 2 + lo);
}

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_bounds_manager;  // the bounds manager global

// Creates the empty manager with the growth factor, stores it in the global and returns it (0,
// logged, when the heap has no room).
uint32_t BoundsManagerCreate(float growth_factor);

// The per-frame step: the maintenance check every 200 ticks, then the sort of the three axes.
void TripleListFrameTick();
void BoundsAxisSort(uint32_t manager, uint32_t axis_array, uint32_t axis);

// Gives a taking-part object a slot and its six endpoints. A manager that cannot make room (its
// slots or endpoints at their limit, or the heap full) refuses the object, logged.
void BoundsManagerInsert(uint32_t manager, uint32_t object, uint32_t zero);
// 1 when the object was removed; 0 when it is not in the table or is kept out (state 0x0008).
uint32_t BoundsManagerRemove(uint32_t manager, uint32_t object, uint16_t slots);
void BoundsEndpointsInsert(uint32_t manager, uint32_t slot, uint32_t axis_array, uint32_t axis);
uint32_t BoundsEndpointInsert(uint32_t manager, uint32_t slot, uint32_t axis_array, uint32_t start, uint32_t end,
                              uint32_t axis_array_again, uint32_t axis, float coordinate);
void BoundsPairUpdate(uint32_t manager, uint32_t axis_array, uint32_t j, uint32_t p, uint32_t axis);
// Makes room for one more slot; false when it cannot (the manager is then as it was).
bool BoundsManagerGrow(uint32_t manager);
void BoundsEndpointsCompact(uint32_t manager);
void BoundsObjectsCompact(uint32_t manager);

// The three axis bits of the pair of two different slots (bit 0 = axis 0).
uint32_t BoundsPairState(uint32_t manager, uint32_t a, uint32_t b);

void GcMarkBoundsManager(uint32_t manager);
// At exit: the manager's axis arrays, object table, scratch bytes and pair bits, then the
// manager; the global is cleared.
void BoundsManagerRelease();
// The collector root: relocates the global, then marks the manager.
void GcRelocateBoundsManagerRoot();

}  // namespace tarn::objects
