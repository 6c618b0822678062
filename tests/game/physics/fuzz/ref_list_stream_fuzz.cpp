// The fuzz target over the reference-list and instance-data readers; the input's layout is in
// ref_list_stream_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/physics/fuzz/ref_list_stream_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::RefListStreamInputRun(data, size);
  return 0;
}
