// The mesh set of a render object, as far as game code outside the scene renderer reads it: its
// parts' mesh resources and the corners of their boxes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::scene {

struct MeshPart {
  orvix::be<uint32_t> resource;  // MeshResource, 0 for an empty slot
  uint8_t element_count;
  uint8_t part_flags;
  uint8_t padding6[2];
  orvix::be<uint32_t> cached_data;
  orvix::be<uint32_t> cached_flags;
  orvix::be<uint32_t> elements;
};
static_assert(sizeof(MeshPart) == 20);

// A header, then part_count parts laid out level by level (count of them per level).
struct MeshSet {
  orvix::be<uint16_t> ref_count;
  uint8_t count;       // parts per level: the base parts
  uint8_t part_count;  // the part records that follow the header
  orvix::be<uint32_t> node_table;
  uint8_t levels[8];   // ShortArray of level entries
  orvix::be<uint32_t> flags;
  MeshPart parts[1];
};
static_assert(offsetof(MeshSet, count) == 2 && offsetof(MeshSet, part_count) == 3);
static_assert(offsetof(MeshSet, flags) == 16 && offsetof(MeshSet, parts) == 20);
inline uint32_t MeshPartAddress(uint32_t set, uint32_t index) {
  return set + uint32_t(offsetof(MeshSet, parts)) + uint32_t(sizeof(MeshPart)) * index;
}

// Its box (the low corner from +8, the high corner from +20) and its vertices.
struct MeshResource {
  uint8_t head[4];
  orvix::be<uint32_t> flags;  // MeshResourceFlags
  orvix::be<float> low_x;
  orvix::be<float> low_y;
  orvix::be<float> low_z;
  orvix::be<float> high_x;
  orvix::be<float> high_y;
  orvix::be<float> high_z;
  uint8_t bytes32[4];
  orvix::be<uint32_t> vertex_buffer;  // GpuBufferRecord, 0 when none
  uint8_t bytes40[9];
  uint8_t vertex_stride;  // bytes
  uint8_t bytes50[2];
};
static_assert(offsetof(MeshResource, flags) == 4);
static_assert(offsetof(MeshResource, low_x) == 8 && offsetof(MeshResource, low_z) == 16);
static_assert(offsetof(MeshResource, high_x) == 20 && offsetof(MeshResource, high_z) == 28);
static_assert(offsetof(MeshResource, vertex_buffer) == 36 && offsetof(MeshResource, vertex_stride) == 49);
static_assert(sizeof(MeshResource) == 52);

struct MeshResourceFlags {
  static constexpr uint32_t kQuantised = 0x4;  // positions and texture coordinates are 16-bit
};

}  // namespace tarn::scene
