// Writes the level data's area blocks for tests, fuzz seeds and benchmarks, little-endian and
// packed as the game reads them: outlines (with or without their per-vertex data), registered
// area shapes, and area blocks with their link tables and connections, whose ids go into the
// block's word table, and the creation data's agent parameter blocks. Pack them into an archive with DataArchiveWriter:
//   AreaBlock b = WriteAreaBlock(area);
//   archive.Add(0x500, type, b.words, b.payload);
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/data_archive/data_archive_writer.h"

namespace tarn::tools {

struct OutlineVertexRay {
  float x = 0, y = 0;
  float edge = 0;  // the ray edge index, carried as a float
};

struct OutlineData {
  std::vector<std::array<float, 3>> vertices;
  std::vector<uint16_t> polygon_sizes;
  std::vector<uint16_t> index_list;
  std::vector<OutlineVertexRay> rays;  // written only with the per-vertex data, one per vertex
};

struct AreaShapeData {
  uint16_t flags = 0;  // 0x0004: the outline carries its per-vertex data
  OutlineData outline;
  std::vector<std::array<uint16_t, 9>> records9;
  std::vector<std::array<uint16_t, 5>> records5;
  float lowest = 0, highest = 0;
};

struct ConnectionData {
  uint16_t flags = 0;
  uint16_t own_first = 0, own_second = 0;
  uint16_t other_first = 0, other_second = 0;
  std::array<float, 3> first_point{}, second_point{};
  uint32_t other_side_id = 0xFFFFFFFF, first_link_id = 0xFFFFFFFF, second_link_id = 0xFFFFFFFF;
};

struct AreaBlockData {
  uint16_t area_id = 0;
  bool with_links = false;
  std::vector<uint32_t> link_table_ids;
  bool with_outline = false;
  OutlineData outline;  // always with its per-vertex data
  float lowest = 0, highest = 0;
  std::vector<ConnectionData> connections;
  uint32_t registry_word = 0;  // the id cursor's first word
};

// A block's word table (ids) and payload.
struct AreaBlock {
  std::vector<uint32_t> words;
  std::vector<uint8_t> payload;
};

// An agent's parameters in the creation data: two words, an id when bit 31 of the first is set,
// and the area kind mask and a flags half when bit 31 of the second (the scalar's sign) is.
struct AgentParamsData {
  uint32_t word = 0;  // bits 0-30
  bool with_id = false;
  uint32_t id = 0;
  float scalar = 0;  // its sign bit carries with_kind
  bool with_kind = false;
  uint16_t kind_mask = 0;
  uint16_t flags = 0;  // the game keeps its first (low) byte
};

std::vector<uint8_t> WriteOutline(const OutlineData& outline, bool with_per_vertex_data);
std::vector<uint8_t> WriteAreaShape(const AreaShapeData& shape);
AreaBlock WriteAreaBlock(const AreaBlockData& area);
// Appends the 8 or 12 bytes of the parameters to block's payload and their id to its words.
void AppendAgentParams(AreaBlock* block, const AgentParamsData& params);
AreaBlock WriteAgentParams(const AgentParamsData& params);

// Adds a shape as one resource of the archive.
uint32_t AddAreaShape(DataArchiveWriter& archive, uint32_t id, uint16_t type, const AreaShapeData& shape);

}  // namespace tarn::tools
