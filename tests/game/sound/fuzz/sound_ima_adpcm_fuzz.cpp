// The fuzz target over the IMA ADPCM voice fed in random chunks (sound_ima_adpcm_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/game/sound/fuzz/sound_ima_adpcm_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = tarn::test::SoundImaAdpcmInputRun(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "sound_ima_adpcm_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
