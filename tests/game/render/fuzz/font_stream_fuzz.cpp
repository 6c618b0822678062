// Any bytes as a stored font or parts object (the input's form: font_stream_input.h). Reading and
// releasing must stay inside the block and the heap's blocks, and end.
#include <cstddef>
#include <cstdint>

#include "tests/game/render/fuzz/font_stream_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::FontStreamReadInput(data, size);
  return 0;
}
