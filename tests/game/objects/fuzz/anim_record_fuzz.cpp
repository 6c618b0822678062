// The fuzz target over animation sets and link records; the input's layout is in
// anim_record_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/objects/fuzz/anim_record_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::AnimRecordInputRun(data, size);
  return 0;
}
