/*
 * Measures zero-terminated big-endian wide texts in guest memory and copies them. Both copying
 * functions take their length from WideTextLength, so its bound and range tests cover their reads
 * of the source.
 */
#include "game/natives/user_service_texts.h"

#include "game/core/guest_ref.h"
#include "game/natives/guest_range.h"
#include "game/natives/text_natives.h"
#include "game/script/string_cell_pool.h"

namespace tarn::natives {

using orvix::be;

bridge::PlacedGuestGlobal<be<uint16_t>> g_second_empty_text{"natives.second_empty_text"};

uint32_t SecondEmptyWideText() { return g_second_empty_text.address(); }

std::optional<uint32_t> WideTextLength(uint32_t address) {
  for (uint32_t i = 0; i <= kWideTextBound; ++i) {
    // The sum is 64 bits wide so that it cannot wrap to address 0. From 0xFFFFFFFE the first unit
    // still fits, and the second is refused.
    const uint64_t at = uint64_t(address) + 2 * i;
    if (at + 2 > (uint64_t{1} << 32) || !GuestReadable(uint32_t(at), 2)) return std::nullopt;
    if (core::GuestRef<be<uint16_t>>(uint32_t(at)) == 0) return i;
  }
  return std::nullopt;
}

uint32_t WideTextToCells(uint32_t address) {
  const std::optional<uint32_t> n = WideTextLength(address);
  if (!n) return 0;
  const uint32_t cells = script::StringTempAllocWide(int32_t(*n));
  if (cells == 0) return 0;
  // The bound is inclusive, so the terminator is copied too.
  for (uint32_t i = 0; i <= *n; ++i) {
    core::GuestRef<be<uint16_t>>(cells + 2 * i) = uint16_t(core::GuestRef<be<uint16_t>>(address + 2 * i));
  }
  return cells;
}

void WideTextCopyBounded(uint32_t destination, uint32_t source, uint32_t units) {
  // Zero units must leave here, since units - 1 would wrap below.
  if (units == 0 || !GuestWritable(destination, units * 2)) return;
  const uint32_t n = WideTextLength(source).value_or(0);
  // With 4 units and a text of 6, three are kept and the terminator goes to index 3.
  const uint32_t kept = n < units - 1 ? n : units - 1;
  for (uint32_t i = 0; i < kept; ++i) {
    core::GuestRef<be<uint16_t>>(destination + 2 * i) = uint16_t(core::GuestRef<be<uint16_t>>(source + 2 * i));
  }
  core::GuestRef<be<uint16_t>>(destination + 2 * kept) = 0;
}

}  // namespace tarn::natives
