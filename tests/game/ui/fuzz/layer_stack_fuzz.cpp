// The fuzz target over a layer stack of screens; the input is in layer_stack_input.h.
#include <cstddef>
#include <cstdint>

#include "orvix/registration/guest_function.h"
#include "tests/game/ui/fuzz/layer_stack_input.h"
#include "tests/support/data_archive_environment.h"

namespace tarn::test {
TARN_GUEST_FUNCTION(LayerFuzzDelete);
TARN_GUEST_FUNCTION(LayerFuzzNotify);
uint32_t LayerFuzzDeleteAddress() { return TARN_GUEST_ADDRESS(LayerFuzzDelete); }
uint32_t LayerFuzzNotifyAddress() { return TARN_GUEST_ADDRESS(LayerFuzzNotify); }
}  // namespace tarn::test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::DataArchiveEnvironment env;
  tarn::test::LayerStackFuzzRun(data, size, tarn::test::LayerFuzzDeleteAddress(), tarn::test::LayerFuzzNotifyAddress());
  return 0;
}
