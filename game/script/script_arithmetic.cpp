#include <limits>

#include "bridge/guest_thread.h"
#include "game/script/script_arithmetic.h"
#include "ppc_trap.h"

namespace tarn::script {
namespace {

// The check that compiled game code makes before a division: the trap handler logs it and the
// division goes on with the quotient 0.
void ReportDivisionFault() {
  const bridge::GuestThread thread = bridge::CurrentGuestThread();
  if (thread.ctx) ppc_trap(*thread.ctx, thread.base, orvix::ppc::kTrapDivisionGuard);
}

}  // namespace

int32_t ScriptQuotient(int32_t a, int32_t b) {
  if (b == 0 || (a == std::numeric_limits<int32_t>::min() && b == -1)) {
    ReportDivisionFault();
    return 0;
  }
  return a / b;
}

uint32_t ScriptPower(uint32_t a, int32_t b) {
  if (b < 1) return a;
  uint32_t result = 1;
  uint32_t square = a;
  for (uint32_t e = uint32_t(b); e != 0; e >>= 1) {
    if (e & 1) result *= square;
    square *= square;
  }
  return result;
}

}  // namespace tarn::script
