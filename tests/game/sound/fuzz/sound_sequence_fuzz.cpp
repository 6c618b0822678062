// The fuzz target over the sequence player (sound_sequence_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/game/sound/fuzz/sound_sequence_input.h"

// Prints a reported failure and aborts, so that the fuzzer keeps the input as a crash; a run
// without one returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = tarn::test::SoundSequenceInputRun(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "sound_sequence_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
