// The mesh resource that a mesh part draws: its box, vertices and sub-meshes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/render/mesh_set.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// The set's records are the render core's.
using render::MeshPart;
using render::MeshPartAddress;
using render::MeshSet;

// One drawn range of a mesh resource, with the slot of the part's object it is drawn with.
struct SubMesh {
  orvix::be<uint16_t> first_vertex;
  orvix::be<uint16_t> vertex_count;
  orvix::be<uint16_t> first_index;
  orvix::be<uint16_t> primitive_count;
  uint8_t primitive_type;
  uint8_t object_slot;
  uint8_t padding10[2];
  orvix::be<uint32_t> blob;  // a block whose first byte is its 8-bit reference count, or 0
};
static_assert(offsetof(SubMesh, primitive_type) == 8 && offsetof(SubMesh, blob) == 12);
static_assert(sizeof(SubMesh) == 16);

// Its box (the low corner from +8, the high corner from +20), its vertices and its sub-meshes.
struct MeshResource {
  orvix::be<uint16_t> ref_count;
  uint8_t sub_mesh_count;
  uint8_t aux_byte;
  orvix::be<uint32_t> flags;  // MeshResourceFlags
  orvix::be<float> low_x;
  orvix::be<float> low_y;
  orvix::be<float> low_z;
  orvix::be<float> high_x;
  orvix::be<float> high_y;
  orvix::be<float> high_z;
  orvix::be<uint32_t> data_word;
  orvix::be<uint32_t> vertex_buffer;   // GpuBufferRecord, 0 when none
  orvix::be<uint32_t> index_buffer;    // GpuBufferRecord, 0 when none
  orvix::be<uint32_t> shared_record;   // RefCounted16 texture holder, 0 when none
  uint8_t vertex_format;  // also the blend selector that the base level's flags decide
  uint8_t vertex_stride;  // bytes
  orvix::be<uint16_t> vertex_count;
  orvix::be<uint32_t> aux_tables;
  SubMesh sub_meshes[1];  // sub_mesh_count of them
};
static_assert(offsetof(MeshResource, flags) == 4);
static_assert(offsetof(MeshResource, low_x) == 8 && offsetof(MeshResource, low_z) == 16);
static_assert(offsetof(MeshResource, high_x) == 20 && offsetof(MeshResource, high_z) == 28);
static_assert(offsetof(MeshResource, vertex_buffer) == 36 && offsetof(MeshResource, vertex_stride) == 49);
static_assert(offsetof(MeshResource, shared_record) == 44 && offsetof(MeshResource, vertex_count) == 50);
static_assert(offsetof(MeshResource, sub_meshes) == 56);
inline constexpr uint32_t kMeshResourceHeaderSize = offsetof(MeshResource, sub_meshes);
inline uint32_t SubMeshAddress(uint32_t resource, uint32_t i) {
  return resource + kMeshResourceHeaderSize + uint32_t(sizeof(SubMesh)) * i;
}

struct MeshResourceFlags {
  static constexpr uint32_t kBlendA = 0x1;
  static constexpr uint32_t kQuantised = 0x4;  // positions and texture coordinates are 16-bit
  static constexpr uint32_t kSharedRecordToLevels = 0x20;
  static constexpr uint32_t kNeedsFirstDetail = 0x10000;
};

}  // namespace tarn::scene
