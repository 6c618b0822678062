// The fuzz target of the script natives' calls; the input's layout is in native_call_input.h.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/game/natives/fuzz/native_call_input.h"

namespace {
constexpr size_t kMaxInput = 1 << 12;

tarn::test::NativeCallEnvironment& Environment() {
  static tarn::test::NativeCallEnvironment env;
  return env;
}

// At the end of a run: how many distinct natives the inputs reached.
void ReportReached() { std::fprintf(stderr, "native calls: %zu natives reached\n", Environment().natives_reached()); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Registered after the environment is made, so that it runs before the environment ends.
  static const bool reported = (Environment(), std::atexit(ReportReached) == 0);
  (void)reported;
  if (size > kMaxInput) return 0;
  tarn::test::NativeCallInputRun(Environment(), data, size);
  return 0;
}
