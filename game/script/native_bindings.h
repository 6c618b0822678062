// Which wait routines fill entries 1 to 5 of the ScriptVm's wait table: the areas that define them
// bind them here, at static initialisation, and ScriptVmCreate reads the bindings when the VM is
// made; the message board's gate routines are bound the same way and read by MessageBoardInit.
// Natives are not bound here: the native table's build list (game/app/native_build_list.h) holds
// every id's routine.
#pragma once

#include <cstdint>
#include <span>

namespace tarn::script {

// A routine's guest address is fixed at link time: the binding holds a function that returns it
// (a lambda around TARN_GUEST_ADDRESS).
struct NativeBinding {
  uint16_t id;  // the wait index, or the message kind of a gate
  uint32_t (*routine)();
};

// Adds bindings (copied), and takes the same ones away again.
void BindWaitRoutines(std::span<const NativeBinding> waits);
void UnbindWaitRoutines(std::span<const NativeBinding> waits);
// The message board's gate routines, by message kind (the binding's id).
void BindMessageGates(std::span<const NativeBinding> gates);
void UnbindMessageGates(std::span<const NativeBinding> gates);

// Every binding added so far, in the order they were added.
std::span<const NativeBinding> WaitRoutineBindings();
std::span<const NativeBinding> MessageGateBindings();

// Binds for its lifetime; at namespace scope, from static initialisation on:
// `const NativeBinder kBinder{kMyWaits};`.
class NativeBinder {
 public:
  explicit NativeBinder(std::span<const NativeBinding> waits, std::span<const NativeBinding> gates = {})
      : waits_(waits), gates_(gates) {
    BindWaitRoutines(waits_);
    BindMessageGates(gates_);
  }
  ~NativeBinder() {
    UnbindWaitRoutines(waits_);
    UnbindMessageGates(gates_);
  }
  NativeBinder(const NativeBinder&) = delete;
  NativeBinder& operator=(const NativeBinder&) = delete;

 private:
  std::span<const NativeBinding> waits_;
  std::span<const NativeBinding> gates_;
};

}  // namespace tarn::script
