#include "tools/data_archive/instance_streams.h"

#include <bit>

namespace tarn::tools {

LittleEndianBytes& LittleEndianBytes::F32(float v) { return U32(std::bit_cast<uint32_t>(v)); }

LittleEndianBytes& LittleEndianBytes::Put(uint32_t v, int width) {
  for (int i = 0; i < width; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
  return *this;
}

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
  return std::move(out.bytes());
}

namespace {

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

}  // namespace tarn::tools
