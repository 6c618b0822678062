// The fuzz target over the light load stream; the input's layout is in light_record_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/render/fuzz/light_record_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tarn::test::LightRecordInputRun(data, size)) __builtin_trap();
  return 0;
}
