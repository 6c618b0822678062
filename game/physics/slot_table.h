// The slot table: the one fixed pool of tube instances (128 slots on a free and a used list) and
// the 256 body-chain records their physics chains use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/physics/tube_instance.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

inline constexpr uint32_t kSlotCount = 128;
inline constexpr uint32_t kBodyChainCount = 256;
inline constexpr uint8_t kSlotListEnd = 0xFE;    // ends a list; also "no slot" from acquire
inline constexpr uint8_t kSlotNoPrevious = 0xFF;  // the head of the used list
inline constexpr uint8_t kSlotNoneBit = 0x80;     // any index with it set is no slot

struct SlotTable {
  TubeInstance slots[kSlotCount];
  TubeBodyChain chains[kBodyChainCount];  // chain id n is element n
  uint8_t free_head;
  uint8_t used_head;
  be<uint16_t> chain_count;  // ids 0 .. chain_count − 1 are handed out
  uint8_t started;           // the driver has started the instances
  uint8_t padding[3];
};
static_assert(offsetof(SlotTable, chains) == 17920 && offsetof(SlotTable, free_head) == 25088);
static_assert(offsetof(SlotTable, used_head) == 25089 && offsetof(SlotTable, chain_count) == 25090);
static_assert(offsetof(SlotTable, started) == 25092 && sizeof(SlotTable) == 25096);

inline uint32_t SlotAddress(uint32_t table, uint32_t index) {
  return table + uint32_t(offsetof(SlotTable, slots)) + index * uint32_t(sizeof(TubeInstance));
}
inline uint32_t BodyChainAddress(uint32_t table, uint32_t id) {
  return table + uint32_t(offsetof(SlotTable, chains)) + id * uint32_t(sizeof(TubeBodyChain));
}

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_slot_table;  // SlotTable, 0 for none

// Table routines (slot_table.cpp).
void SlotTableReset(uint32_t table);
// Engine start-up: a fresh block with every slot zeroed and linked.
void SlotTableClearSlots(uint32_t table);
// The slot index, or kSlotListEnd when no slot is free.
uint8_t SlotTableAcquire(uint32_t table, uint32_t render_object, uint8_t strand_count, uint8_t points_per_strand,
                         uint8_t force_source_count, uint8_t links_per_point, uint8_t id_count);
void SlotTableAttachObject(uint32_t object);
void SlotTableGcMark(uint32_t table);

// The per-frame driver and the instance start (tube_frame.cpp, tube_start.cpp).
void TubeTableFrame(float dt);
void TubeInstanceChainsFrame(uint32_t instance);
uint8_t TubeInstanceStart(uint32_t table, uint32_t instance);
uint8_t TubeStrandStart(uint32_t table, uint32_t instance);
// id kTubeNoChain asks for a new one; kTubeNoChain back when the table has none left.
uint16_t TubeBodyChainAcquire(uint32_t table, uint32_t owner, uint8_t point_count, uint16_t id);

// Body chains (tube_body_chain.cpp).
void TubeBodyChainBuild(uint32_t chain, uint32_t owner, uint8_t count);
void TubeBodyChainRelease(uint32_t chain);
void TubeBodyChainGcMark(uint32_t chain);
void TubeBodyChainFrameStep(uint32_t chain);
void TubeBodyChainPeriodStep(uint32_t chain);

}  // namespace tarn::physics
