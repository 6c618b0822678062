// The mesh resource: the drawable geometry of a mesh part. A vertex buffer and an optional 16-bit
// index buffer (counted GpuBufferRecords whose trailing word is the byte length or the index
// count), the box of the vertices, the vertex layout, an optional vertex stream set, optional
// auxiliary tables and the sub-meshes, each a range drawn as one batch with one of the part's
// objects. One heap block: the 56-byte header, then sub_mesh_count 16-byte sub-meshes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// Primitive types, numbered as the graphics library numbers them.
struct PrimitiveType {
  static constexpr uint8_t kPointList = 1;
  static constexpr uint8_t kLineList = 2;
  static constexpr uint8_t kLineStrip = 3;
  static constexpr uint8_t kTriangleList = 4;  // also what a fresh sub-mesh draws
  static constexpr uint8_t kTriangleFan = 5;
  static constexpr uint8_t kTriangleStrip = 6;
};

// One drawn range of a mesh resource, with the slot of the part's object it is drawn with.
struct SubMesh {
  orvix::be<uint16_t> first_vertex;
  orvix::be<uint16_t> vertex_count;
  orvix::be<uint16_t> first_index;
  orvix::be<uint16_t> primitive_count;
  uint8_t primitive_type;  // PrimitiveType
  uint8_t object_slot;     // index into the owning part's objects
  uint8_t padding10[2];
  orvix::be<uint32_t> blob;  // SubMeshBlob, or 0
};
static_assert(offsetof(SubMesh, vertex_count) == 2 && offsetof(SubMesh, first_index) == 4);
static_assert(offsetof(SubMesh, primitive_count) == 6 && offsetof(SubMesh, primitive_type) == 8);
static_assert(offsetof(SubMesh, object_slot) == 9 && offsetof(SubMesh, blob) == 12);
static_assert(sizeof(SubMesh) == 16);

// A sub-mesh's data block: its 8-bit reference count, its length and length bytes as stored.
struct SubMeshBlob {
  uint8_t ref_count;
  uint8_t length;
  uint8_t bytes[1];  // length of them
};
static_assert(offsetof(SubMeshBlob, bytes) == 2);
inline constexpr uint32_t kSubMeshBlobHeaderSize = offsetof(SubMeshBlob, bytes);

// The entries of the three auxiliary tables. Bytes the reader does not write are named as padding.
struct MeshShortEntry {
  orvix::be<uint16_t> first;
  orvix::be<uint16_t> second;
  uint8_t byte4;
  uint8_t padding5;
};
static_assert(offsetof(MeshShortEntry, byte4) == 4 && sizeof(MeshShortEntry) == 6);

struct MeshPairEntry {
  orvix::be<uint32_t> first;
  orvix::be<uint32_t> second;
};
static_assert(sizeof(MeshPairEntry) == 8);

struct MeshLongEntry {
  orvix::be<uint16_t> shorts[4];  // stored in the stream as 1, 0, 3, 2
  orvix::be<uint32_t> word8;
  orvix::be<uint32_t> word12;  // 0 when read
  uint8_t padding16[4];
};
static_assert(offsetof(MeshLongEntry, word8) == 8 && offsetof(MeshLongEntry, word12) == 12);
static_assert(sizeof(MeshLongEntry) == 20);

// The resource's auxiliary tables; a table whose count is 0 has no block (its pointer is 0).
struct MeshAuxTables {
  orvix::be<uint32_t> short_entries;  // count6 MeshShortEntry
  orvix::be<uint32_t> pair_entries;   // count8 MeshPairEntry
  orvix::be<uint32_t> long_entries;   // count20 MeshLongEntry
  orvix::be<uint32_t> count6;
  uint8_t count8;
  uint8_t count20;
  uint8_t padding18[2];
  orvix::be<float> value;  // the loader's constant; not read by the mesh code
  uint8_t padding24[4];
};
static_assert(offsetof(MeshAuxTables, count6) == 12 && offsetof(MeshAuxTables, count8) == 16);
static_assert(offsetof(MeshAuxTables, count20) == 17 && offsetof(MeshAuxTables, value) == 20);
static_assert(sizeof(MeshAuxTables) == 28);

struct MeshResource {
  orvix::be<uint16_t> ref_count;  // 0 at creation
  uint8_t sub_mesh_count;
  uint8_t aux_byte;           // 0xFF at creation; the block's last byte
  orvix::be<uint32_t> flags;  // MeshResourceFlags
  orvix::be<float> low_x;     // the box: its low corner, then its high corner
  orvix::be<float> low_y;
  orvix::be<float> low_z;
  orvix::be<float> high_x;
  orvix::be<float> high_y;
  orvix::be<float> high_z;
  orvix::be<uint32_t> extra_word;     // the block's first word; the clones copy it
  orvix::be<uint32_t> vertex_buffer;  // GpuBufferRecord (trailing word: byte length), counted, or 0
  orvix::be<uint32_t> index_buffer;   // GpuBufferRecord (trailing word: index count), counted, or 0
  orvix::be<uint32_t> stream_set;     // types::VertexStreamSet, counted, or 0
  uint8_t vertex_format;              // VertexFormat
  uint8_t vertex_stride;              // bytes
  orvix::be<uint16_t> vertex_count;
  orvix::be<uint32_t> aux_tables;  // MeshAuxTables, or 0
  SubMesh sub_meshes[1];           // sub_mesh_count of them
};
static_assert(offsetof(MeshResource, sub_mesh_count) == 2 && offsetof(MeshResource, aux_byte) == 3);
static_assert(offsetof(MeshResource, flags) == 4);
static_assert(offsetof(MeshResource, low_x) == 8 && offsetof(MeshResource, low_z) == 16);
static_assert(offsetof(MeshResource, high_x) == 20 && offsetof(MeshResource, high_z) == 28);
static_assert(offsetof(MeshResource, extra_word) == 32 && offsetof(MeshResource, vertex_buffer) == 36);
static_assert(offsetof(MeshResource, index_buffer) == 40 && offsetof(MeshResource, stream_set) == 44);
static_assert(offsetof(MeshResource, vertex_format) == 48 && offsetof(MeshResource, vertex_stride) == 49);
static_assert(offsetof(MeshResource, vertex_count) == 50 && offsetof(MeshResource, aux_tables) == 52);
static_assert(offsetof(MeshResource, sub_meshes) == 56);
inline constexpr uint32_t kMeshResourceHeaderSize = offsetof(MeshResource, sub_meshes);
inline constexpr uint8_t kNoAuxByte = 0xFF;
inline uint32_t MeshResourceSize(uint8_t sub_mesh_count) {
  return kMeshResourceHeaderSize + uint32_t(sizeof(SubMesh)) * sub_mesh_count;
}
inline uint32_t SubMeshAddress(uint32_t resource, uint32_t i) {
  return resource + kMeshResourceHeaderSize + uint32_t(sizeof(SubMesh)) * i;
}

struct MeshResourceFlags {
  static constexpr uint32_t kLayoutAlternate = 0x1;  // the layouts' second reader (formats 6 and 12)
  static constexpr uint32_t kQuantised = 0x4;        // 32-byte vertices with 16-bit positions
  static constexpr uint32_t kNoVertexData = 0x8;
  // Without kNoVertexData a stream set follows the box; the clones copy the aux byte; the levels
  // of a mesh set share the base level's stream set.
  static constexpr uint32_t kStreamSet = 0x20;
  // With kNoVertexData: auxiliary tables follow; without it: the stored indices are skipped. A mesh
  // set's base level with it needs its first detail level.
  static constexpr uint32_t kExtended = 0x10000;
  static constexpr uint32_t kBoxExtra = 0x20000;     // 28 bytes follow the box
  static constexpr uint32_t kFlagExtra = 0x100000;   // 2 bytes follow the flag word; cleared
  static constexpr uint32_t kPacked = 0x80000000;    // the rest is zlib-packed; cleared
};

// The vertex layouts: format code and stride.
struct VertexFormat {
  static constexpr uint8_t kFloat = 0;                 // 64 bytes
  static constexpr uint8_t kQuantised = 2;             // 32 bytes
  static constexpr uint8_t kAlternateFloat = 6;        // 64 bytes
  static constexpr uint8_t kAlternateQuantised = 12;   // 32 bytes
};
inline constexpr uint8_t kFloatVertexStride = 64;
inline constexpr uint8_t kQuantisedVertexStride = 32;

// The layout that the flag word's layout bits (kLayoutAlternate, kQuantised) select.
inline uint8_t VertexFormatOfFlags(uint32_t flags) {
  const bool alternate = (flags & MeshResourceFlags::kLayoutAlternate) != 0;
  if ((flags & MeshResourceFlags::kQuantised) != 0) return alternate ? VertexFormat::kAlternateQuantised : VertexFormat::kQuantised;
  return alternate ? VertexFormat::kAlternateFloat : VertexFormat::kFloat;
}
inline uint8_t VertexStrideOfFlags(uint32_t flags) {
  return (flags & MeshResourceFlags::kQuantised) != 0 ? kQuantisedVertexStride : kFloatVertexStride;
}

}  // namespace tarn::scene
