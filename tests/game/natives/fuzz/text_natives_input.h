// Any bytes as calls of the script text natives: byte 0 picks the native, bytes 1 to 4 and 5 to 8
// are its two integer arguments (big-endian: a width, count, start, index or value), the rest is
// the text, placed so that it ends where committed guest memory ends (a text without its own
// terminator runs out of guest memory). Every native ends, answers a text that is the fallback or
// a run of the pool, and the run holds a terminated text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/core/guest_ref.h"
#include "game/natives/text_natives.h"
#include "game/script/string_cell_pool.h"
#include "orvix/memory/memory.h"
#include "tests/support/data_archive_environment.h"

namespace tarn::test {

inline constexpr size_t kTextNativesHeader = 9;
inline constexpr size_t kTextNativesSizeLimit = kTextNativesHeader + 2 * natives::kTextPoolBytes + 64;
inline constexpr uint32_t kTextNativesPage = 0x60000000;
inline constexpr uint32_t kTextNativesPageSize = 0x10000;

// The pool is emptied by each call; the page at kTextNativesPage is committed.
inline void TextNativesCheck(const uint8_t* data, size_t size) {
  using namespace tarn::natives;
  if (size < kTextNativesHeader || size > kTextNativesSizeLimit) return;
  const uint32_t pool = *script::g_string_cell_pool;
  script::StringCellPoolClear(pool);
  const int32_t a = int32_t(uint32_t(data[1]) << 24 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 8 | data[4]);
  const int32_t b = int32_t(uint32_t(data[5]) << 24 | uint32_t(data[6]) << 16 | uint32_t(data[7]) << 8 | data[8]);
  const size_t length = size - kTextNativesHeader;
  // Two pages: the text ends at the second one's end, a long text reaching into the first.
  const uint32_t text = kTextNativesPage + 2 * kTextNativesPageSize - uint32_t(length);
  std::memcpy(&core::GuestRef<uint8_t>(text), data + kTextNativesHeader, length);
  if ((data[0] & 0x80) != 0 && length > 0) {
    // A temporary text of the pool, which the native releases.
    const uint32_t temp = script::StringTempAlloc(int32_t(std::min<size_t>(length, kNarrowTextBound)));
    if (temp != 0) {
      const size_t kept = std::min<size_t>(length, kNarrowTextBound);
      std::memcpy(&core::GuestRef<uint8_t>(temp), data + kTextNativesHeader, kept);
      core::GuestRef<uint8_t>(temp + uint32_t(kept)) = 0;
    }
  }
  const uint32_t arg = (data[0] & 0x80) != 0 ? script::StringCellAddress(pool, 0) : text;
  const float f = float(a) / 256.0f;
  uint32_t result = 0;
  bool wide = false;
  int32_t number = 0;
  switch (data[0] % 27) {
    case 0: result = NativeIntToText(a, b); break;
    case 1: result = NativeIntToTextAlt(a, b); break;
    case 2: result = NativeIntToWideText(a, b), wide = true; break;
    case 3: result = NativeIntToWideTextAlt(a, b), wide = true; break;
    case 4: result = NativeFloatToText(f, b >> 16, int16_t(b)); break;
    case 5: result = NativeFloatToWideText(f, b >> 16, int16_t(b)), wide = true; break;
    case 6: result = NativePadText(arg, a); break;
    case 7: result = NativePadWideText(arg, a), wide = true; break;
    case 8: number = NativeTextToInt(arg); break;
    case 9: number = NativeWideTextToInt(arg); break;
    case 10: (void)NativeTextToFloat(arg); break;
    case 11: (void)NativeWideTextToFloat(arg); break;
    case 12: number = NativeTextLength(arg); break;
    case 13: number = NativeWideTextLength(arg); break;
    case 14: result = NativeTextLeft(arg, a); break;
    case 15: result = NativeWideTextLeft(arg, a), wide = true; break;
    case 16: result = NativeTextRight(arg, a); break;
    case 17: result = NativeWideTextRight(arg, a), wide = true; break;
    case 18: result = NativeTextMid(arg, a, b); break;
    case 19: result = NativeWideTextMid(arg, a, b), wide = true; break;
    case 20: number = int32_t(NativeTextCharAt(arg, uint32_t(a))); break;
    case 21: number = int32_t(NativeWideTextCharAt(arg, uint32_t(a))); break;
    case 22: result = NativeWideTextToNarrow(arg); break;
    case 23: result = NativeTextToWide(arg), wide = true; break;
    case 24: result = NativeFormatWithInt(arg, a), wide = true; break;
    case 25: result = NativeFormatWithTextInt(arg, arg, a), wide = true; break;
    default: result = NativeFormatWithTwoInts(arg, a, b), wide = true; break;
  }
  (void)number;
  if (result == 0) return;
  if (result == NarrowFallbackText() || result == WideFallbackText()) return;
  const int32_t start = script::StringRunStart(pool, result);
  if (start < 0) std::abort();
  const uint32_t end = script::StringCellAddress(pool, script::StringRunEnd(pool, start));
  const uint32_t unit = wide ? 2 : 1;
  for (uint32_t at = result;; at += unit) {
    if (at + unit > end) std::abort();  // no terminator inside the run
    if (core::GuestRef<uint8_t>(at) == 0 && (!wide || core::GuestRef<uint8_t>(at + 1) == 0)) break;
  }
}

inline void TextNativesInputRun(const uint8_t* data, size_t size) {
  DataArchiveEnvironment env;
  if (!env.memory().Commit(kTextNativesPage, 2 * kTextNativesPageSize)) std::abort();
  *script::g_string_cell_pool = script::StringCellPoolCreate();
  if (*script::g_string_cell_pool == 0) std::abort();
  TextNativesCheck(data, size);
}

}  // namespace tarn::test
