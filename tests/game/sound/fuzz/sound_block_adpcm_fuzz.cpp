// The fuzz target over the block-ADPCM stage fed in random chunks (sound_block_adpcm_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/game/sound/fuzz/sound_block_adpcm_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = tarn::test::SoundBlockAdpcmInputRun(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "sound_block_adpcm_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
