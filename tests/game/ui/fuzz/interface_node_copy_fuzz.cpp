// The fuzz target over the interface resource handlers' copy; the input is in
// interface_node_copy_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/game/ui/fuzz/interface_node_copy_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::InterfaceNodeCopyInputRun(data, size);
  return 0;
}
