#include <limits>

#include "bridge/guest_thread.h"
#include "game/core/guest_ref.h"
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

bool IsIntegerType(ScriptValueType type) { return type >= ScriptValueType::kInt8 && type <= ScriptValueType::kUInt32; }

int32_t LoadInteger(ScriptValueType type, uint32_t address) {
  using core::GuestRef;
  switch (type) {
    case ScriptValueType::kInt8:
      return int8_t(GuestRef<uint8_t>(address));
    case ScriptValueType::kUInt8:
      return GuestRef<uint8_t>(address);
    case ScriptValueType::kInt16:
      return int16_t(uint16_t(GuestRef<orvix::be<uint16_t>>(address)));
    case ScriptValueType::kUInt16:
      return uint16_t(GuestRef<orvix::be<uint16_t>>(address));
    default:
      return int32_t(uint32_t(GuestRef<orvix::be<uint32_t>>(address)));
  }
}

void StoreInteger(ScriptValueType type, uint32_t address, int32_t value) {
  using core::GuestRef;
  switch (type) {
    case ScriptValueType::kInt8:
    case ScriptValueType::kUInt8:
      GuestRef<uint8_t>(address) = uint8_t(value);
      return;
    case ScriptValueType::kInt16:
    case ScriptValueType::kUInt16:
      GuestRef<orvix::be<uint16_t>>(address) = uint16_t(value);
      return;
    default:
      GuestRef<orvix::be<uint32_t>>(address) = uint32_t(value);
      return;
  }
}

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
