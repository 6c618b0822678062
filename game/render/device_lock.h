// The render device lock: the recursive critical section that every thread holds while it talks
// to the graphics device, with a count of the threads' ownership of the device.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/console/critical_section.h"

namespace tarn::render {

struct DeviceLock {
  orvix::console::GuestCriticalSection section;
  orvix::be<uint32_t> ownership;  // entries held, the recursion included
};
static_assert(sizeof(DeviceLock) == 32);

extern bridge::PlacedGuestGlobal<DeviceLock> g_device_lock;  // DeviceLock

void DeviceLockStaticInit();
void DeviceLockEnter();
void DeviceLockLeave();

}  // namespace tarn::render
