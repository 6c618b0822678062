// The fuzz target over the bank sections of a package (sound_package_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/game/sound/fuzz/sound_package_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = tarn::test::SoundPackageSectionInputRun(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "sound_package_section_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
