// The fuzz target over the sound-side records' readers; the input's layout is in
// sound_records_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/objects/fuzz/sound_records_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::SoundRecordsInputRun(data, size);
  return 0;
}
