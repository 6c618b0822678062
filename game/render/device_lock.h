// The render device lock: one recursive lock that every thread holds while it talks to the
// graphics device. Its inner part is the device critical section with the count of entries made
// through DeviceCriticalEnter; the first of those makes the entering thread the device's owner.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/console/critical_section.h"

namespace tarn::render {

inline constexpr uint32_t kDeviceLockFree = 0xFFFFFFFF;

struct DeviceLock {
  // The holder is named by its guest thread id: guest threads are host threads, and threads
  // pinned to one processor run at the same time.
  orvix::be<uint32_t> owner;  // kDeviceLockFree while free
  orvix::be<uint32_t> depth;  // the holder's entries beyond its first
  orvix::console::GuestCriticalSection section;
  orvix::be<uint32_t> ownership_count;  // DeviceOwnershipCount
};
static_assert(offsetof(DeviceLock, section) == 8 && offsetof(DeviceLock, ownership_count) == 36);
static_assert(sizeof(DeviceLock) == 40);

extern bridge::PlacedGuestGlobal<DeviceLock> g_device_lock;  // DeviceLock

void DeviceLockStaticInit();
// Returns with the caller holding the lock; the holder's own entries only count.
void DeviceLockEnter();
// The holder's counterpart of each DeviceLockEnter; a thread that does not hold it is refused
// (logged) and changes nothing.
void DeviceLockLeave();

// Holds the device lock for its scope.
class DeviceLockScope {
 public:
  DeviceLockScope() { DeviceLockEnter(); }
  ~DeviceLockScope() { DeviceLockLeave(); }
  DeviceLockScope(const DeviceLockScope&) = delete;
  DeviceLockScope& operator=(const DeviceLockScope&) = delete;
};

// Leaves every entry the calling thread holds, so that a wait for another thread that needs the
// lock cannot cross it; the number of entries left (0 when the caller did not hold it).
uint32_t DeviceLockSuspend();
// Takes the lock back with that many entries.
void DeviceLockResume(uint32_t entries);

// Enters the device critical section; the entry that finds no other makes the calling thread the
// owner of the record's graphics device. Counted in the lock's ownership count.
void DeviceCriticalEnter(uint32_t record);
// Its counterpart: the last counted entry gives the record's device up; then the section is left.
// A thread outside the section is refused (logged).
void DeviceCriticalLeave(uint32_t record);

}  // namespace tarn::render
