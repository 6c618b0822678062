/*
 * Turns descriptions of grids, layers and vertex stream sets into byte streams through one
 * appender whose calls chain. The layer writers put their own fields around the grid writer's
 * output, and the samples at the end run these writers and add a reader byte in front. Counts are
 * cut to their field's width and not compared with the box or the declared positions, so a
 * description that contradicts itself is written as it stands; some samples depend on that.
 */
#include "tools/data_archive/instance_streams.h"

#include <algorithm>
#include <bit>

namespace tarn::tools {

// Keeps the bit pattern, so a NaN can be written too; 1.5f is 0x3FC00000, stored as 00 00 C0 3F.
LittleEndianBytes& LittleEndianBytes::F32(float v) { return U32(std::bit_cast<uint32_t>(v)); }

LittleEndianBytes& LittleEndianBytes::Put(uint32_t v, int width) {
  for (int i = 0; i < width; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
  return *this;
}

// The number of cells is not in the stream. An empty cell is just a zero count; an item takes 6 +
// 2 + 4 + 2 + 2 = 16 bytes.
void WriteInstanceGrid(LittleEndianBytes& out, const InstanceGridStream& grid) {
  for (float f : grid.box) out.F32(f);
  for (const auto& cell : grid.cells) {
    out.U16(uint16_t(cell.size()));
    for (const InstanceRecord& r : cell) {
      for (int16_t p : r.position) out.U16(uint16_t(p));
      out.U16(r.scale).U32(r.normal).U16(r.height).U16(r.spare);
    }
  }
}

std::vector<uint8_t> WriteInstanceGrid(const InstanceGridStream& grid) {
  LittleEndianBytes out;
  WriteInstanceGrid(out, grid);
  // bytes() returns a reference, so without the move the vector would be copied.
  return std::move(out.bytes());
}

namespace {

// The version decides whether the parameter bytes are written but is not written here itself.
void WriteLayer(LittleEndianBytes& out, const InstanceLayerStream& layer) {
  out.F32(layer.value);
  if (layer.version == 2) {
    for (uint8_t b : layer.parameters) out.U8(b);
  }
  WriteInstanceGrid(out, layer.grid);
  out.U16(uint16_t(layer.part_lists.size()));
  for (const auto& list : layer.part_lists) {
    out.U16(uint16_t(list.size()));
    for (uint32_t w : list) out.U32(w);
  }
}

}  // namespace

std::vector<uint8_t> WriteInstanceLayer(const InstanceLayerStream& layer) {
  LittleEndianBytes out;
  WriteLayer(out, layer);
  return std::move(out.bytes());
}

std::vector<uint8_t> WriteVersionedInstanceLayer(const InstanceLayerStream& layer) {
  LittleEndianBytes out;
  out.U32(layer.version);
  WriteLayer(out, layer);
  return std::move(out.bytes());
}

std::vector<uint32_t> InstanceLayerIds(const InstanceLayerStream& layer) { return {layer.template_id}; }

std::vector<uint8_t> WriteVertexStreamSet(const VertexStreamSetStream& set) {
  LittleEndianBytes out;
  out.U8(uint8_t(set.streams.size())).U16(set.positions);
  for (const auto& stream : set.streams) {
    out.U32(stream.tag);
    for (float f : stream.xyz) out.F32(f);
  }
  return std::move(out.bytes());
}

namespace {

std::vector<uint8_t> Prefixed(uint8_t reader, const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> out(stream.size() + 1);
  out[0] = reader;
  std::copy(stream.begin(), stream.end(), out.begin() + 1);
  return out;
}

InstanceGridStream SampleGrid() {
  // Six cells for a 40 by 20 box: at 16 units a side that is 3 by 2, rounded up. The cells hold 0,
  // 1, 2, 0, 1 and 2 items, so empty ones lie between filled ones.
  InstanceGridStream grid{{0, 0, -2, 40, 20, 6}, {}};
  for (int16_t cell = 0; cell < 6; ++cell) {
    std::vector<InstanceRecord> items;
    for (int16_t k = 0; k < cell % 3; ++k) {
      items.push_back({{int16_t(cell * 100), int16_t(k), -5}, 2000, 0x00F0F0F0u + uint32_t(k), uint16_t(10 + k), 0});
    }
    grid.cells.push_back(items);
  }
  return grid;
}

}  // namespace

std::vector<InstanceSampleStream> InstanceSampleStreams() {
  std::vector<InstanceSampleStream> out;
  out.push_back({"grid", Prefixed(0, WriteInstanceGrid(SampleGrid()))});
  InstanceLayerStream layer{1, 1.5f, kNoTemplate, {3, 4, 5, 6}, SampleGrid(), {{1, 2}, {}, {3, 4, 5}}};
  out.push_back({"layer-v1", Prefixed(1, WriteInstanceLayer(layer))});
  // The same layer again: its stream grows by just the four parameter bytes, which version 1 left
  // out.
  layer.version = 2;
  out.push_back({"layer-v2", Prefixed(2, WriteInstanceLayer(layer))});
  VertexStreamSetStream set{4, {{0x11, std::vector<float>(12, 0.5f)}, {0x22, std::vector<float>(12, -3.0f)}}};
  out.push_back({"vertex-streams", Prefixed(3, WriteVertexStreamSet(set))});
  InstanceGridStream nan_box{{0, 0, 0, std::numeric_limits<float>::quiet_NaN(), 16, 0}, {}};
  out.push_back({"grid-nan-box", Prefixed(0, WriteInstanceGrid(nan_box))});
  LittleEndianBytes huge;
  for (float f : {0.0f, 0.0f, 0.0f, 16.0f, 16.0f, 0.0f}) huge.F32(f);
  // The first cell claims 65535 items, but only four bytes follow, less than one item.
  huge.U16(0xFFFF).U32(0x01020304);
  out.push_back({"grid-huge-count", Prefixed(0, huge.bytes())});
  // A layer whose grid box needs 300 × 300 cells, more than a grid holds.
  InstanceLayerStream wide{2, 1e6f, kNoTemplate, {1, 2, 3, 4}, {{0, 0, 0, 4800, 4800, 0}, {}}, {}};
  out.push_back({"layer-v2-grid-past-the-cell-limit", Prefixed(2, WriteInstanceLayer(wide))});
  LittleEndianBytes huge_set;
  // Claims 255 streams of 65535 positions and ends after the first stream's tag.
  huge_set.U8(255).U16(0xFFFF).U32(7);
  out.push_back({"vertex-streams-huge-counts", Prefixed(3, huge_set.bytes())});
  return out;
}

}  // namespace tarn::tools
