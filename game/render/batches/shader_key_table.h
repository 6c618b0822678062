// The batch code's shader key tables: keys of compiled shaders with their records, one table for
// vertex shaders and one for pixel shaders (g_batch_tables). The render core makes both at start-up
// and gives them back at shutdown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct ShaderKeyTable {
  orvix::be<uint16_t> reference_count;
  orvix::be<uint16_t> count;     // entries in use
  orvix::be<uint16_t> capacity;  // of both arrays, in entries
  orvix::be<uint16_t> recent;    // the entry matched or added last
  orvix::be<uint16_t> previous;  // the one before it
  uint8_t unused10[2];
  orvix::be<uint32_t> keys;    // 8-byte shader keys
  orvix::be<uint32_t> values;  // a GpuBufferRecord per entry (one reference each), or 0
};
static_assert(offsetof(ShaderKeyTable, keys) == 12 && offsetof(ShaderKeyTable, values) == 16);
static_assert(sizeof(ShaderKeyTable) == 20);

// An empty table (game heap, every field 0, no reference), or 0 when the heap has no room.
uint32_t RecordHeader20Create();
// Drop one reference of the table; the last one releases its shader records (vertex: the second
// kind's release, pixel: the first kind's), its two arrays and the table.
void VertexShaderTableRelease(uint32_t table);
void PixelShaderTableRelease(uint32_t table);
// The collector's step over a table: the table once, its two arrays relocated, and each of its
// shader records relocated and marked.
void GcMarkShaderKeyTable(uint32_t table);

}  // namespace tarn::render
