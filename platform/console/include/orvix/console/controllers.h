// The controller calls over the runtime's input system, so that the autopilot and the keyboard
// drive the title's controllers. Records are the console's (orvix/input/input_types.h), in guest
// memory.
#pragma once

#include <cstdint>

namespace orvix::console {

// 0 when a controller answers on the port; kResultDeviceNotConnected (0x48F) otherwise.
uint32_t GuestInputGetCapabilities(uint32_t port, uint32_t flags, uint32_t capabilities_address);
uint32_t GuestInputGetState(uint32_t port, uint32_t state_address);
uint32_t GuestInputSetState(uint32_t port, uint32_t vibration_address);

}  // namespace orvix::console
