// The fuzz target over data-file index images (sound_file_index_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/game/sound/fuzz/sound_file_index_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = tarn::test::SoundFileIndexInputRun(data, size);
  // libFuzzer takes the abort as a crash and keeps the input, so the reason has to be printed
  // first.
  if (!failure.empty()) {
    std::fprintf(stderr, "sound_file_index_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
