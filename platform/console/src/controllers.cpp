/*
 * Passes the title's controller calls on to the kernel's input system and returns its result codes
 * unchanged. Each call first finds that system and turns the guest address into a host pointer. A
 * missing input system, an unusable record address and a port out of range all give the same
 * answer, kResultDeviceNotConnected.
 */
#include "orvix/console/controllers.h"

#include "orvix/console/guest_range.h"
#include "orvix/input/input_system.h"
#include "orvix/input/input_types.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

input::InputSystem* Input() {
  kernel::KernelState* kernel = system::kernel_state();
  // Also null when the kernel's input system is of another type, as the cast then fails.
  return kernel ? dynamic_cast<input::InputSystem*>(kernel->input_system()) : nullptr;
}

// The record at address when the whole of it lies in guest memory, else null.
template <typename T>
T* Record(uint32_t address) {
  memory::Memory* memory = memory::Memory::active();
  // Read-write access is required for all three calls, so a vibration record in read-only memory
  // is refused too.
  if (!memory || address == 0 || !GuestRangeOk(*memory, address, sizeof(T), memory::kProtectReadWrite)) return nullptr;
  return memory->At<T>(address);
}

}  // namespace

uint32_t GuestInputGetCapabilities(uint32_t port, uint32_t flags, uint32_t capabilities_address) {
  input::InputSystem* input = Input();
  auto* capabilities = Record<input::X_INPUT_CAPABILITIES>(capabilities_address);
  if (!input || !capabilities || port >= input::kUserCount) return input::kResultDeviceNotConnected;
  return input->GetCapabilities(port, flags, capabilities);
}

uint32_t GuestInputGetState(uint32_t port, uint32_t state_address) {
  input::InputSystem* input = Input();
  auto* state = Record<input::X_INPUT_STATE>(state_address);
  if (!input || !state || port >= input::kUserCount) return input::kResultDeviceNotConnected;
  return input->GetState(port, state);
}

uint32_t GuestInputSetState(uint32_t port, uint32_t vibration_address) {
  input::InputSystem* input = Input();
  auto* vibration = Record<input::X_INPUT_VIBRATION>(vibration_address);
  if (!input || !vibration || port >= input::kUserCount) return input::kResultDeviceNotConnected;
  return input->SetVibration(port, vibration);
}

}  // namespace orvix::console
