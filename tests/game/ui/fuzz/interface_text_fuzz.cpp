// The fuzz target over the interface fonts' page-id lists, glyph tables and character maps and the
// interface streams' reads; the input is in interface_text_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/ui/fuzz/interface_text_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::InterfaceTextInputRun(data, size);
  return 0;
}
