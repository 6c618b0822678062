// The fuzz target over the multi-track demultiplexer fed in random chunks (sound_track_demux_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/game/sound/fuzz/sound_track_demux_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = tarn::test::SoundTrackDemuxInputRun(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "sound_track_demux_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
