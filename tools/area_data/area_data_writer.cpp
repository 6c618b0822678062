/*
 * Serialises outlines, area shapes, area blocks and agent parameters into little-endian bytes.
 * Shapes and blocks embed the bytes of WriteOutline, while ids go to a block's separate word
 * table. A reader has to take both in the order they are pushed here, as neither holds offsets.
 */
#include "tools/area_data/area_data_writer.h"

#include <bit>

namespace tarn::tools {

namespace {

// Appends to a vector it only refers to, so that vector must outlive it; each call returns the
// writer for chaining.
class LeBytes {
 public:
  explicit LeBytes(std::vector<uint8_t>* out) : out_(*out) {}
  LeBytes& U16(uint16_t v) { return Put(v, 2); }
  LeBytes& U32(uint32_t v) { return Put(v, 4); }
  LeBytes& F32(float v) { return Put(std::bit_cast<uint32_t>(v), 4); }
  template <size_t N>
  LeBytes& F32s(const std::array<float, N>& values) {
    for (float v : values) F32(v);
    return *this;
  }
  LeBytes& Append(const std::vector<uint8_t>& bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
  }

 private:
  LeBytes& Put(uint32_t v, int width) {
    // Low byte first: 0x1234 with width 2 gives 0x34, 0x12.
    for (int i = 0; i < width; ++i) out_.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  std::vector<uint8_t>& out_;
};

}  // namespace

std::vector<uint8_t> WriteOutline(const OutlineData& outline, bool with_per_vertex_data) {
  std::vector<uint8_t> out;
  LeBytes b(&out);
  b.U16(uint16_t(outline.vertices.size()));
  for (const auto& v : outline.vertices) b.F32s(v);
  b.U16(uint16_t(outline.polygon_sizes.size()));
  for (uint16_t s : outline.polygon_sizes) b.U16(s);
  b.U16(uint16_t(outline.index_list.size()));
  for (uint16_t i : outline.index_list) b.U16(i);
  if (with_per_vertex_data) {
    for (size_t i = 0; i < outline.vertices.size(); ++i) {
      // Vertices beyond the end of rays get zeros, so the reader finds 12 bytes for each vertex.
      const OutlineVertexRay r = i < outline.rays.size() ? outline.rays[i] : OutlineVertexRay{};
      b.F32(r.x).F32(r.y).F32(r.edge);
    }
  }
  // A zero u16 ends each outline; an empty one is thus 8 bytes, three counts and this.
  b.U16(0);
  return out;
}

std::vector<uint8_t> WriteAreaShape(const AreaShapeData& shape) {
  std::vector<uint8_t> out;
  LeBytes b(&out);
  b.U16(shape.flags);
  // The flag written just before tells the reader whether the rays are there, so both must come
  // from the same bit.
  b.Append(WriteOutline(shape.outline, (shape.flags & 0x0004) != 0));
  b.U16(uint16_t(shape.records9.size()));
  for (const auto& r : shape.records9) {
    for (uint16_t v : r) b.U16(v);
  }
  b.U16(uint16_t(shape.records5.size()));
  for (const auto& r : shape.records5) {
    for (uint16_t v : r) b.U16(v);
  }
  b.F32(shape.lowest).F32(shape.highest);
  return out;
}

AreaBlock WriteAreaBlock(const AreaBlockData& area) {
  AreaBlock block;
  // The registry word leads, then link table ids, then three ids per connection: two tables and
  // one connection make 6 words.
  block.words.push_back(area.registry_word);
  LeBytes b(&block.payload);
  b.U16(area.area_id);
  if (area.with_links) {
    b.U16(uint16_t(area.link_table_ids.size()));
    block.words.insert(block.words.end(), area.link_table_ids.begin(), area.link_table_ids.end());
  }
  if (area.with_outline) {
    b.Append(WriteOutline(area.outline, true));
    b.F32(area.lowest).F32(area.highest);
    b.U16(uint16_t(area.connections.size()));
    for (const ConnectionData& c : area.connections) {
      b.U16(c.flags).U16(c.own_first).U16(c.own_second).U16(c.other_first).U16(c.other_second);
      b.F32s(c.first_point).F32s(c.second_point);
      block.words.insert(block.words.end(), {c.other_side_id, c.first_link_id, c.second_link_id});
    }
  }
  return block;
}

uint32_t AddAreaShape(DataArchiveWriter& archive, uint32_t id, uint16_t type, const AreaShapeData& shape) {
  return archive.Add(id, type, {}, WriteAreaShape(shape));
}

void AppendAgentParams(AreaBlock* block, const AgentParamsData& params) {
  constexpr uint32_t kFollows = 0x80000000u;
  LeBytes b(&block->payload);
  b.U32((params.word & ~kFollows) | (params.with_id ? kFollows : 0));
  // The scalar's own sign is lost, as that bit carries with_kind: 2.5 (0x40200000) with a kind is
  // stored as 0xC0200000, and -4.0 without one as 4.0.
  b.U32((std::bit_cast<uint32_t>(params.scalar) & ~kFollows) | (params.with_kind ? kFollows : 0));
  if (params.with_id) block->words.push_back(params.id);
  if (params.with_kind) b.U16(params.kind_mask).U16(params.flags);
}

AreaBlock WriteAgentParams(const AgentParamsData& params) {
  AreaBlock block;
  AppendAgentParams(&block, params);
  return block;
}

}  // namespace tarn::tools
