// Parameter entries: one definition (param_def.h) bound to one game object, driven by one float
// value between the ramp bounds. A change of the value is worked out in a ParamSlot taken from a
// pool of sixteen and given back within the same call: the sweep walks the definition's sorted
// breakpoints from the entry's cursors, collects the ports (items) that were active or were
// crossed, runs each one's action once, and the results go back into the entry.
//
// The pool's in-use words change by compare-and-swap under the pool lock; a taken slot is its
// taker's alone. Entries themselves are not locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/byte_array.h"
#include "game/core/short_array.h"
#include "game/math/bit_set.h"
#include "orvix/console/critical_section.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

struct ParamEntry {
  be<uint32_t> def;         // counted ParamDef
  be<uint32_t> block_size;  // the definition's
  be<uint32_t> owner;       // game object
  core::ByteArray groups;   // the game object of each definition group; 0 once it left the world
  be<float> duration;       // of a full ramp, the definition's
  uint8_t ramping;
  uint8_t direction;  // 0: up to the maximum, else down to the minimum
  uint8_t handed_off;  // outlives its object's list; destroyed once finished
  uint8_t finished;    // the last ramp reached its bound
  be<uint16_t> cursor_a;  // breakpoint cursors of the sweep
  be<uint16_t> cursor_b;
  be<float> value;
  math::BitSet active;  // one bit per port
  be<uint32_t> block;   // block_size bytes of item and element state, or 0
};
static_assert(offsetof(ParamEntry, groups) == 12 && offsetof(ParamEntry, duration) == 20);
static_assert(offsetof(ParamEntry, ramping) == 24 && offsetof(ParamEntry, finished) == 27);
static_assert(offsetof(ParamEntry, cursor_a) == 28 && offsetof(ParamEntry, value) == 32);
static_assert(offsetof(ParamEntry, active) == 36 && offsetof(ParamEntry, block) == 44);
static_assert(sizeof(ParamEntry) == 48);

// The working record of one change; the fields from slot_index to user describe the item whose
// action runs.
struct ParamSlot {
  be<uint32_t> entry;
  be<uint32_t> owner;
  be<float> old_value;
  be<float> new_value;
  uint8_t mode;  // 1: a reset (ParamEntrySetB)
  uint8_t slot_index;
  be<uint16_t> binding_index;
  be<uint16_t> item_index;
  be<uint16_t> cursor_a;
  be<uint16_t> cursor_b;
  uint8_t padding26[2];
  be<uint32_t> def;
  be<uint32_t> slot_record;  // ParamGroup
  be<uint32_t> binding;      // ParamElement
  be<uint32_t> item;         // ParamPort
  be<uint32_t> binding_area;
  be<uint32_t> item_area;
  be<uint32_t> user;  // game object
  math::BitSet new_active;
  math::BitSet listed;       // items on the run list
  core::ShortArray run_list;  // u16 item indices
};
static_assert(offsetof(ParamSlot, mode) == 16 && offsetof(ParamSlot, binding_index) == 18);
static_assert(offsetof(ParamSlot, cursor_a) == 22 && offsetof(ParamSlot, def) == 28);
static_assert(offsetof(ParamSlot, slot_record) == 32 && offsetof(ParamSlot, user) == 52);
static_assert(offsetof(ParamSlot, new_active) == 56 && offsetof(ParamSlot, listed) == 64);
static_assert(offsetof(ParamSlot, run_list) == 72 && sizeof(ParamSlot) == 80);

inline constexpr uint32_t kParamSlotCount = 16;
struct ParamSlotPool {
  be<uint32_t> in_use[kParamSlotCount];  // the slot's own address while taken
  ParamSlot slots[kParamSlotCount];
  core::ShortArray pointers;  // relocated by the collector, otherwise unused here
};
static_assert(offsetof(ParamSlotPool, slots) == 64 && offsetof(ParamSlotPool, pointers) == 1344);
static_assert(sizeof(ParamSlotPool) == 1352);

// {u16 id, u32 game object}: the objects that definition groups name by id.
struct ObjectIdPair {
  be<uint16_t> id;
  uint8_t spare[2];
  be<uint32_t> object;
};
static_assert(offsetof(ObjectIdPair, object) == 4 && sizeof(ObjectIdPair) == 8);

// The ramp bounds, and what a direct set stores at or below the minimum and above the maximum.
inline constexpr float kParamMinimum = 0.0f;
inline constexpr float kParamMaximum = 1.0f;
inline constexpr float kParamLowStored = 0.0f;
inline constexpr float kParamHighStored = 1.0f;

// Both made at engine start-up (ParamSlotPoolCreate, ObjectIdTableCreate) and kept for the run.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_param_slot_pool;  // ParamSlotPool
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_object_id_table;  // core::PairVector16 of ObjectIdPair
extern bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_param_slot_pool_lock;

// Static initialiser of the pool lock and of RefCounted16AddRefLocked's lock.
void ParamLocksStaticInit();
bool ParamSlotPoolCreate();
bool ObjectIdTableCreate();
// At exit: the pool, then the id table's storage and the table; both globals are cleared.
void ParamSlotPoolRelease();

// A new entry at the minimum, its groups resolved to objects. False (logged) when the definition
// asks for a state block that the heap cannot give: the entry must then be destroyed.
bool ParamEntryInit(uint32_t entry, uint32_t owner, uint32_t def);
void ParamEntryDestroy(uint32_t entry);
// Starts a ramp in direction (0 up); evaluates only when none was running or the value is NaN.
void ParamEntrySetA(uint32_t entry, uint8_t direction);
// Sets the value: at or below the minimum the low stored value, above the maximum the high one.
// SetB evaluates as a reset (mode 1), SetC as a change (mode 0).
void ParamEntrySetB(uint32_t entry, float value);
void ParamEntrySetC(uint32_t entry, float value);
// One ramp step of dt seconds; also evaluates an entry that is not ramping.
void ParamEntryStep(uint32_t entry, float dt);
// Works out the change of entry to value in slot and stores the result in the entry.
void ParamEntryEvaluate(uint32_t slot, uint32_t entry, uint32_t unused, uint8_t mode, float value);

// The first free slot, taken; 0 when all sixteen are. The pool argument is not read.
uint32_t ParamSlotAcquire(uint32_t pool);
void ParamSlotRelease(uint32_t pool, uint32_t slot);
void ParamSlotClear(uint32_t slot);
void ParamSlotRelocate(uint32_t slot);
// The sweep over the breakpoints between the slot's old and new value.
void ParamSlotEvaluate(uint32_t slot);
// Runs the action of each item on the slot's run list.
void ParamSlotFinish(uint32_t slot);

void BitSetCopy(uint32_t dst, uint32_t src);
// Removes every pair whose object is leaving the world.
void ObjectIdTablePrune();

}  // namespace tarn::objects
