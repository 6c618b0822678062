#include "game/core/load_stream.h"

#include <bit>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/object_directory.h"

namespace tarn::core {
namespace {

IdRegistry& Directory() { return GuestRef<IdRegistry>(*g_object_directory); }

// wanted is 0 when the caller ends the stream because of what it read.
void EndStream(IdRegistry& d, uint64_t wanted, const char* what) {
  const uint32_t remaining = LoadStreamRemaining();
  // A stream already at its end was reported when it got there.
  if (remaining == 0) return;
  if (wanted != 0) {
    ORVIX_LOG_ERROR(CoreLog(), "Load stream: {} ({} bytes) at {:#x} does not fit the {} bytes left of the block",
                    what, wanted, uint32_t(d.block_cursor), remaining);
  } else {
    ORVIX_LOG_ERROR(CoreLog(), "Load stream: {} at {:#x}; the {} bytes left of the block are not read", what,
                    uint32_t(d.block_cursor), remaining);
  }
  d.block_cursor = d.block_cursor + remaining;
}

// The little-endian field of width bytes at the cursor, or 0 when it does not fit.
uint32_t ReadField(uint32_t width) {
  IdRegistry& d = Directory();
  if (LoadStreamRemaining() < width) {
    EndStream(d, width, "a field");
    return 0;
  }
  const uint32_t at = d.block_cursor;
  uint32_t value = 0;
  for (uint32_t i = 0; i < width; ++i) value |= uint32_t(GuestRef<uint8_t>(at + i)) << (8 * i);
  d.block_cursor = at + width;
  return value;
}

}  // namespace

uint32_t LoadStreamRemaining() {
  const IdRegistry& d = Directory();
  const uint32_t cursor = d.block_cursor;
  const uint32_t start = d.payload_start;
  const uint32_t remainder = d.block_remainder;
  if (cursor < start || cursor - start > remainder) return 0;
  return remainder - (cursor - start);
}

uint8_t LoadStreamU8() { return uint8_t(ReadField(1)); }
uint16_t LoadStreamU16() { return uint16_t(ReadField(2)); }
uint32_t LoadStreamU32() { return ReadField(4); }
float LoadStreamF32() { return std::bit_cast<float>(ReadField(4)); }

void LoadStreamSkip(uint32_t bytes) {
  IdRegistry& d = Directory();
  if (LoadStreamRemaining() < bytes) {
    EndStream(d, bytes, "a skip");
    return;
  }
  d.block_cursor = d.block_cursor + bytes;
}

void LoadStreamEnd(const char* what) { EndStream(Directory(), 0, what); }

bool LoadStreamHolds(uint64_t count, uint32_t element_size, const char* what) {
  const uint64_t wanted = count * element_size;
  if (wanted <= LoadStreamRemaining()) return true;
  EndStream(Directory(), wanted, what);
  return false;
}

}  // namespace tarn::core
