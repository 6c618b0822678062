/*
 * Searches and sorts guest arrays in host code while a guest routine decides the order.
 * GuestCompare calls that routine on the calling thread's own context; GuestBsearch halves its
 * range by the answers, and GuestQsort gives HeapSortIndexed a comparison and a swap built on
 * GuestSortElements. Both need a guest thread and a checked array range before the first
 * comparison.
 */
#include "orvix/console/search.h"

#include <algorithm>
#include <cstring>

#include "console_log.h"
#include "orvix/console/guest_range.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/thread_state.h"

namespace orvix::console {

namespace {

// compare(a, b) on the thread's context.
int32_t GuestCompare(PPCContext& ctx, uint8_t* guest_base, uint32_t compare, uint32_t a, uint32_t b) {
  // The arguments go in r3 and r4 and the result comes back in r3, as PowerPC calls have it. These
  // registers, lr and ctr are left changed on the thread's context.
  ctx.r3.u64 = a;
  ctx.r4.u64 = b;
  ctx.lr = 0;
  ctx.ctr = compare;
  ppc::CallIndirect(ctx, guest_base, compare);
  // The guest's int is the low half of the register: 0xFFFFFFFF there reads as -1.
  return int32_t(ctx.r3.u32);
}

// GuestQsort's elements: addresses of one guest array, ordered by the guest routine.
class GuestSortElements {
 public:
  GuestSortElements(PPCContext& ctx, uint8_t* guest_base, uint32_t base, uint32_t width, uint32_t compare)
      : ctx_(ctx), guest_base_(guest_base), base_(base), width_(width), compare_(compare) {}

  bool Less(uint32_t a, uint32_t b) { return GuestCompare(ctx_, guest_base_, compare_, Address(a), Address(b)) < 0; }

  // Exchanges two elements piece by piece through a stack buffer, so that a large width needs no
  // allocation: 600 bytes go as 256, 256 and 88. The indexes must differ, since memcpy does not
  // allow overlap.
  void Swap(uint32_t a, uint32_t b) {
    uint8_t* const pa = memory::Translate(guest_base_, Address(a));
    uint8_t* const pb = memory::Translate(guest_base_, Address(b));
    uint8_t chunk[256];
    for (uint32_t done = 0; done < width_;) {
      const uint32_t n = std::min<uint32_t>(width_ - done, sizeof(chunk));
      std::memcpy(chunk, pa + done, n);
      std::memcpy(pa + done, pb + done, n);
      std::memcpy(pb + done, chunk, n);
      done += n;
    }
  }

 private:
  // For an index below the count the 32-bit sum cannot wrap, because GuestQsort has checked the
  // whole array.
  uint32_t Address(uint32_t index) const { return base_ + index * width_; }

  PPCContext& ctx_;
  uint8_t* const guest_base_;
  const uint32_t base_;
  const uint32_t width_;
  const uint32_t compare_;
};

}  // namespace

uint32_t GuestBsearch(uint32_t key, uint32_t base, uint32_t count, uint32_t width, uint32_t compare) {
  runtime::ThreadState* thread = runtime::ThreadState::Get();
  if (!thread) {
    ORVIX_LOG_WARN(LogCategory(), "GuestBsearch: no guest context to call {:#010x} on", compare);
    return 0;
  }
  // The product is taken in 64 bits: 0x10000 elements of 0x10000 bytes would come out as 0 in 32.
  if (!GuestRangeInMemory("GuestBsearch", base, uint64_t(count) * width)) return 0;
  PPCContext& ctx = *thread->context();
  uint8_t* const guest_base = thread->memory().TranslateVirtual(0);
  uint32_t low = 0, high = count;  // the match, if any, lies in [low, high)
  while (low < high) {
    // Half the distance is added to low, so the sum cannot overflow: 4 and 9 give 6.
    const uint32_t middle = low + (high - low) / 2;
    const uint32_t element = base + middle * width;
    const int32_t order = GuestCompare(ctx, guest_base, compare, key, element);
    // Among several equal elements this is the first one the halving meets, not necessarily the
    // lowest.
    if (order == 0) return element;
    // The key is the first argument of the comparison, so a negative answer puts it before the
    // element.
    if (order < 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return 0;
}

void GuestQsort(uint32_t base, uint32_t count, uint32_t width, uint32_t compare) {
  // Fewer than two elements, or elements without bytes, need no order, so neither a thread nor a
  // valid address is asked for.
  if (count < 2 || width == 0) return;
  runtime::ThreadState* thread = runtime::ThreadState::Get();
  if (!thread) {
    ORVIX_LOG_WARN(LogCategory(), "GuestQsort: no guest context to call {:#010x} on", compare);
    return;
  }
  // The swaps reach each element through one host pointer.
  if (!GuestRangeOk(thread->memory(), base, uint64_t(count) * width, memory::kProtectReadWrite)) {
    ORVIX_LOG_ERROR(LogCategory(), "GuestQsort: {} elements of {} bytes from {:#010x} are not one run of writable "
                    "guest memory; refused", count, width, base);
    return;
  }
  GuestSortElements elements(*thread->context(), thread->memory().TranslateVirtual(0), base, width, compare);
  // The sort sees indexes only, and a heap sort may change the order of equal elements.
  HeapSortIndexed(
      count, [&](uint32_t a, uint32_t b) { return elements.Less(a, b); },
      [&](uint32_t a, uint32_t b) { elements.Swap(a, b); });
}

}  // namespace orvix::console
