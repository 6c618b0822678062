// The fuzz target over the save file readers and the world state reader behind the loads; the
// input is the save file (save_file_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/game/save/fuzz/save_file_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = tarn::test::SaveFileInputRun(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "save_file_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
