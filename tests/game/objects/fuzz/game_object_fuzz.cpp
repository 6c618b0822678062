// The fuzz target over game-object creation; the input's layout is in game_object_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/objects/fuzz/game_object_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::GameObjectInputRun(data, size);
  return 0;
}
