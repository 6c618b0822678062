// The fuzz target over the shader set, material and cube texture set readers; the input's layout is in
// render_resource_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/render/fuzz/render_resource_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::RenderResourceInputRun(data, size);
  return 0;
}
