#include "game/render/resources/stream_vertex_readers.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "game/core/guest_ref.h"
#include "orvix/base/byte_swap_copy.h"

namespace tarn::render {

using core::GuestRef;

namespace {

// The stream's fields are little-endian.
template <typename T>
T LoadLe(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) v = orvix::byte_swap(v);
  return v;
}

// The host bytes of the next n stream bytes, which the stream passes over; nullptr when they are
// not there.
const uint8_t* Take(core::LoadStream& stream, uint32_t n) {
  uint32_t at = 0;
  if (!stream.Bytes(n, &at, "a vertex")) return nullptr;
  return &GuestRef<uint8_t>(at);
}

template <typename Vertex>
void ReadShorts(const uint8_t* p, Vertex& v) {
  for (uint32_t i = 0; i < 8; ++i) v.shorts[i] = LoadLe<uint16_t>(p + 2 * i);
}

// Little-endian stream words to big-endian guest words: every word's bytes reversed, whatever the
// host's order, through the vector copy (a swap of each word alone stays one scalar swap a word).
void ReadWords(core::LoadStream& stream, uint32_t dest, uint32_t words) {
  const uint8_t* p = Take(stream, kStreamVertexWordBytes);
  if (p == nullptr) return;
  StreamVertexWords& v = GuestRef<StreamVertexWords>(dest);
  static_assert(sizeof(v.words[0]) == 4);
  orvix::CopyAndSwap32(v.words, p, std::min<uint32_t>(words, std::size(v.words)));
}

}  // namespace

void StreamReadShorts24(core::LoadStream& stream, uint32_t dest) {
  const uint8_t* p = Take(stream, kStreamVertexShortBytes);
  if (p == nullptr) return;
  StreamVertexShorts24& v = GuestRef<StreamVertexShorts24>(dest);
  ReadShorts(p, v);
  v.word16 = LoadLe<uint32_t>(p + offsetof(StreamVertexShorts24, word16));
  v.word20 = LoadLe<uint32_t>(p + offsetof(StreamVertexShorts24, word20));
}

void StreamReadShorts24B(core::LoadStream& stream, uint32_t dest) {
  const uint8_t* p = Take(stream, kStreamVertexShortBytes);
  if (p == nullptr) return;
  StreamVertexShorts24B& v = GuestRef<StreamVertexShorts24B>(dest);
  ReadShorts(p, v);
  v.half16 = LoadLe<uint16_t>(p + offsetof(StreamVertexShorts24B, half16));
  v.half18 = LoadLe<uint16_t>(p + offsetof(StreamVertexShorts24B, half18));
  v.word20 = LoadLe<uint32_t>(p + offsetof(StreamVertexShorts24B, word20));
}

void StreamReadWords60(core::LoadStream& stream, uint32_t dest) { ReadWords(stream, dest, kStreamVertexWords60); }

void StreamReadWords64(core::LoadStream& stream, uint32_t dest) {
  ReadWords(stream, dest, kStreamVertexWordBytes / 4);
}

}  // namespace tarn::render
