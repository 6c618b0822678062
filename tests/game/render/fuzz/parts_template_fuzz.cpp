// Any bytes as a stored parts template (the input's form: parts_template_input.h), read part by part
// and then the life of an instance made from it.
#include <cstddef>
#include <cstdint>

#include "tests/game/render/fuzz/parts_template_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::PartsTemplateInputRun(data, size);
  return 0;
}
