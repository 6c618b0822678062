// Small routines of the render device layer: stored render-state values turned into the device's,
// the register slot table, the five registered resources and a rounding to multiples of 15.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kDeviceRegisterSlotCount = 32;
inline constexpr uint32_t kRegisteredResourceSlotCount = 5;  // slots 1 to 5

struct DeviceRegisterSlots {
  orvix::be<uint32_t> slots[kDeviceRegisterSlotCount];
};
struct RegisteredResourceSlots {
  orvix::be<uint32_t> slots[kRegisteredResourceSlotCount];  // slot n at index n - 1
};

extern bridge::PlacedGuestGlobal<DeviceRegisterSlots> g_device_register_slots;
extern bridge::PlacedGuestGlobal<RegisteredResourceSlots> g_registered_resource_slots;
// The device's render mode: above 12 the named describers leave out their vertex lines (and the
// collector visits one more render root).
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_mode_word;  // g_RenderModeWord

// The device value of a stored render-state value of kind (the state number minus 44): values and
// kinds without an entry come back unchanged.
uint32_t RenderStateValueConvert(uint32_t value, uint32_t kind);

void DeviceRegisterSlotsInit();

// Creates each registered resource whose slot is empty, holding one reference, and builds its
// first layer's graph.
void DeviceRegisteredResourcesCreate();

// n when it is a multiple of 15, else 15 x trunc(1 + n / 15) (saturating).
int32_t RoundUpToMultipleOf15(uint32_t ignored, int32_t n);

void DeviceEmptyCallback();

}  // namespace tarn::render
