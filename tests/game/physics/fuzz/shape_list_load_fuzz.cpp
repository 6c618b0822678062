// The fuzz target over the stored collision shape lists; the input's layout is in
// shape_list_load_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/physics/fuzz/shape_list_load_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::ShapeListLoadInputRun(data, size);
  return 0;
}
