// Writes shape descriptions (type 0xEE69) and mesh descriptions (0xEC0D) as their creation
// routines read them: every value little-endian at the byte cursor, the mesh's object id on the id
// cursor. Each stream is one block of the data archive:
//   ShapeDescRecord shape;
//   shape.kind = 2;
//   shape.words = {0, 0, 0, 1.5f};
//   MaterialStream s = WriteShapeDesc(shape);
//   archive.Add(0x300, kShapeDescTypeCode, s.words, s.bytes);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

inline constexpr uint16_t kShapeDescTypeCode = 0xEE69;
inline constexpr uint16_t kMeshDescTypeCode = 0xEC0D;
inline constexpr uint16_t kShapeDescSweptFlag = 0x0001;

// u16 flags, u8 kind, u8 variant, the kind's words in data order (kind 4: its 16 placement words,
// then its 3 half extents), u8 node, u8 second node (only with kShapeDescSweptFlag), u16 mass,
// u16 density, eight u16 ids.
struct ShapeDescRecord {
  uint16_t flags = 0;
  uint8_t kind = 6;
  uint8_t variant = 0xFF;
  std::vector<float> words;  // written as given: a test of damaged data gives the wrong number
  uint8_t node = 0;
  uint8_t node2 = 0;
  uint16_t mass = 0;
  uint16_t density = 0;
  std::array<uint16_t, 8> ids{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
};
MaterialStream WriteShapeDesc(const ShapeDescRecord& d);

// The words each kind from 0 to 5 reads.
uint32_t ShapeDescKindWords(uint8_t kind);

struct MeshDescSkippedBlock {
  uint32_t k = 0;  // 8-byte items
  uint32_t j = 0;  // 2-byte items
};

// u16 n, n vertices of three floats; u16 m, m faces of four u16 (as the data orders them), m face
// vectors; u8 flags, u8 byte2, 2 zero bytes; with flag 0x01 u32 k, u32 j and 24 + 8k + 2j zero
// bytes; with flag 0x02 u8 byte3; u16 c, c records of eight u16; u64 value_a, u64 value_b; the
// object id on the id cursor. Flags 0x01 and 0x02 follow skipped and byte3 when those are set.
struct MeshDescRecord {
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<uint16_t, 4>> faces;
  std::vector<std::array<float, 3>> face_vectors;  // one per face
  uint8_t flags = 0;  // bits 0x04 and 0x08 as given
  uint8_t byte2 = 0;
  std::optional<MeshDescSkippedBlock> skipped;
  std::optional<uint8_t> byte3;
  std::vector<std::array<uint16_t, 8>> records;
  uint64_t value_a = 0;
  uint64_t value_b = 0;
  uint32_t object_id = kNoStreamId;
  // Counts left unset follow from the contents; tests of damaged data set them to anything.
  std::optional<uint16_t> vertex_count;
  std::optional<uint16_t> face_count;
  std::optional<uint16_t> record_count;
};
MaterialStream WriteMeshDesc(const MeshDescRecord& d);

}  // namespace tarn::tools
