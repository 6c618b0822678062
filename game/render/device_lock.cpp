/*
 * Builds a recursive lock from an owner word and a depth laid over a critical section. The
 * outermost DeviceLockEnter goes through DeviceCriticalEnter, which takes the section and, at a
 * count of zero, the graphics device's thread ownership; nested entries raise the depth alone.
 * Leaving undoes the steps in reverse order. The owner word is read without holding the section,
 * hence the shared load and store; after the static set-up the depth and the ownership count
 * change only on the thread that is inside.
 */
#include "game/render/device_lock.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/static_locks.h"
#include "game/render/device_record.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<DeviceLock> g_device_lock{"render.device_lock"};

namespace {

uint32_t Section() { return g_device_lock.address() + uint32_t(offsetof(DeviceLock, section)); }

// The record's device; the lock is also taken before the device exists (start-up) and after it
// is gone, when there is no ownership to move.
uint32_t RecordDevice(uint32_t record) {
  return record != 0 ? uint32_t(core::GuestRef<DeviceRecord>(record).device) : 0;
}

}  // namespace

void DeviceLockStaticInit() {
  orvix::console::RtlInitializeCriticalSection(Section());
  DeviceLock& l = *g_device_lock;
  l.owner = kDeviceLockFree;
  l.depth = 0;
  l.ownership_count = 0;
  core::RegisterLockExitRoutine();
}
TARN_GUEST_FUNCTION(DeviceLockStaticInit);

// The count is read after the section is entered, so two threads cannot both find 0. The section
// is recursive: nested entries of one thread take the count 0, 1, 2, and ownership is acquired
// only on the step from 0.
void DeviceCriticalEnter(uint32_t record) {
  orvix::console::RtlEnterCriticalSection(Section());
  DeviceLock& l = *g_device_lock;
  if (l.ownership_count == 0u) {
    const uint32_t device = RecordDevice(record);
    if (device != 0) orvix::console::GpuAcquireThreadOwnership(device);
  }
  l.ownership_count = l.ownership_count + 1;
}

void DeviceCriticalLeave(uint32_t record) {
  DeviceLock& l = *g_device_lock;
  const uint32_t self = orvix::console::CurrentGuestThreadId();
  if (l.section.owning_thread != self) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "DeviceCriticalLeave: thread {} is outside the device critical section",
                             self);
    return;
  }
  if (l.ownership_count == 0u) {
    // Entered directly, without the count: there is no ownership of ours to give up.
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "DeviceCriticalLeave: no counted entry of thread {} is left", self);
  } else {
    l.ownership_count = l.ownership_count - 1;
    if (l.ownership_count == 0u) {
      const uint32_t device = RecordDevice(record);
      if (device != 0) orvix::console::GpuReleaseThreadOwnership(device);
    }
  }
  orvix::console::RtlLeaveCriticalSection(Section());
}

void DeviceLockEnter() {
  DeviceLock& l = *g_device_lock;
  const uint32_t self = orvix::console::CurrentGuestThreadId();
  // Only the holder itself can find its own id here; another thread sees some other value.
  if (orvix::load_shared_be(l.owner) == self) {
    l.depth = l.depth + 1;
    return;
  }
  DeviceCriticalEnter(*g_device_record_pointer);
  // Stored once the section is held. The depth is 0 at this point, because the previous holder
  // counted its nested entries down before it freed the owner word.
  orvix::store_shared_be(l.owner, self);
}
TARN_GUEST_FUNCTION(DeviceLockEnter);

void DeviceLockLeave() {
  DeviceLock& l = *g_device_lock;
  const uint32_t self = orvix::console::CurrentGuestThreadId();
  const uint32_t owner = orvix::load_shared_be(l.owner);
  if (owner != self) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "DeviceLockLeave: thread {} does not hold the device lock (holder {:#x})",
                             self, owner);
    return;
  }
  if (l.depth != 0u) {
    l.depth = l.depth - 1;
    return;
  }
  // Cleared while the section is still held; stored after leaving, it could wipe the id that the
  // next holder has just written.
  orvix::store_shared_be(l.owner, kDeviceLockFree);
  DeviceCriticalLeave(*g_device_record_pointer);
}
TARN_GUEST_FUNCTION(DeviceLockLeave);

uint32_t DeviceLockSuspend() {
  const DeviceLock& l = *g_device_lock;
  if (orvix::load_shared_be(l.owner) != orvix::console::CurrentGuestThreadId()) return 0;
  // The first entry is not part of the depth, so a depth of 2 gives 3 entries. Worked out before
  // the loop, since the leaves lower the depth.
  const uint32_t entries = uint32_t(l.depth) + 1;
  for (uint32_t i = 0; i < entries; ++i) DeviceLockLeave();
  return entries;
}

void DeviceLockResume(uint32_t entries) {
  for (uint32_t i = 0; i < entries; ++i) DeviceLockEnter();
}

}  // namespace tarn::render
