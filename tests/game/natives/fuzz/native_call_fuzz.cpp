// The fuzz target of the script natives' calls; the input's layout is in native_call_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/natives/fuzz/native_call_input.h"

namespace {
constexpr size_t kMaxInput = 1 << 12;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tarn::test::NativeCallEnvironment env;
  if (size > kMaxInput) return 0;
  tarn::test::NativeCallInputRun(env, data, size);
  return 0;
}
