// The fuzz target over the asynchronous file slots; the input is a script of slot operations
// (sound_file_slots_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/game/sound/fuzz/sound_file_slots_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = tarn::test::SoundFileSlotsInputRun(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "sound_file_slots_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
