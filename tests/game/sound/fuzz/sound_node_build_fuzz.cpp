// The fuzz target over container node builds (sound_node_build_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/game/sound/fuzz/sound_node_build_input.h"

// Hands the input to the node build run and turns a failure text into a message on stderr and an
// abort, which libFuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = tarn::test::SoundNodeBuildInputRun(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "sound_node_build_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
