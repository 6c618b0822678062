// Which native routine stands at which id of the ScriptVm's native table, and which wait routines
// fill entries 1 to 5 of its wait table: the areas that define natives bind them here, at static
// initialisation, and BuildNameTable and ScriptVmCreate read the bindings when the VM is made;
// the message board's gate routines are bound the same way and read by MessageBoardInit.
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
// The message board's gate routines, by message kind (the binding's id).
void BindMessageGates(std::span<const NativeBinding> gates);
void UnbindMessageGates(std::span<const NativeBinding> gates);

// Every binding added so far, in the order they were added.
std::span<const NativeBinding> NativeBindings();
std::span<const NativeBinding> WaitRoutineBindings();
std::span<const NativeBinding> MessageGateBindings();

// Binds for its lifetime; at namespace scope, from static initialisation on:
// `const NativeBinder kBinder{kMyNatives};`.
class NativeBinder {
 public:
  explicit NativeBinder(std::span<const NativeBinding> natives, std::span<const NativeBinding> waits = {},
                        std::span<const NativeBinding> gates = {})
      : natives_(natives), waits_(waits), gates_(gates) {
    BindNatives(natives_);
    BindWaitRoutines(waits_);
    BindMessageGates(gates_);
  }
  ~NativeBinder() {
    UnbindNatives(natives_);
    UnbindWaitRoutines(waits_);
    UnbindMessageGates(gates_);
  }
  NativeBinder(const NativeBinder&) = delete;
  NativeBinder& operator=(const NativeBinder&) = delete;

 private:
  std::span<const NativeBinding> natives_;
  std::span<const NativeBinding> waits_;
  std::span<const NativeBinding> gates_;
};

}  // namespace tarn::script
