// The fuzz target over the sound descriptor's reader; the input's layout is in
// sound_descriptor_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/objects/fuzz/sound_descriptor_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::SoundDescriptorInputRun(data, size);
  return 0;
}
