// The fuzz target over the contact report's stream walk; the input's layout is in
// contact_stream_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/physics/fuzz/contact_stream_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::ContactStreamInputRun(data, size);
  return 0;
}
