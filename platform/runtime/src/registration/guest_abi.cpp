#include "orvix/registration/guest_abi.h"

#include <cstdlib>

#include "orvix/log.h"
#include "orvix/memory/memory.h"

namespace tarn::bridge {

const uint8_t* StackArgumentsOf(const PPCContext& ctx, uint8_t* base, uint32_t count) {
  // r1 is the caller's: a stack pointer that does not lead to readable stack means the guest
  // thread's stack is broken, and no argument read from it would mean anything.
  const uint64_t address = uint64_t(uint32_t(ctx.r1.u64)) + kStackArgumentOffset;
  const uint64_t size = uint64_t(count) * kParameterSlotSize;
  const orvix::memory::Memory* memory = orvix::memory::Memory::active();
  if (memory == nullptr || size > 0x100000000ull || address > 0x100000000ull - size ||
      !memory->IsAccessible(uint32_t(address), uint32_t(size), orvix::memory::kProtectRead)) {
    ORVIX_LOG_CRITICAL(orvix::log::cpu(), "guest stack arguments: {} doublewords at {:#x} (r1 {:#010x}) are not readable",
                       count, address, uint32_t(ctx.r1.u64));
    orvix::FlushLogging();
    std::abort();
  }
  return orvix::memory::Translate(base, uint32_t(address));
}

}  // namespace tarn::bridge
