/*
 * Keeps two separate lists of bindings, one for wait routines and one for message gates, which
 * binding appends to, unbinding erases from and readers view in place.
 */
#include "game/script/native_bindings.h"

#include <algorithm>
#include <vector>

namespace tarn::script {
namespace {

// Function-local, so that binders in other translation units may run first.
std::vector<NativeBinding>& Waits() {
  static std::vector<NativeBinding> bindings;
  return bindings;
}
std::vector<NativeBinding>& Gates() {
  static std::vector<NativeBinding> bindings;
  return bindings;
}

// Erases one entry per given binding, the earliest with the same id and routine pointer: a pair
// added twice stays once, and an absent one is skipped.
void Remove(std::vector<NativeBinding>& from, std::span<const NativeBinding> bindings) {
  for (const NativeBinding& b : bindings) {
    const auto it = std::find_if(from.begin(), from.end(),
                                 [&](const NativeBinding& x) { return x.id == b.id && x.routine == b.routine; });
    if (it != from.end()) from.erase(it);
  }
}

}  // namespace

void BindWaitRoutines(std::span<const NativeBinding> waits) {
  Waits().insert(Waits().end(), waits.begin(), waits.end());
}
void UnbindWaitRoutines(std::span<const NativeBinding> waits) { Remove(Waits(), waits); }
// A view of the live vector, not a copy: a later bind or unbind may invalidate it.
std::span<const NativeBinding> WaitRoutineBindings() { return Waits(); }
void BindMessageGates(std::span<const NativeBinding> gates) { Gates().insert(Gates().end(), gates.begin(), gates.end()); }
void UnbindMessageGates(std::span<const NativeBinding> gates) { Remove(Gates(), gates); }
std::span<const NativeBinding> MessageGateBindings() { return Gates(); }

}  // namespace tarn::script
