// Which native routine stands at which id of the ScriptVm's native table, and which wait routines
// fill entries 1 to 5 of its wait table: the areas that define natives bind them here, at static
// initialisation, and BuildNameTable and ScriptVmCreate read the bindings when the VM is made.
#pragma once

#include <cstdint>
#include <span>

namespace tarn::script {

// A routine's guest address is fixed at link time: the binding holds a function that returns it
// (a lambda around TARN_GUEST_ADDRESS).
struct NativeBinding {
  uint16_t id;  // the native index of native-call nodes, or the wait index
  uint32_t (*routine)();
};

// Adds bindings (copied).
void BindNatives(std::span<const NativeBinding> natives);
void BindWaitRoutines(std::span<const NativeBinding> waits);

// Every binding added so far, in the order they were added.
std::span<const NativeBinding> NativeBindings();
std::span<const NativeBinding> WaitRoutineBindings();

// Binds at static initialisation: `const NativeBinder kBinder{kMyNatives};`.
struct NativeBinder {
  explicit NativeBinder(std::span<const NativeBinding> natives, std::span<const NativeBinding> waits = {}) {
    BindNatives(natives);
    BindWaitRoutines(waits);
  }
};

}  // namespace tarn::script
