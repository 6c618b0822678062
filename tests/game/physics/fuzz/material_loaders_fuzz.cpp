// The fuzz target over the physics material loaders; the input's layout is in
// material_loaders_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/physics/fuzz/material_loaders_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::MaterialLoadersInputRun(data, size);
  return 0;
}
