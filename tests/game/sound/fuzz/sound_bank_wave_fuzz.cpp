// The fuzz target over bank wave entries: describe and open (sound_bank_wave_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/game/sound/fuzz/sound_bank_wave_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = tarn::test::SoundBankWaveInputRun(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "sound_bank_wave_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
