#include "game/core/load_stream.h"

#include <algorithm>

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
  // The ids lie between the block's header word and its data; the data runs block_remainder bytes.
  const uint32_t data = d.payload_start;
  s.byte_end_ = data + d.block_remainder;
  s.byte_cursor_ = std::clamp<uint32_t>(d.block_cursor, data, s.byte_end_);
  s.id_end_ = data;
  s.id_cursor_ = std::min<uint32_t>(d.word_table, data);
  s.ok_ = d.block_cursor >= data && d.block_cursor <= s.byte_end_ && d.word_table <= data;
  return s;
}

bool LoadStream::Take(uint32_t n, uint32_t* at) {
  if (!ok_ || n > bytes_left()) {
    ok_ = false;
    return false;
  }
  *at = byte_cursor_;
  byte_cursor_ += n;
  return true;
}

uint8_t LoadStream::U8() {
  uint32_t at = 0;
  return Take(1, &at) ? GuestRef<uint8_t>(at) : 0;
}

uint16_t LoadStream::Le16() {
  uint32_t at = 0;
  if (!Take(2, &at)) return 0;
  return uint16_t(GuestRef<uint8_t>(at) | GuestRef<uint8_t>(at + 1) << 8);
}

uint32_t LoadStream::Le32() {
  uint32_t at = 0;
  return Take(4, &at) ? GuestLe32(at) : 0;
}

uint32_t LoadStream::Id() {
  if (!ok_ || ids_left() == 0) {
    ok_ = false;
    return kNoId;
  }
  const uint32_t id = GuestLe32(id_cursor_);
  id_cursor_ += 4;
  return id;
}

void LoadStream::CopyBytes(uint32_t dst, uint32_t n) {
  uint32_t at = 0;
  if (Take(n, &at) && n != 0) orvix::console::GuestMemcpy(dst, at, n);
}

void LoadStream::Skip(uint32_t n) {
  uint32_t at = 0;
  Take(n, &at);
}

void LoadStream::Commit() const {
  IdRegistry& d = GuestRef<IdRegistry>(dir_);
  d.block_cursor = byte_cursor_;
  d.word_table = id_cursor_;
}

}  // namespace tarn::core
