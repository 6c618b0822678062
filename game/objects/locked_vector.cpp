#include "game/objects/locked_vector.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/static_locks.h"

namespace tarn::objects {

bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_object_lock{"objects.object_lock"};

namespace {

LockedVector& List(uint32_t list) { return core::GuestRef<LockedVector>(list); }

}  // namespace

void ObjectLockStaticInit() {
  orvix::console::RtlInitializeCriticalSection(g_object_lock.address());
  core::RegisterLockExitRoutine();
}
TARN_GUEST_FUNCTION(ObjectLockStaticInit);

uint16_t LockedVectorCount(uint32_t list) {
  ObjectLockScope lock;
  return List(list).count;
}
TARN_GUEST_FUNCTION(LockedVectorCount);

uint32_t LockedVectorItem(uint32_t list, uint32_t i) {
  ObjectLockScope lock;
  const LockedVector& v = List(list);
  if (i >= v.count || v.data == 0) return 0;
  return core::GuestRef<be<uint32_t>>(v.data + 4 * i);
}

void LockedVectorClear(uint32_t list) {
  ObjectLockScope lock;
  LockedVector& v = List(list);
  if (v.data != 0) core::HeapFreeLocked(v.data);
  v.data = 0;
  v.count = 0;
  v.capacity = 0;
}
TARN_GUEST_FUNCTION(LockedVectorClear);

uint8_t LockedVectorIsIdle(uint32_t list) {
  if (List(list).state != 0) return 0;
  {
    ObjectLockScope lock;
    if (List(list).count != 0) return 0;
  }
  ObjectLockScope lock;
  return List(list).pending == 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(LockedVectorIsIdle);

}  // namespace tarn::objects
