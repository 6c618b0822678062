#include "game/render/resources/stream_vertex_readers.h"

#include <bit>
#include <cstring>

#include "game/core/guest_ref.h"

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

void ReadWords(core::LoadStream& stream, uint32_t dest, uint32_t words) {
  const uint8_t* p = Take(stream, kStreamVertexWordBytes);
  if (p == nullptr) return;
  StreamVertexWords& v = GuestRef<StreamVertexWords>(dest);
  for (uint32_t i = 0; i < words; ++i) v.words[i] = LoadLe<uint32_t>(p + 4 * i);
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
