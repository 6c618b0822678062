// The fuzz target of the profile block read; the input's layout is in profile_block_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/natives/fuzz/profile_block_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::ProfileBlockInputRun(data, size);
  return 0;
}
