// The fuzz target over ambient area descriptions (ambient_area_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/game/sound/fuzz/ambient_area_input.h"

// Hands one input to AmbientAreaInputRun and turns any non-empty answer into a message on stderr
// and an abort, which libFuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = tarn::test::AmbientAreaInputRun(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "ambient_area_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
