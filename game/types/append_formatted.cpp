/*
 * Appends formatted pieces to guest texts of a fixed size. The end of the destination is found by
 * scanning for its NUL, the piece is formatted into a host buffer, and as much of it as fits is
 * copied behind the old end. The checks on destination, format and values come before the first
 * write, so a refused call leaves the text as it was. Overflow messages go through a set of
 * destination addresses, guarded by a mutex and emptied by AppendOverflowLogReset.
 */
#include "game/types/append_formatted.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/types/definition_object.h"
#include "orvix/console/formatted_text.h"
#include "orvix/memory/memory.h"

namespace tarn::types {

bridge::PlacedGuestGlobal<uint8_t> g_append_formatted_off{"types.append_formatted_off"};

namespace {

// Destinations whose overflow was logged already in this description; it has a few dozen.
std::mutex g_logged_mutex;
std::unordered_set<uint32_t> g_logged;

bool FirstOverflowOf(uint32_t destination) {
  const std::lock_guard lock(g_logged_mutex);
  // Bounds the set; after this clearing a destination already logged can be logged once more.
  if (g_logged.size() >= 4096) g_logged.clear();
  return g_logged.insert(destination).second;
}

}  // namespace

void AppendOverflowLogReset() {
  const std::lock_guard lock(g_logged_mutex);
  g_logged.clear();
}

void AppendFormattedWords(uint32_t destination, uint32_t format, std::span<const uint64_t> values) {
  if (*g_append_formatted_off != 0) return;
  orvix::memory::Memory& memory = *orvix::memory::Memory::active();
  // The sum is taken in 64 bits: 0xFFFF0000 + 0x20000 gives 0x100010000 and is refused, where 32
  // bits would wrap to 0x10000.
  if (uint64_t(destination) + kAppendTextLimit > (uint64_t(1) << 32) || !core::GuestWritable(destination, kAppendTextLimit)) {
    ORVIX_LOG_ERROR(TypesLog(), "Types: append destination {:#010x} is not a writable text of {} bytes", destination,
                    kAppendTextLimit);
    return;
  }
  char* text = reinterpret_cast<char*>(memory.TranslateVirtual(destination));
  const void* end = std::memchr(text, 0, kAppendTextLimit);
  if (end == nullptr) {
    if (FirstOverflowOf(destination)) {
      ORVIX_LOG_ERROR(TypesLog(), "Types: text {:#010x} has no end inside {} bytes; nothing is appended", destination,
                      kAppendTextLimit);
    }
    return;
  }
  const std::optional<std::string> format_text = orvix::console::ReadGuestText(format, kAppendTextLimit);
  if (!format_text) {
    ORVIX_LOG_ERROR(TypesLog(), "Types: format {:#010x} is not a readable text", format);
    return;
  }
  thread_local std::vector<char> piece(kAppendTextLimit);
  const int32_t length = orvix::console::FormatText(piece.data(), piece.size(), *format_text, values);
  if (length < 0) {
    ORVIX_LOG_ERROR(TypesLog(), "Types: format {:#010x} \"{}\" does not take its {} values", format, *format_text,
                    values.size());
    return;
  }
  const uint32_t at = uint32_t(static_cast<const char*>(end) - text);
  // One byte stays back for the NUL: a text of 0x1FFF0 characters leaves room for 15, so a piece
  // of 20 is cut to 15.
  const uint32_t room = kAppendTextLimit - 1 - at;
  uint32_t n = std::min<uint32_t>(uint32_t(length), kAppendTextLimit - 1);
  if (n > room) {
    if (FirstOverflowOf(destination)) {
      ORVIX_LOG_ERROR(TypesLog(), "Types: text {:#010x} is full at {} bytes; a piece of {} characters is cut to {}",
                      destination, kAppendTextLimit, length, room);
    }
    n = room;
  } else if (uint32_t(length) > n && FirstOverflowOf(destination)) {
    // Reached only with an empty destination: the piece alone exceeds the limit, and the clamped
    // length equals the room.
    ORVIX_LOG_ERROR(TypesLog(), "Types: a piece of {} characters for text {:#010x} is cut to {}", length, destination, n);
  }
  // The first character replaces the old NUL.
  std::memcpy(text + at, piece.data(), n);
  text[at + n] = 0;
}

}  // namespace tarn::types
