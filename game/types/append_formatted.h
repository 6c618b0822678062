// AppendFormatted: formats a piece with typed values and appends it to the end of a NUL-terminated
// guest text of 0x20000 bytes (a text section or a scratch text). A host routine: nothing calls it
// through a guest pointer, so long value lists need no guest stack.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <type_traits>

#include "bridge/guest_global.h"

namespace tarn::types {

// Every destination holds this many bytes, its NUL included.
inline constexpr uint32_t kAppendTextLimit = 0x20000;

extern bridge::PlacedGuestGlobal<uint8_t> g_append_formatted_off;  // AppendFormattedOff

// A %s value: the guest address of a NUL-terminated text.
struct GuestText {
  uint32_t address;
};

// Kinds of the values a format takes: 'i' an integer (%d, %u, %x, %c), 'd' a double (%g, %f, %e),
// 's' a text.
template <typename T>
constexpr char ValueKind() {
  if constexpr (std::is_same_v<T, GuestText>) {
    return 's';
  } else if constexpr (std::is_same_v<T, double>) {
    return 'd';
  } else {
    static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>, "values are u32, i32, double or GuestText");
    return 'i';
  }
}

template <typename T>
constexpr uint64_t ValueWord(T value) {
  if constexpr (std::is_same_v<T, GuestText>) {
    return value.address;
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<uint64_t>(value);
  } else if constexpr (std::is_signed_v<T>) {
    return uint64_t(int64_t(value));
  } else {
    return uint64_t(value);
  }
}

// Does nothing while AppendFormattedOff is set. A piece that does not fit is cut at the limit,
// logged once per destination; a destination without a NUL inside the limit is left alone, logged.
void AppendFormattedWords(uint32_t destination, uint32_t format, std::span<const uint64_t> values);
// A new description begins: its texts, which may lie where earlier ones did, log their first
// overflow again.
void AppendOverflowLogReset();

template <typename... Values>
void AppendFormatted(uint32_t destination, uint32_t format, Values... values) {
  const std::array<uint64_t, sizeof...(Values)> words{ValueWord(values)...};
  AppendFormattedWords(destination, format, words);
}

}  // namespace tarn::types
