// The fuzz target over script-built blend graphs; the input's layout is in anim_graph_input.h.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/game/characters/fuzz/anim_graph_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = tarn::test::AnimGraphInputRun(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "anim_graph_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
