// The state layer pool: one handler record per scripted object that bound a handler slot, and
// the layer records of their priority stacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::script {

using orvix::be;

inline constexpr uint32_t kStateHandlerCount = 1000;
inline constexpr uint32_t kStateLayerCount = 1000;
inline constexpr uint32_t kHandlerSlotCount = 15;
inline constexpr uint16_t kNoLayer = 0xFFFF;
inline constexpr uint8_t kRecordInUse = 0x80;
inline constexpr uint8_t kBasePriority = 0;
inline constexpr uint16_t kScratchFree = 0x8000;  // an entry word below it holds a lent slot

struct HandlerSlot {
  uint8_t entry;
  uint8_t state_value;
  uint8_t enter_state;
  uint8_t leave_state;
};
static_assert(sizeof(HandlerSlot) == 4);

struct StateHandlerRecord {
  uint8_t depth;
  uint8_t padding1;
  be<uint16_t> top;  // top layer record, kNoLayer
  HandlerSlot slots[kHandlerSlotCount];
  be<uint32_t> slot_mask;  // while free: the next free record in its low 16 bits
  be<uint32_t> owner;
  uint8_t flags;  // kRecordInUse
  uint8_t padding73[3];
};
static_assert(offsetof(StateHandlerRecord, slot_mask) == 64);
static_assert(sizeof(StateHandlerRecord) == 76);

struct StateLayerRecord {
  uint8_t priority;
  uint8_t padding1;
  be<uint16_t> layer_id;
  be<uint32_t> slot;
  uint8_t flags;  // kRecordInUse
  uint8_t padding9;
  be<uint16_t> below;  // while free: the next free record
  be<uint32_t> value_a;
  be<uint32_t> value_b;
  be<float> float_a;
  be<uint32_t> vector[3];
  be<float> float_b;
  uint8_t byte_a;
  uint8_t byte_b;
  uint8_t padding42[2];
};
static_assert(offsetof(StateLayerRecord, below) == 10);
static_assert(offsetof(StateLayerRecord, vector) == 24);
static_assert(sizeof(StateLayerRecord) == 44);

struct StateLayerPool {
  StateHandlerRecord handlers[kStateHandlerCount];
  StateLayerRecord layers[kStateLayerCount];
  be<uint16_t> free_layer;
  be<uint16_t> free_handler;
};
static_assert(offsetof(StateLayerPool, layers) == 76000);
static_assert(sizeof(StateLayerPool) == 120004);

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_state_layer_pool;  // StateLayerPool
// The vector of a layer pushed without one.
extern bridge::PlacedGuestGlobal<math::Vec3> g_default_layer_vector;

// A new pool in the game heap, initialised; 0 (logged) without heap.
uint32_t StateLayerPoolCreate();
// Start-up and every world reset: every handler and layer record free.
void StatePoolInit(uint32_t pool);
// Binds handler slot k of the object's record (made on first use) to the first present entry
// that runs the descriptor's component, with the three states.
void StateHandlerBind(uint32_t pool, uint32_t object, uint32_t descriptor, uint32_t k, uint8_t state_value,
                      uint8_t enter_state, uint8_t leave_state);
// Pushes a layer by priority; the states of the layers that leave and take the top run at once.
// A layer above the base on an empty stack, an unbound object, a slot past 14, a full pool and a
// push from a state call nested as deep as state calls go (whose states could not run) are
// refused (logged) without writing.
void StateLayerPush(uint32_t pool, uint32_t object, uint32_t k, uint8_t priority, uint32_t value_a, uint32_t value_b,
                    uint32_t vector, float float_a, float float_b, uint16_t layer_id, uint8_t byte_a, uint8_t byte_b);
// The object's handler record, 0 when it has none.
uint32_t StateHandlerOf(uint32_t pool, uint32_t object);
// The layer n places below the top of the object's stack (0: the top), 0 when the object has no
// stack or the stack ends before it.
uint32_t StateLayerAt(uint32_t pool, uint32_t object, uint32_t n);
void StateLayerPop(uint32_t pool, uint32_t object);
void StateLayerPopToBase(uint32_t pool, uint32_t object);
// 0: the top layer has the id; 1: a lower layer above the base has it; 3: none has, or there is no
// stack.
uint32_t StateLayerFind(uint32_t object, uint16_t layer_id);
void GcMarkStatePool(uint32_t pool);

// Returns a set's handler record to the pool, with its top layer record; records further down
// stay taken until the pool is initialised again.
void PoolRecordFree(uint32_t pool, uint32_t record);

}  // namespace tarn::script
