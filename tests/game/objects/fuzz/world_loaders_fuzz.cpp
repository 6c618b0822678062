// The fuzz target over the world loaders; the input's layout is in world_loaders_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/objects/fuzz/world_loaders_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::WorldLoadersInputRun(data, size);
  return 0;
}
