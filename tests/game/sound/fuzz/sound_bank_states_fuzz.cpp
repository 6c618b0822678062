// The fuzz target over the bank loader's states input (sound_bank_load_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/game/sound/fuzz/sound_bank_load_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = tarn::test::SoundBankStatesInputRun(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "sound_bank_states_fuzz: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
