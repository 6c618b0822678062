// Writes stored mesh resources (type 0x3668), mesh part records and texture reference lists
// (type 0x5313) as their loaders take them: bytes little-endian, ids in the block's word table.
//   MeshResourceDesc mesh;
//   mesh.flags = MeshBlockFlags::kQuantised;
//   mesh.vertices = {...};  // per vertex its fields, MeshVertexFieldWidths(mesh.flags) wide
//   MaterialStream s = WriteMeshResource(mesh);
//   archive.Add(0x500, kMeshResourceTypeCode, s.words, s.bytes);
// Counts and sizes that a desc leaves unset follow from its contents; tests of damaged data set
// them to anything.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/data_archive/instance_streams.h"
#include "tools/material_stream/material_stream_writer.h"
#include "tools/mesh_stream/mesh_stream_writer.h"

namespace tarn::tools {

inline constexpr uint16_t kMeshResourceTypeCode = 0x3668;
inline constexpr uint16_t kResourceRefListTypeCode = 0x5313;

struct MeshBlockFlags {
  static constexpr uint32_t kLayoutAlternate = 0x1;
  static constexpr uint32_t kQuantised = 0x4;  // 32-byte vertices
  static constexpr uint32_t kNoVertexData = 0x8;
  static constexpr uint32_t kStreamSet = 0x20;
  static constexpr uint32_t kExtended = 0x10000;  // aux tables with kNoVertexData, else indices skipped
  static constexpr uint32_t kBoxExtra = 0x20000;
  static constexpr uint32_t kFlagExtra = 0x100000;
  static constexpr uint32_t kPacked = 0x80000000;
};

struct MeshSubMeshDesc {
  uint16_t first_vertex = 0, vertex_count = 0, first_index = 0, primitive_count = 0;
  uint8_t primitive_code = 4, object_slot = 0;
  std::vector<uint8_t> blob = {};
  std::optional<uint8_t> blob_length = std::nullopt;  // default: the blob's size
};

struct MeshAuxDesc {
  struct Short {
    uint16_t first = 0, second = 0;
    uint8_t byte4 = 0;
  };
  struct Pair {
    uint32_t first = 0, second = 0;
  };
  struct Long {
    std::array<uint16_t, 4> shorts{};  // in the record's order; stored with each pair exchanged
    uint32_t word8 = 0;
  };
  std::vector<Short> shorts;
  std::vector<Pair> pairs;
  std::vector<Long> longs;
  std::optional<uint32_t> count6;  // default: the entries' number
  std::optional<uint8_t> count8, count20;
};

// The widths in bytes of a stored vertex's fields, in stream order, for the layout that the flags'
// kLayoutAlternate and kQuantised bits choose: the reader's fields, then for 32-byte vertices the
// loader's two words. The 64-byte alternate layout's last word is stored but not read.
std::vector<uint8_t> MeshVertexFieldWidths(uint32_t flags);
// A layout's vertex size: 64, or 32 with kQuantised.
uint8_t MeshVertexSize(uint32_t flags);

struct MeshResourceDesc {
  uint32_t first_word = 0;
  uint32_t flags = 0;
  std::vector<MeshSubMeshDesc> sub_meshes;
  std::optional<uint8_t> sub_mesh_count;
  std::vector<std::vector<uint32_t>> vertices;  // without kNoVertexData
  std::optional<uint8_t> stride;                // default: MeshVertexSize(flags)
  std::optional<uint16_t> vertex_count;         // default: the vertices' number
  std::vector<uint16_t> indices;
  std::optional<uint32_t> index_count;  // default: the indices' number
  std::array<float, 6> box{};           // low corner, high corner
  MeshAuxDesc aux;                      // with kExtended and kNoVertexData
  VertexStreamSetStream stream_set;     // with kStreamSet without kNoVertexData
  uint8_t mesh_byte = 0;
  std::optional<uint32_t> unpacked_size;  // with kPacked; default: the bytes packed
};
// With kPacked the bytes after the flag word (and its two extra bytes) are the unpacked size and a
// zlib stream of the rest.
MaterialStream WriteMeshResource(const MeshResourceDesc& mesh);
// The vertices' fields as the loader stores them in the vertex buffer: big-endian, vertex after
// vertex.
std::vector<uint8_t> MeshVerticesBigEndian(const MeshResourceDesc& mesh);

// A mesh part record: the resource id and the objects' ids on the id cursor, the object count and
// the part byte in the bytes.
MaterialStream WriteMeshPart(const MeshPartDesc& part);

// A texture reference list: an 8-byte header, then 4 bytes and one id per element.
MaterialStream WriteResourceRefList(const std::vector<uint32_t>& ids);

}  // namespace tarn::tools
