// The fuzz target over list box operations through its host control; the input is in
// list_box_input.h.
#include <cstddef>
#include <cstdint>

#include "orvix/registration/guest_function.h"
#include "tests/game/ui/fuzz/list_box_input.h"
#include "tests/support/data_archive_environment.h"

namespace tarn::test {
TARN_GUEST_FUNCTION(ListBoxFuzzRowBounds);
uint32_t ListBoxFuzzRowBoundsAddress() { return TARN_GUEST_ADDRESS(ListBoxFuzzRowBounds); }
}  // namespace tarn::test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::DataArchiveEnvironment env;
  tarn::test::ListBoxFuzzRun(data, size, tarn::test::ListBoxFuzzRowBoundsAddress());
  return 0;
}
