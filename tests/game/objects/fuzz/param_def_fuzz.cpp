// The fuzz target over parameter definitions and the object parameter lists' definition ids; the
// input's layout is in param_def_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/objects/fuzz/param_def_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::ParamDefInputRun(data, size);
  return 0;
}
