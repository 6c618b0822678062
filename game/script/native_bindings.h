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

// Adds bindings (copied), and takes the same ones away again.
void BindNatives(std::span<const NativeBinding> natives);
void BindWaitRoutines(std::span<const NativeBinding> waits);
void UnbindNatives(std::span<const NativeBinding> natives);
void UnbindWaitRoutines(std::span<const NativeBinding> waits);

// Every binding added so far, in the order they were added.
std::span<const NativeBinding> NativeBindings();
std::span<const NativeBinding> WaitRoutineBindings();

// Binds for its lifetime; at namespace scope, from static initialisation on:
// `const NativeBinder kBinder{kMyNatives};`.
class NativeBinder {
 public:
  explicit NativeBinder(std::span<const NativeBinding> natives, std::span<const NativeBinding> waits = {})
      : natives_(natives), waits_(waits) {
    BindNatives(natives_);
    BindWaitRoutines(waits_);
  }
  ~NativeBinder() {
    UnbindNatives(natives_);
    UnbindWaitRoutines(waits_);
  }
  NativeBinder(const NativeBinder&) = delete;
  NativeBinder& operator=(const NativeBinder&) = delete;

 private:
  std::span<const NativeBinding> natives_;
  std::span<const NativeBinding> waits_;
};

}  // namespace tarn::script
