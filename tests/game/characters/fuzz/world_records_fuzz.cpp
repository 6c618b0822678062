// The fuzz target over the object set loader and the world snapshot reader; the input's layout is
// in world_records_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/characters/fuzz/world_records_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::WorldRecordsInputRun(data, size);
  return 0;
}
