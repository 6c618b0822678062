// The fuzz target over a control's handler stack; the input is in handler_stack_input.h.
#include <cstddef>
#include <cstdint>

#include "orvix/registration/guest_function.h"
#include "tests/game/ui/fuzz/handler_stack_input.h"
#include "tests/support/data_archive_environment.h"

namespace tarn::test {
TARN_GUEST_FUNCTION(HandlerFuzzDelete);
TARN_GUEST_FUNCTION(HandlerFuzzNotify);
uint32_t HandlerFuzzDeleteAddress() { return TARN_GUEST_ADDRESS(HandlerFuzzDelete); }
uint32_t HandlerFuzzNotifyAddress() { return TARN_GUEST_ADDRESS(HandlerFuzzNotify); }
}  // namespace tarn::test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::test::DataArchiveEnvironment env;
  tarn::test::HandlerStackFuzzRun(data, size, tarn::test::HandlerFuzzDeleteAddress(), tarn::test::HandlerFuzzNotifyAddress());
  return 0;
}
