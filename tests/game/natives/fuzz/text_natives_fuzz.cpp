// The fuzz target of the script text natives; the input's layout is in text_natives_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/natives/fuzz/text_natives_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::TextNativesInputRun(data, size);
  return 0;
}
