// Writes the little-endian load streams of instance grids, instance layers (versions 1 and 2)
// and vertex stream sets, as the data blocks of an archive hold them:
//   InstanceLayerStream layer{.version = 2, .value = 1.5f, .template_id = 0x40};
//   layer.grid = {{0, 0, 0, 32, 16, 4}, {{item}, {}}};   // two cells, the first with one item
//   archive.Add(0x1234, type, InstanceLayerIds(layer), WriteInstanceLayer(layer));
// A grid's stream carries one count per cell: the caller gives as many cells as the box makes.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "tools/data_archive/data_archive_writer.h"

namespace tarn::tools {

struct InstanceRecord {
  int16_t position[3] = {0, 0, 0};
  uint16_t scale = 0;
  uint32_t normal = 0;  // signed 10-bit x, y, z from bit 0
  uint16_t height = 0;
  uint16_t spare = 0;
};

struct InstanceGridStream {
  float box[6] = {0, 0, 0, 0, 0, 0};  // minimum x, y, z, maximum x, y, z
  std::vector<std::vector<InstanceRecord>> cells;
};

inline constexpr uint32_t kNoTemplate = 0xFFFFFFFF;

struct InstanceLayerStream {
  uint32_t version = 1;  // 1, or 2 with the four parameter bytes
  float value = 0.0f;
  uint32_t template_id = kNoTemplate;  // travels in the id stream
  uint8_t parameters[4] = {0, 0, 0, 0};
  InstanceGridStream grid;
  std::vector<std::vector<uint32_t>> part_lists;  // passed over by the reader
};

struct VertexStreamSetStream {
  uint16_t positions = 0;  // per stream
  struct Stream {
    uint32_t tag = 0;
    std::vector<float> xyz;  // positions × 3 floats
  };
  std::vector<Stream> streams;
};

// Little-endian fields appended to a byte vector.
class LittleEndianBytes {
 public:
  LittleEndianBytes& U8(uint8_t v) { return Put(v, 1); }
  LittleEndianBytes& U16(uint16_t v) { return Put(v, 2); }
  LittleEndianBytes& U32(uint32_t v) { return Put(v, 4); }
  LittleEndianBytes& F32(float v);
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  LittleEndianBytes& Put(uint32_t v, int width);
  std::vector<uint8_t> bytes_;
};

void WriteInstanceGrid(LittleEndianBytes& out, const InstanceGridStream& grid);
std::vector<uint8_t> WriteInstanceGrid(const InstanceGridStream& grid);
// The layer's fields after the version word (which the object creation entry reads first).
std::vector<uint8_t> WriteInstanceLayer(const InstanceLayerStream& layer);
// The version word followed by the layer.
std::vector<uint8_t> WriteVersionedInstanceLayer(const InstanceLayerStream& layer);
// The id stream of the layer: its template id.
std::vector<uint32_t> InstanceLayerIds(const InstanceLayerStream& layer);
// A set's stream: N is the number of streams (at most 255), V their positions; each stream's
// xyz is written as it is, so a short one makes a stream that is cut.
std::vector<uint8_t> WriteVertexStreamSet(const VertexStreamSetStream& set);

// Named inputs of the readers' fuzz target: a reader byte (0 grid, 1 layer version 1, 2 layer
// version 2, 3 vertex stream set), then a stream: a grid of items, layers of both versions, a set
// of positions, a box that is not a number, counts far past the stream's end, and a layer whose
// grid box needs more cells than a grid holds.
struct InstanceSampleStream {
  const char* name;
  std::vector<uint8_t> bytes;
};
std::vector<InstanceSampleStream> InstanceSampleStreams();

}  // namespace tarn::tools
