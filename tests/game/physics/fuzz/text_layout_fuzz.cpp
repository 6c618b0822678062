// The fuzz target over the wrapped text layout; the input's layout is in text_layout_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/physics/fuzz/text_layout_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::TextLayoutInputRun(data, size);
  return 0;
}
