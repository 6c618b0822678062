// Small routines of the render device layer: stored render-state values turned into the device's
// and the register slot table.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kDeviceRegisterSlotCount = 32;

struct DeviceRegisterSlots {
  orvix::be<uint32_t> slots[kDeviceRegisterSlotCount];
};

extern bridge::PlacedGuestGlobal<DeviceRegisterSlots> g_device_register_slots;

// The device value of a stored render-state value of kind (the state number minus 44).
uint32_t RenderStateValueConvert(uint32_t value, uint32_t kind);

}  // namespace tarn::render
