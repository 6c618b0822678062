// Writes stored shader sets (type 0x04D1) and material resources (type 0x4032) as their handlers
// read them: bytes little-endian, ids in the block's word table.
//
//   ShaderSetDesc set{.kind = 0, .entries = {{code, 0x11}, {{}, 0}}};
//   MaterialStream s = WriteShaderSet(set);
//   archive.Add(0x100, kShaderSetTypeCode, s.words, s.bytes);
#pragma once

#include <array>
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

// Cube texture data: the header, then for each level each of six faces, n rows of n texels, with
// n stored in front of every face but the very first. Mode 1 texels are four 15-bit floats, any
// other mode's one 32-bit word.
inline constexpr uint16_t kCubeTextureSetTypeCode = 0x0EA2;
struct CubeFaceDesc {
  uint32_t n = 0;
  std::vector<uint32_t> texels;                 // n x n, other modes
  std::vector<std::array<uint16_t, 4>> halves;  // n x n, mode 1
};
struct CubeTextureDataDesc {
  uint32_t mode = 2;
  uint32_t levels = 1;
  uint32_t edge = 32;
  std::vector<CubeFaceDesc> faces;  // level by level, six each
};
std::vector<uint8_t> WriteCubeTextureData(const CubeTextureDataDesc& data);
// A face of n x n texels, all of one value.
CubeFaceDesc UniformCubeFace(uint32_t n, uint32_t texel);
CubeFaceDesc UniformCubeFace(uint32_t n, std::array<uint16_t, 4> halves);
// A set: the id list's first id (it must name an entry of the archive), then sixteen slots, each
// a skipped word, the data size and the data (an absent slot has size 0).
struct CubeTextureSetDesc {
  uint32_t first_id = kNoStreamId;
  std::vector<std::vector<uint8_t>> slots;  // up to sixteen
  std::vector<std::optional<uint32_t>> sizes;  // the stored sizes, when not the data's
};
MaterialStream WriteCubeTextureSet(const CubeTextureSetDesc& set);

}  // namespace tarn::tools
