// The load stream's per-vertex readers: each converts one stored vertex from the stream's
// little-endian fields to the big-endian vertex at dest and passes over it. The 24-byte readers
// fill the first 24 bytes of a 32-byte vertex (the mesh loader converts its last two words); the
// 64-byte readers fill a 64-byte vertex. A vertex that the stream does not hold fails the stream
// (logged) and leaves dest untouched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/load_stream.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The destinations, as the readers fill them.
struct StreamVertexShorts24 {
  orvix::be<uint16_t> shorts[8];
  orvix::be<uint32_t> word16;
  orvix::be<uint32_t> word20;
};
static_assert(offsetof(StreamVertexShorts24, word16) == 16 && sizeof(StreamVertexShorts24) == 24);

struct StreamVertexShorts24B {
  orvix::be<uint16_t> shorts[8];
  orvix::be<uint16_t> half16;
  orvix::be<uint16_t> half18;
  orvix::be<uint32_t> word20;
};
static_assert(offsetof(StreamVertexShorts24B, half16) == 16 && sizeof(StreamVertexShorts24B) == 24);

struct StreamVertexWords {
  orvix::be<uint32_t> words[16];  // StreamReadWords60 leaves the last one as it was
};
static_assert(sizeof(StreamVertexWords) == 64);

inline constexpr uint32_t kStreamVertexShortBytes = 24;
inline constexpr uint32_t kStreamVertexWordBytes = 64;
inline constexpr uint32_t kStreamVertexWords60 = 15;

void StreamReadShorts24(core::LoadStream& stream, uint32_t dest);
// As StreamReadShorts24, but the four bytes at +16 are two 16-bit halves.
void StreamReadShorts24B(core::LoadStream& stream, uint32_t dest);
// Fifteen words; the stream's last four bytes of the vertex are passed over, dest +60 is not written.
void StreamReadWords60(core::LoadStream& stream, uint32_t dest);
void StreamReadWords64(core::LoadStream& stream, uint32_t dest);

}  // namespace tarn::render
