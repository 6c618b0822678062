// Routines of the bridge test that live in a second file, in another namespace: one whose guest
// address the test takes from there, and a definition of a `sub_` alias that takes the place of
// the registered body everywhere.
#include <cstdint>

#include "bridge/guest_function.h"

namespace bridge_test::elsewhere {

uint32_t Triple(uint32_t x) { return 3 * x; }
TARN_GUEST_FUNCTION(Triple);

}  // namespace bridge_test::elsewhere

// Replaces the routine registered as TARN_GUEST_FUNCTION(Replaced, 820C1030) in bridge_test.cpp.
extern "C" void sub_820C1030(PPCContext& ctx, uint8_t*) { ctx.r3.u64 = 0xA11A5; }
