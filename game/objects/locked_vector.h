// A game object's parameter lists (its record at ObjectExtension +44 while type bit 0x2000 is set):
// the parameter definitions attached to it, and a list of 32-bit script values (its contact items
// among them) read and changed under the object lock that guards every such list across the
// script runtime, the natives and the object code. The definitions are not locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/byte_array.h"
#include "game/core/short_array.h"
#include "orvix/console/critical_section.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

struct LockedVector {
  core::ByteArray defs;     // counted ParamDefs; a non-zero count is the idle test's busy state
  core::ShortArray values;  // script values; under the object lock
  be<uint32_t> pending;     // not 0 while something is pending
};
static_assert(offsetof(LockedVector, defs) == 0 && offsetof(LockedVector, values) == 8);
static_assert(offsetof(LockedVector, pending) == 16);
static_assert(sizeof(LockedVector) == 20);

extern bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_object_lock;

// Static initialiser of the object lock: runs before the game's main.
void ObjectLockStaticInit();

class ObjectLockScope {
 public:
  ObjectLockScope() { orvix::console::RtlEnterCriticalSection(g_object_lock.address()); }
  ~ObjectLockScope() { orvix::console::RtlLeaveCriticalSection(g_object_lock.address()); }
  ObjectLockScope(const ObjectLockScope&) = delete;
  ObjectLockScope& operator=(const ObjectLockScope&) = delete;
};

// The values' count, read under the lock.
uint16_t LockedVectorCount(uint32_t list);
// Value i read under the lock; 0 once the list holds no value i any more.
uint32_t LockedVectorItem(uint32_t list, uint32_t i);
// Frees the values' array (the heap lock inside the object lock) and empties it.
void LockedVectorClear(uint32_t list);
// 1 when no definition is listed and the values' count and the pending word are 0.
uint8_t LockedVectorIsIdle(uint32_t list);

// A new empty record; 0 when the heap has no room.
uint32_t LockedVectorCreate();
// A new record with src's definitions (each referenced once more) and values; 0 when the heap has
// no room for the record.
uint32_t LockedVectorClone(uint32_t src);
// Fills the definitions from the object directory's load stream: a count byte, then one id each,
// acquired from the resource registry (a missing id leaves its place 0).
void LockedVectorLoadRefs(uint32_t list);
// Drops the definitions and the values; the caller frees the record.
void ObjectRecord44Release(uint32_t list);
// Hands each definition over to the entry handle table as a handed-off entry of object ramping
// up, and empties the values; the definitions stay listed.
void ObjectRecord44Reset(uint32_t list, uint32_t object);
// The collector's step: the record once, its arrays, definitions and values relocated.
void GcMarkRecord44(uint32_t list);

}  // namespace tarn::objects
