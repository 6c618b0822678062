// The fuzz target over slab maps: random edge sets and queries (slab_map_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/game/sound/fuzz/slab_map_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = tarn::test::SlabMapInputRun(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "slab_map_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
