// The fuzz target over geometry images (geometry_image_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/game/sound/fuzz/geometry_image_input.h"

// Passes the input to GeometryImageInputRun; an empty answer returns 0, and any other is printed
// and ends the process so that libFuzzer keeps the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = tarn::test::GeometryImageInputRun(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "geometry_image_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
