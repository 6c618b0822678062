// The fuzz target over keyframe tracks and track-set entries; the input's layout is in
// track_set_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/objects/fuzz/track_set_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::TrackSetInputRun(data, size);
  return 0;
}
