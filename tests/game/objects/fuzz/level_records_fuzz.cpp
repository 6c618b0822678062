// The fuzz target over the registered records of the level data; the input's layout is in
// level_records_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/objects/fuzz/level_records_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::LevelRecordsInputRun(data, size);
  return 0;
}
