/*
 * Reads single big-endian values or a run of bytes at the shared data cursor. Each call opens a
 * new load stream there, reads once and commits, so consecutive calls carry on where the last one
 * stopped.
 */
#include "game/objects/creation/data_cursor.h"

#include "bridge/guest_function.h"
#include "game/core/load_stream.h"

namespace tarn::objects {

namespace {

// The commit has to follow the read: it hands the advanced position back to the cursor, and
// without it the next call would read the same bytes again.
template <typename Read>
auto ReadCommitted(Read read) {
  core::LoadStream s = core::LoadStream::Open();
  const auto value = read(s);
  s.Commit();
  return value;
}

}  // namespace

uint32_t DataCursorReadU8(uint32_t) {
  return ReadCommitted([](core::LoadStream& s) { return uint32_t(s.U8()); });
}
TARN_GUEST_FUNCTION(DataCursorReadU8);

uint32_t DataCursorReadU16(uint32_t) {
  return ReadCommitted([](core::LoadStream& s) { return uint32_t(s.U16Be()); });
}
TARN_GUEST_FUNCTION(DataCursorReadU16);

uint32_t DataCursorReadU32(uint32_t) {
  return ReadCommitted([](core::LoadStream& s) { return s.U32Be(); });
}
TARN_GUEST_FUNCTION(DataCursorReadU32);

float DataCursorReadF32(uint32_t) {
  return ReadCommitted([](core::LoadStream& s) { return s.F32Be(); });
}
TARN_GUEST_FUNCTION(DataCursorReadF32);

double DataCursorReadF64(uint32_t) {
  return ReadCommitted([](core::LoadStream& s) { return s.F64Be(); });
}
TARN_GUEST_FUNCTION(DataCursorReadF64);

void DataCursorReadBytes(uint32_t, uint32_t destination, uint32_t count) {
  core::LoadStream s = core::LoadStream::Open();
  s.CopyBytes(destination, count);
  s.Commit();
}
TARN_GUEST_FUNCTION(DataCursorReadBytes);

}  // namespace tarn::objects
