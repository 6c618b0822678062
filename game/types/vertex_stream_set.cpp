/*
 * Builds vertex stream sets from loaded data and takes them down again. Reading checks the
 * announced size, creates the set with its GPU buffer, then stores each stream's tag and copies
 * its positions into that stream's part of the buffer. The load stream moves past the positions
 * even when no buffer can take them. The set holds one reference on its buffer record, which the
 * destruction gives back.
 */
#include "game/types/vertex_stream_set.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/gpu_buffer.h"
#include "game/render/resources/buffer_records.h"
#include "game/types/definition_object.h"
#include "orvix/console/graphics.h"
#include "orvix/console/memory_routines.h"

namespace tarn::types {

using core::GuestRef;
using orvix::be;

namespace {

constexpr uint8_t kBufferOwnMemory = 0x01;  // bit 0 of the buffer record's flag byte
constexpr uint32_t kOwnMemoryLockFlags = 4096;

uint32_t StreamBytes(uint16_t v) { return uint32_t(v) * kStreamPositionBytes; }

uint32_t NewLockedBlock(uint32_t size) {
  core::HeapLockScope lock;
  return core::HeapNew(size);
}

// Reads one stream's positions into the buffer, or passes over them when there is no buffer to
// hold them.
void ReadPositions(core::LoadStream& stream, const VertexStreamSet& set, uint32_t index) {
  const uint16_t v = set.positions;
  const uint32_t bytes = StreamBytes(v);
  // Without positions this stream has no bytes to read or pass over, so there is nothing to lock.
  if (v == 0) return;
  const uint32_t record = set.buffer;
  const uint32_t buffer = record != 0 ? uint32_t(GuestRef<render::GpuBufferRecord>(record).resource) : 0u;
  uint32_t at = 0;
  if (buffer != 0) {
    const uint32_t flags = (GuestRef<render::GpuBufferRecord>(record).flags & kBufferOwnMemory) != 0 ? kOwnMemoryLockFlags : 0;
    // Only this stream's part is locked: index 2 with 100 positions locks 1200 bytes from byte
    // 2400, the same offset its VertexStream records.
    at = orvix::console::GpuVertexBufferLock(buffer, index * bytes, bytes, flags);
  }
  // Covers a missing record, a missing GPU buffer and a lock that returned 0. The bytes must still
  // be consumed, or the next tag would be read out of position data.
  if (at == 0) {
    stream.Skip(bytes);
    return;
  }
  for (uint32_t i = 0; i < uint32_t(v) * 3; ++i) GuestRef<be<float>>(at + 4 * i) = stream.F32();
  orvix::console::GpuVertexBufferUnlock(buffer);
}

}  // namespace

uint32_t VertexStreamSetCreate(uint8_t n, uint16_t v) {
  const uint32_t set = NewLockedBlock(kVertexStreamSetHeader + uint32_t(sizeof(VertexStream)) * n);
  if (set == 0) return 0;
  VertexStreamSet& s = GuestRef<VertexStreamSet>(set);
  s.ref_count = 0;
  s.positions = v;
  s.stream_count = n;
  s.buffer = 0;
  // Fits 32 bits at the largest counts: 255 × 65535 × 12 is 200537100.
  const uint32_t bytes = uint32_t(n) * StreamBytes(v);
  const uint32_t record = NewLockedBlock(sizeof(render::GpuBufferRecord));
  if (record == 0) {
    ORVIX_LOG_ERROR(TypesLog(), "VertexStreamSetCreate: no room for the buffer record of set {:#010x}", set);
  } else {
    // Cleared first, so that fields GpuBufferCreateA leaves alone read 0.
    orvix::console::GuestMemset(record, 0, sizeof(render::GpuBufferRecord));
    render::GpuBufferCreateA(record, bytes, 0);
    render::GpuBufferRecord& r = GuestRef<render::GpuBufferRecord>(record);
    r.extra = bytes;
    r.ref_count = uint16_t(r.ref_count + 1);
    GuestRef<VertexStreamSet>(set).buffer = record;
  }
  // The test precedes the decrement, so the unsigned index runs from n - 1 down to 0 and n = 0
  // skips the loop.
  for (uint32_t i = n; i-- > 0;) {
    VertexStream& stream = GuestRef<VertexStream>(set + kVertexStreamSetHeader + i * uint32_t(sizeof(VertexStream)));
    stream.tag = kUnreadStreamTag;
    stream.offset = i * StreamBytes(v);
  }
  return set;
}

uint32_t VertexStreamSetRead(core::LoadStream& stream) {
  const uint8_t n = stream.U8();
  const uint16_t v = stream.U16();
  // Two streams of 10 positions ask for 2 items of 4 + 120 bytes.
  if (!stream.ok() || !stream.Holds(n, 4 + StreamBytes(v), "vertex streams")) return 0;
  const uint32_t set = VertexStreamSetCreate(n, v);
  if (set == 0) {
    ORVIX_LOG_ERROR(TypesLog(), "VertexStreamSetRead: no room for a set of {} streams", n);
    stream.Skip(n * (4 + StreamBytes(v)));
    return 0;
  }
  for (uint32_t i = 0; i < n; ++i) {
    GuestRef<VertexStream>(set + kVertexStreamSetHeader + i * uint32_t(sizeof(VertexStream))).tag = stream.U32();
    ReadPositions(stream, GuestRef<VertexStreamSet>(set), i);
  }
  VertexStreamSet& s = GuestRef<VertexStreamSet>(set);
  s.ref_count = uint16_t(s.ref_count + 1);
  return set;
}

uint32_t VertexStreamSetRead() {
  core::LoadStream stream = core::LoadStream::Open();
  const uint32_t set = VertexStreamSetRead(stream);
  // The commit also runs when no set was made, so the directory's cursors follow whatever was
  // consumed.
  stream.Commit();
  return set;
}

void TextureHolderDestroy(uint32_t set) {
  // The buffer's address is read out of the set, so this has to come before the free.
  render::VertexBufferRecordRelease(GuestRef<VertexStreamSet>(set).buffer);
  core::HeapFreeLocked(set);
}

}  // namespace tarn::types
