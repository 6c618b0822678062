// The layout the record fuzz inputs share: byte 0 is the input's own selector, byte 1 the number of
// little-endian 32-bit ids in front of the payload (no more than the bytes hold, nor max_ids), then
// the ids and the payload.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn::test {

struct RecordSeed {
  uint8_t selector = 0;
  std::vector<uint32_t> ids;
  std::vector<uint8_t> payload;
};

// size is at least 2.
inline RecordSeed RecordSeedSplit(const uint8_t* data, size_t size, size_t max_ids) {
  RecordSeed seed;
  seed.selector = data[0];
  const size_t ids_given = std::min<size_t>({data[1], max_ids, (size - 2) / 4});
  for (size_t i = 0; i < ids_given; ++i) {
    const uint8_t* p = data + 2 + 4 * i;
    seed.ids.push_back(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  }
  seed.payload.assign(data + 2 + 4 * ids_given, data + size);
  return seed;
}

}  // namespace tarn::test
