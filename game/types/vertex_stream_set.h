// Vertex stream sets: N streams of V positions (three floats each) in one GPU vertex buffer,
// stream after stream, with a 32-bit tag per stream; read from a resource's loaded data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/load_stream.h"
#include "orvix/memory/byte_order.h"

namespace tarn::types {

struct VertexStream {
  orvix::be<uint32_t> tag;     // kUnreadStreamTag until read
  orvix::be<uint32_t> offset;  // bytes into the buffer: index × V × 12
};
static_assert(sizeof(VertexStream) == 8);

struct VertexStreamSet {
  orvix::be<uint16_t> ref_count;  // 1 once read
  orvix::be<uint16_t> positions;  // V, per stream
  uint8_t stream_count;           // N
  uint8_t bytes5[3];
  orvix::be<uint32_t> buffer;     // GpuBufferRecord holding one count, or 0 when the heap had no room
  VertexStream streams[1];        // N of them
};
static_assert(offsetof(VertexStreamSet, stream_count) == 4 && offsetof(VertexStreamSet, buffer) == 8);
static_assert(offsetof(VertexStreamSet, streams) == 12);

inline constexpr uint32_t kVertexStreamSetHeader = 12;
inline constexpr uint32_t kStreamPositionBytes = 12;
inline constexpr uint32_t kUnreadStreamTag = 0xFFFFFFFF;

// A set of n streams of v positions from the game heap with its buffer record and a GPU buffer
// of n × v × 12 bytes (whose size is also the record's extra word); 0 when the heap has no room for
// the set. A buffer record the heap or the GPU cannot supply leaves the set without positions
// (logged).
uint32_t VertexStreamSetCreate(uint8_t n, uint16_t v);

// Reads a set (u8 N, u16 V, then per stream a u32 tag and V × 12 bytes of positions) and returns
// it with one count; 0 when the stream cannot hold what its counts announce (refused before
// anything is made) or the heap has no room (the set's bytes are passed over).
uint32_t VertexStreamSetRead(core::LoadStream& stream);
// The same from the object directory's load stream, whose cursors it moves.
uint32_t VertexStreamSetRead();

// The mesh code's destruction of a set at its last reference (the set is its "texture holder", the
// buffer record its "texture"): the buffer record loses the set's reference, then the set is freed.
void TextureHolderDestroy(uint32_t set);

}  // namespace tarn::types
