#include "game/script/native_bindings.h"

#include <vector>

namespace tarn::script {
namespace {

// Function-local, so that binders in other translation units may run first.
std::vector<NativeBinding>& Natives() {
  static std::vector<NativeBinding> bindings;
  return bindings;
}
std::vector<NativeBinding>& Waits() {
  static std::vector<NativeBinding> bindings;
  return bindings;
}

}  // namespace

void BindNatives(std::span<const NativeBinding> natives) { Natives().insert(Natives().end(), natives.begin(), natives.end()); }
void BindWaitRoutines(std::span<const NativeBinding> waits) { Waits().insert(Waits().end(), waits.begin(), waits.end()); }
std::span<const NativeBinding> NativeBindings() { return Natives(); }
std::span<const NativeBinding> WaitRoutineBindings() { return Waits(); }

}  // namespace tarn::script
