// The material graph reader over any bytes (material_graph_input.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/game/render/fuzz/material_graph_input.h"
#include "tests/support/definition_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tarn::test::DefinitionEnvironment environment;
  if (!tarn::test::MaterialGraphInputRun(data, size)) std::abort();
  return 0;
}
