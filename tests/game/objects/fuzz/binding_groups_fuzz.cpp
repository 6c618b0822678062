// The fuzz target over binding-group lists; the input's layout is in binding_groups_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/objects/fuzz/binding_groups_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::BindingGroupsInputRun(data, size);
  return 0;
}
