// The fuzz target over sound nodes' segments and their voices (sound_segment_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/game/sound/fuzz/sound_segment_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = tarn::test::SoundSegmentInputRun(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "sound_segment_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
