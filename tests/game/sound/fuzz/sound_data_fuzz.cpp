// The fuzz target over the sound data file's load and the bank reader (sound_data_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/game/sound/fuzz/sound_data_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = tarn::test::SoundDataInputRun(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "sound_data_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
