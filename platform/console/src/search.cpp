#include "orvix/console/search.h"

#include "console_log.h"
#include "guest_range.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/thread_state.h"

namespace orvix::console {

uint32_t GuestBsearch(uint32_t key, uint32_t base, uint32_t count, uint32_t width, uint32_t compare) {
  runtime::ThreadState* thread = runtime::ThreadState::Get();
  if (!thread) {
    ORVIX_LOG_WARN(LogCategory(), "GuestBsearch: no guest context to call {:#010x} on", compare);
    return 0;
  }
  if (!GuestRangeInMemory("GuestBsearch", base, uint64_t(count) * width)) return 0;
  PPCContext& ctx = *thread->context();
  uint8_t* const guest_base = thread->memory().TranslateVirtual(0);
  uint32_t low = 0, high = count;  // the match, if any, lies in [low, high)
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    const uint32_t element = base + middle * width;
    ctx.r3.u64 = key;
    ctx.r4.u64 = element;
    ctx.lr = 0;
    ctx.ctr = compare;
    ppc::CallIndirect(ctx, guest_base, compare);
    const int32_t order = int32_t(ctx.r3.u32);
    if (order == 0) return element;
    if (order < 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return 0;
}

}  // namespace orvix::console
