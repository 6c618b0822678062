// Writes stored shader sets (type 0x04D1) and material resources (type 0x4032) as their handlers
// read them: bytes little-endian, ids in the block's word table.
//
//   ShaderSetDesc set{.kind = 0, .entries = {{code, 0x11}, {{}, 0}}};
//   MaterialStream s = WriteShaderSet(set);
//   archive.Add(0x100, kShaderSetTypeCode, s.words, s.bytes);
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

inline constexpr uint16_t kShaderSetTypeCode = 0x04D1;
inline constexpr uint16_t kMaterialResourceTypeCode = 0x4032;

struct ShaderSetEntryDesc {
  std::vector<uint8_t> code;  // compiled code as the graphics library takes it (big-endian words)
  uint32_t key = 0;
  std::optional<uint32_t> size;  // the stored code size, when not the code's
};
struct ShaderSetDesc {
  uint8_t kind = 0;  // 0 vertex, 1 pixel
  std::vector<ShaderSetEntryDesc> entries;
  std::optional<uint16_t> count;  // the stored count, when not the entries'
};
MaterialStream WriteShaderSet(const ShaderSetDesc& set);

struct MaterialResourceDesc {
  uint8_t byte2 = 0, byte3 = 0;
  uint16_t value4 = 0, value6 = 0, value8 = 0;
  uint8_t byte10 = 0;
  uint32_t words12[11] = {};  // +12 +16 +20 +24 +36 ... +56 +60
  uint8_t byte64 = 0;
  uint32_t words68[22] = {};  // +68 to +152
  uint8_t kind = 1;
  uint32_t texture_id = kNoStreamId;  // kind 1
  uint16_t value158 = 0;              // other kinds, with the seven trailing words
  uint32_t trailer[7] = {};           // +172 +176 +180 +160 +164 +168 +184
};
MaterialStream WriteMaterialResource(const MaterialResourceDesc& m);

}  // namespace tarn::tools
