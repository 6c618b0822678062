/*
 * Implements a text stream in guest memory whose operations are reached through a table of guest
 * function addresses. InstallTextStreamClass fills the table and NewTextStream stores its address
 * in the stream, so the table must be filled before guest code calls through one. Reads advance
 * position while prints append at length in the same buffer.
 */
#include "tests/support/guest_text_stream.h"

#include <algorithm>
#include <cstring>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/types/definition_text.h"
#include "orvix/console/formatted_text.h"

namespace tarn::test {
namespace {

struct TextStreamClass {
  orvix::be<uint32_t> slots[10];
};
bridge::PlacedGuestGlobal<TextStreamClass> g_text_stream_class{"test.text_stream_class"};

constexpr uint32_t kEndOfFile = 0xFFFFFFFFu;

}  // namespace

uint32_t TextStreamReadChar(uint32_t stream) {
  TextStream& s = core::GuestRef<TextStream>(stream);
  // With length 3, the third read returns the last byte and leaves at_end 0; only the fourth sets
  // it.
  if (s.position >= s.length) {
    s.at_end = 1;
    return kEndOfFile;
  }
  // Read as an unsigned byte, so a 0xFF in the text gives 255 and can't be mistaken for
  // kEndOfFile.
  const uint32_t c = core::GuestRef<uint8_t>(s.buffer + s.position);
  s.position = s.position + 1;
  return c;
}
TARN_GUEST_FUNCTION(TextStreamReadChar);

// Formatted print at the end of the text, bounded by the buffer.
int32_t TextStreamPrint(uint32_t stream, uint32_t format, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                        uint64_t a4, uint64_t a5) {
  TextStream& s = core::GuestRef<TextStream>(stream);
  const uint64_t args[] = {a0, a1, a2, a3, a4, a5};
  const int32_t n = orvix::console::GuestVsprintf(s.buffer + s.length, s.capacity - s.length, format, args);
  // Keeps length below capacity however large n is: with capacity 16, length 10 and n 9 it becomes
  // min(19, 15) = 15. A zero or negative n leaves it unchanged.
  if (n > 0) s.length = std::min<uint32_t>(s.length + uint32_t(n), s.capacity - 1);
  return n;
}
TARN_GUEST_FUNCTION_POSITIONAL(TextStreamPrint);

int32_t TextStreamSeek(uint32_t stream, uint32_t position, uint32_t) {
  TextStream& s = core::GuestRef<TextStream>(stream);
  // A position past length is accepted; the next read reports the end.
  s.position = position;
  s.at_end = 0;
  return 0;
}
TARN_GUEST_FUNCTION(TextStreamSeek);

uint32_t TextStreamEnd(uint32_t stream) { return core::GuestRef<TextStream>(stream).at_end; }
TARN_GUEST_FUNCTION(TextStreamEnd);

void InstallTextStreamClass() {
  TextStreamClass& streams = *g_text_stream_class;
  streams.slots[types::kStreamReadChar] = TARN_GUEST_ADDRESS(TextStreamReadChar);
  streams.slots[types::kStreamPrint] = TARN_GUEST_ADDRESS(TextStreamPrint);
  streams.slots[types::kStreamSeek] = TARN_GUEST_ADDRESS(TextStreamSeek);
  streams.slots[types::kStreamEnd] = TARN_GUEST_ADDRESS(TextStreamEnd);
}

uint32_t NewTextStream(std::string_view text, uint32_t capacity) {
  // At least one byte beyond the text: "abc" with capacity 0 gets 4. A capacity of 0 would make
  // the print's capacity - 1 wrap.
  capacity = std::max<uint32_t>(capacity, uint32_t(text.size()) + 1);
  const uint32_t buffer = core::NewLocked(capacity);
  const uint32_t stream = buffer ? core::NewLocked(sizeof(TextStream)) : 0;
  if (stream == 0) {
    // Only the second allocation failed, so the first block is given back.
    if (buffer) core::HeapFreeLocked(buffer);
    return 0;
  }
  std::memcpy(&core::GuestRef<uint8_t>(buffer), text.data(), text.size());
  TextStream& s = core::GuestRef<TextStream>(stream);
  s.class_table = g_text_stream_class.address();
  s.buffer = buffer;
  s.capacity = capacity;
  s.length = uint32_t(text.size());
  s.position = 0;
  s.at_end = 0;
  return stream;
}

void DeleteTextStream(uint32_t stream) {
  // The buffer goes first because its address is kept in the stream's own block.
  core::HeapFreeLocked(core::GuestRef<TextStream>(stream).buffer);
  core::HeapFreeLocked(stream);
}

std::string TextStreamText(uint32_t stream) {
  const TextStream& s = core::GuestRef<TextStream>(stream);
  return std::string(reinterpret_cast<const char*>(&core::GuestRef<uint8_t>(s.buffer)), s.length);
}

}  // namespace tarn::test
