// The fuzz target over the character side's record loaders; the input's layout is in
// character_records_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/characters/fuzz/character_records_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::CharacterRecordsInputRun(data, size);
  return 0;
}
