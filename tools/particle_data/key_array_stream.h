// Key-array streams as the template reader takes them: a header of three little-endian words
// (count, kind, components) and seven words per key.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tarn::tools {

struct ParticleKeyDesc {
  std::array<float, 5> value{};
  float time = 0;
  uint32_t word = 0;
};

struct KeyArrayDesc {
  uint32_t count_word = 0;  // the stored key count (its high half is ignored by the reader)
  uint32_t kind = 0;
  uint32_t components = 0;
  std::vector<ParticleKeyDesc> keys;  // written after the header, whatever count_word says
};

// The stream bytes of one array.
std::vector<uint8_t> KeyArrayStream(const KeyArrayDesc& array);
// Count, kind and components of the keys given.
KeyArrayDesc KeyArrayOf(uint32_t kind, uint32_t components, std::vector<ParticleKeyDesc> keys);

}  // namespace tarn::tools
