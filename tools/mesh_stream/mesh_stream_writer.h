// Writes the stored forms of mesh sets, node tables and part buffers as their readers take them: bytes
// little-endian, ids in the block's word table. Each is one block of the data archive:
//   MeshSetDesc set;
//   set.count = 2;
//   set.parts = {part0, part1};
//   MaterialStream s = WriteMeshSet(set);
//   archive.Add(0x300, kMeshSetTypeCode, s.words, s.bytes);
// Counts that a desc leaves unset follow from its contents; tests of damaged data set them to
// anything.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

inline constexpr uint16_t kMeshSetTypeCode = 0x1DF4;
inline constexpr uint16_t kNodeTableTypeCode = 0x4D65;

struct MeshPartDesc {
  uint32_t resource_id = kNoStreamId;
  uint8_t part_byte = 0;
  std::vector<uint32_t> element_ids;
  std::optional<uint8_t> element_count = std::nullopt;  // default: the ids' number
};

struct MeshSetDesc {
  uint8_t count = 0;
  std::vector<std::pair<float, uint32_t>> levels;  // threshold and word of each entry
  std::optional<uint16_t> level_count;             // default: the entries' number
  std::vector<MeshPartDesc> parts;                 // level by level, count per level
  uint32_t node_table_id = kNoStreamId;
};
MaterialStream WriteMeshSet(const MeshSetDesc& set);

struct MeshNodeDesc {
  uint32_t id = 0;
  std::array<uint8_t, 4> bytes{};
  std::array<uint32_t, 3> words{};
  std::array<std::array<float, 4>, 3> quats{{{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}};
  std::array<float, 16> matrix_a{}, matrix_b{};
};
struct NodeItemDesc {
  uint32_t id = 0;
  std::array<float, 6> values{};
};
struct NodeTableDesc {
  std::vector<std::array<float, 12>> frames;
  std::vector<MeshNodeDesc> nodes;
  std::vector<NodeItemDesc> items;
  std::optional<uint8_t> frame_count, node_count, item_count;  // default: the contents' number
};
MaterialStream WriteNodeTable(const NodeTableDesc& table);

// A part buffer: its value count, then the values.
struct PartBufferDesc {
  std::vector<uint32_t> values;
  std::optional<uint16_t> count = std::nullopt;  // default: the values' number
};
MaterialStream WritePartBuffer(const PartBufferDesc& buffer);

// A render object's part buffer slots: the count, the buffers' ids and as many further words.
struct PartBufferSlotsDesc {
  std::vector<uint32_t> buffer_ids;
  std::optional<uint8_t> count = std::nullopt;  // default: the ids' number
};
MaterialStream WritePartBufferSlots(const PartBufferSlotsDesc& slots);

// A stored render object: what its flags carry follows the fixed fields.
struct RenderObjectDesc {
  uint32_t format = 1;
  uint32_t flags = 0;
  uint16_t level = 1;
  uint16_t light_mask = 0xFF00;  // stored with its high byte inverted
  uint32_t mesh_set_id = kNoStreamId;
  uint8_t held_default = 0;                  // with flag 0x4000000
  float fade = 1.0f;                         // with flag 0x800, and format 0 or flag 0x2000
  std::array<float, 3> extra_floats{};       // with flag 0x10000
  std::array<uint8_t, 4> extra_bytes{};
  std::array<uint32_t, 4> extra_words{};
  PartBufferSlotsDesc part_buffers;          // with flag 0x8
};
MaterialStream WriteRenderObject(const RenderObjectDesc& object);

}  // namespace tarn::tools
