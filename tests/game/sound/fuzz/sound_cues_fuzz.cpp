// The fuzz target over the three sound cue readers (sound_cues_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/game/sound/fuzz/sound_cues_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = tarn::test::SoundCuesInputRun(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "sound_cues_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
