// Writes the sound-side records as their loaders read them at the byte cursor: level sets (kind
// 19896; their values big-endian), 264-byte stream records (kind 20179) and 168-byte stream
// records (kind 19915), the rest little-endian.
//   StreamRecord264Desc d;
//   d.items = {{...}, {...}};
//   MaterialStream s = WriteStreamRecord264(d);
//   archive.Add(0x300, kStreamRecord264TypeCode, s.words, s.bytes);
// Counts a desc leaves unset follow from its contents; tests of damaged data set them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/level_records/sound_descriptor_writer.h"
#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

inline constexpr uint16_t kSoundLevelSetTypeCode = 19896;
inline constexpr uint16_t kStreamRecord264TypeCode = 20179;
inline constexpr uint16_t kStreamRecord168TypeCode = 19915;

struct SoundLevelSetDesc {
  std::vector<float> first_values;
  std::vector<float> levels;
  uint8_t layer = 0;
  uint8_t format = 1;  // not 1: no exclusive byte follows
  uint8_t exclusive = 0;
};

// The five values of one item group, in the order the loader stores them.
struct StreamItemGroupDesc {
  uint32_t word8 = 0;
  float f16 = 0.0f;
  float f20 = 0.0f;
  float f28 = 0.0f;
  float f24 = 0.0f;
};

struct StreamRecord264Desc {
  uint32_t flags = 0;
  std::array<uint8_t, 4> bytes14{};
  float f20 = 0.0f;
  float f24 = 0.0f;
  std::vector<StreamItemGroupDesc> items;
  std::optional<uint32_t> item_count;
  float f112 = 0.0f;
  float f116 = 0.0f;
  StreamItemGroupDesc extra;
  uint8_t byte56 = 0;
  uint8_t byte48 = 0;
  float f120 = 0.0f;
  float f124 = 0.0f;
  uint32_t word128 = 0;
  float f132 = 0.0f;  // written with byte18 when flags has bit 0x1
  uint8_t byte18 = 0;
};


struct StreamRecord168Desc {
  uint8_t byte28 = 0;
  float f8 = 0.0f;
  float f12 = 0.0f;
  float f20 = 0.0f;
  float f16 = 0.0f;
  uint8_t byte24 = 0;
  std::vector<SoundDescriptorDesc> items;  // each at its index in the set
  std::optional<uint8_t> item_count;
};

MaterialStream WriteSoundLevelSet(const SoundLevelSetDesc& d);
MaterialStream WriteStreamRecord264(const StreamRecord264Desc& d);
MaterialStream WriteStreamRecord168(const StreamRecord168Desc& d);

}  // namespace tarn::tools
