// A game object's locked list of item addresses (its contact list) and the object lock that
// guards every such list across the script runtime, the natives and the object code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/console/critical_section.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

struct LockedVector {
  uint8_t state;  // 0 = idle
  uint8_t padding1[3];
  be<uint32_t> data;  // the item addresses
  be<uint16_t> capacity;
  be<uint16_t> count;
  be<uint32_t> pending;  // not 0 while something is pending
};
static_assert(offsetof(LockedVector, data) == 4);
static_assert(offsetof(LockedVector, count) == 10);
static_assert(sizeof(LockedVector) == 16);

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

uint16_t LockedVectorCount(uint32_t list);
// Item i read under the lock; 0 once the list holds no item i any more.
uint32_t LockedVectorItem(uint32_t list, uint32_t i);
// Frees the array (the heap lock inside the object lock) and empties the list.
void LockedVectorClear(uint32_t list);
// 1 when the state byte is 0 and the count and the pending word are 0.
uint8_t LockedVectorIsIdle(uint32_t list);

}  // namespace tarn::objects
