// The fuzz target over stored effect-template definitions; the input's layout is in
// effect_template_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/render/fuzz/effect_template_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tarn::test::EffectTemplateInputRun(data, size)) __builtin_trap();
  return 0;
}
