// Shader key tables: keys of shader variants with their records, one table for vertex shaders and
// one for pixel shaders (g_batch_tables), more from stored shader sets. A key missing from a table
// is taken from the shader cache or else compiled and stored there; entries are never removed, so
// an index stays valid for the table's life. The render core makes both tables at start-up and
// gives them back at shutdown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/render/shader_keys.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct ShaderKeyTable {
  orvix::be<uint16_t> reference_count;
  orvix::be<uint16_t> count;     // entries in use
  orvix::be<uint16_t> capacity;  // of both arrays, in entries
  orvix::be<uint16_t> recent;    // the entry matched or added last
  orvix::be<uint16_t> previous;  // the one before it
  uint8_t unused10[2];
  orvix::be<uint32_t> keys;    // ShaderKey per entry, in insertion order
  orvix::be<uint32_t> values;  // a GpuBufferRecord per entry (one reference each), or 0: no shader
};
static_assert(offsetof(ShaderKeyTable, keys) == 12 && offsetof(ShaderKeyTable, values) == 16);
static_assert(sizeof(ShaderKeyTable) == 20);

// A capacity of this or more cannot double within 16 bits.
inline constexpr uint32_t kShaderKeyTableLimit = 0x8000;
// What the finds answer when a full table cannot take the key: an index past every entry, whose
// shader is 0.
inline constexpr uint32_t kNoShaderKeyEntry = 0xFFFF;
inline constexpr uint32_t kShaderKeyTableFirstCapacity = 4;

inline uint32_t ShaderKeyTableKey(const ShaderKeyTable& t, uint32_t i) { return t.keys + i * uint32_t(sizeof(ShaderKey)); }
inline uint32_t ShaderKeyTableValue(const ShaderKeyTable& t, uint32_t i) { return t.values + i * uint32_t(sizeof(uint32_t)); }

// The index of the entry for the normalised key (added on a miss); the find normalises a copy of
// its own. The entry's value is the shader record, or 0 when it could not be made.
uint32_t VertexShaderFind(uint32_t table, const ShaderKey& key);
uint32_t PixelShaderFind(uint32_t table, const ShaderKey& key);
// The shader record of entry index, or 0 (no shader, or an index past the entries).
uint32_t ShaderKeyTableShader(uint32_t table, uint32_t index);
// Add the entry of a normalised key missing from the table; its index, or kNoShaderKeyEntry.
uint32_t VertexShaderCreate(uint32_t table, uint32_t key);
uint32_t PixelShaderCreate(uint32_t table, uint32_t key);
// Room for one more entry: the arrays double (a table that has a count but no arrays gets as
// many entries as the count, an empty one 4). False (logged) when the capacity would pass 65,535
// or the heap has no room.
bool ShaderKeyTableGrow(uint32_t table);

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
