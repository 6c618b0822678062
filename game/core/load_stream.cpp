/*
 * Turns the directory's cursors into two bounded ranges, one of bytes and one of ids, on which the
 * readers then work. Field reads, copies and skips go through Take, which passes over the whole
 * request or hands over to Fail; Id advances its own range. A failure lasts, since nothing sets
 * ok_ back to true, so a loader can read a whole record and test ok() once. The directory sees the
 * progress only at Commit.
 */
#include "game/core/load_stream.h"

#include <algorithm>
#include <bit>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/object_directory.h"
#include "orvix/console/memory_routines.h"

namespace tarn::core {

namespace {
constexpr uint32_t kNoId = 0xFFFFFFFF;
}

LoadStream LoadStream::Open(uint32_t dir) {
  const IdRegistry& d = GuestRef<IdRegistry>(dir);
  LoadStream s;
  s.dir_ = dir;
  const uint32_t data = d.payload_start;
  const uint32_t cursor = d.block_cursor;
  const uint32_t remainder = d.block_remainder;
  // Testing cursor < data first keeps the unsigned subtraction from wrapping to a huge distance.
  if (cursor < data || cursor - data > remainder) {
    // A cursor outside the block reads nothing and is written back as it stood.
    s.byte_cursor_ = s.byte_end_ = cursor;
    s.ok_ = false;
  } else {
    s.byte_cursor_ = cursor;
    // The end is data + remainder: with data 0x1000, remainder 0x100 and cursor 0x1010 it is
    // 0x1010 + 0xF0 = 0x1100.
    s.byte_end_ = cursor + (remainder - (cursor - data));
  }
  s.block_end_ = s.byte_end_;
  // The ids lie between the block's header word and its data.
  const uint32_t ids = d.word_table;
  if (ids > data) {
    s.id_cursor_ = s.id_end_ = ids;
    s.ok_ = false;
  } else {
    s.id_cursor_ = ids;
    s.id_end_ = data;
  }
  return s;
}

LoadStream LoadStream::Open() { return Open(*g_object_directory); }

void LoadStream::Fail(uint64_t wanted, const char* what) {
  ok_ = false;
  const uint32_t remaining = bytes_left();
  // A stream already at its end was reported when it got there.
  if (remaining == 0) return;
  if (wanted != 0) {
    ORVIX_LOG_ERROR(CoreLog(), "Load stream: {} ({} bytes) at {:#x} does not fit the {} bytes left of the block",
                    what, wanted, byte_cursor_, remaining);
  } else {
    ORVIX_LOG_ERROR(CoreLog(), "Load stream: {} at {:#x}; the {} bytes left of the block are not read", what,
                    byte_cursor_, remaining);
  }
  // Emptying the range is what keeps later failures silent: the next Fail finds nothing remaining
  // and returns before it logs.
  byte_cursor_ = byte_end_;
}

bool LoadStream::Take(uint32_t n, uint32_t* at, const char* what) {
  if (!ok_) return false;
  if (n > bytes_left()) {
    Fail(n, what);
    return false;
  }
  *at = byte_cursor_;
  byte_cursor_ += n;
  return true;
}

uint8_t LoadStream::U8() {
  uint32_t at = 0;
  return Take(1, &at, "a field") ? GuestRef<uint8_t>(at) : 0;
}

uint16_t LoadStream::U16() {
  uint32_t at = 0;
  if (!Take(2, &at, "a field")) return 0;
  // Low byte first: the bytes 34 12 give 0x1234, and at needs no alignment.
  return uint16_t(GuestRef<uint8_t>(at) | GuestRef<uint8_t>(at + 1) << 8);
}

uint32_t LoadStream::U32() {
  uint32_t at = 0;
  return Take(4, &at, "a field") ? GuestLe32(at) : 0;
}

float LoadStream::F32() { return std::bit_cast<float>(U32()); }

uint64_t LoadStream::BigEndian(uint32_t n) {
  uint32_t at = 0;
  // The field is taken whole: with 3 of 8 bytes left the result is 0, not a number made of those
  // 3.
  if (!Take(n, &at, "a field")) return 0;
  uint64_t value = 0;
  for (uint32_t i = 0; i < n; ++i) value = value << 8 | GuestRef<uint8_t>(at + i);
  return value;
}

uint16_t LoadStream::U16Be() { return uint16_t(BigEndian(2)); }

uint32_t LoadStream::U32Be() { return uint32_t(BigEndian(4)); }

uint64_t LoadStream::U64Be() { return BigEndian(8); }

float LoadStream::F32Be() { return std::bit_cast<float>(U32Be()); }

double LoadStream::F64Be() { return std::bit_cast<double>(U64Be()); }

uint32_t LoadStream::Id() {
  if (!ok_ || ids_left() == 0) {
    // Nothing is logged and the byte cursor stays put, yet Take refuses from now on because it
    // tests ok_.
    ok_ = false;
    return kNoId;
  }
  const uint32_t id = GuestLe32(id_cursor_);
  id_cursor_ += 4;
  return id;
}

void LoadStream::CopyBytes(uint32_t dst, uint32_t n) {
  uint32_t at = 0;
  if (Take(n, &at, "a copy") && n != 0) orvix::console::GuestMemcpy(dst, at, n);
}

void LoadStream::Skip(uint32_t n) {
  uint32_t at = 0;
  Take(n, &at, "a skip");
}

bool LoadStream::ContinueOver(uint32_t buffer, uint32_t size) {
  // buffer + size must fit in 32 bits, or the end would lie below the cursor and bytes_left()
  // would wrap.
  if (size > UINT32_MAX - buffer) {
    ORVIX_LOG_ERROR(CoreLog(), "Load stream: {} bytes at {:#x} run past the address space", size, buffer);
    ok_ = false;
    byte_cursor_ = byte_end_;
    return false;
  }
  byte_cursor_ = buffer;
  byte_end_ = buffer + size;
  continued_ = true;
  return true;
}

void LoadStream::End(const char* what) { Fail(0, what); }

bool LoadStream::Holds(uint64_t count, uint32_t element_size, const char* what) {
  const uint64_t wanted = count * element_size;
  if (wanted <= bytes_left()) return true;
  Fail(wanted, what);
  return false;
}

void LoadStream::Commit() const {
  IdRegistry& d = GuestRef<IdRegistry>(dir_);
  d.block_cursor = continued_ ? block_end_ : byte_cursor_;
  d.word_table = id_cursor_;
}

}  // namespace tarn::core
