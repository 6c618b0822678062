#include "game/render/device_lock.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/static_locks.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<DeviceLock> g_device_lock{"render.device_lock"};

void DeviceLockStaticInit() {
  orvix::console::RtlInitializeCriticalSection(g_device_lock.address() + offsetof(DeviceLock, section));
  g_device_lock->ownership = 0;
  core::RegisterLockExitRoutine();
}
TARN_GUEST_FUNCTION(DeviceLockStaticInit);

// The section is recursive for its owner, so a thread that holds the lock enters again without
// waiting, whichever processor it runs on.
void DeviceLockEnter() {
  orvix::console::RtlEnterCriticalSection(g_device_lock.address() + offsetof(DeviceLock, section));
  g_device_lock->ownership += 1;
}
TARN_GUEST_FUNCTION(DeviceLockEnter);

void DeviceLockLeave() {
  if (g_device_lock->section.owning_thread != orvix::console::CurrentGuestThreadId()) {
    ORVIX_LOG_ERROR(core::CoreLog(), "DeviceLockLeave: the calling thread does not hold the device lock");
    return;
  }
  g_device_lock->ownership -= 1;
  orvix::console::RtlLeaveCriticalSection(g_device_lock.address() + offsetof(DeviceLock, section));
}
TARN_GUEST_FUNCTION(DeviceLockLeave);

}  // namespace tarn::render
