// Counted vertex and index buffer records: a 16-byte heap block holding a GpuBufferRecord, whose
// trailing word is a vertex buffer's size at creation (an index buffer's index count). Users add 1
// to the count when they keep one; the last release gives back the GPU buffer, its count in the GPU
// memory count, and the block.
#pragma once

#include <cstdint>

namespace tarn::render {

// A vertex buffer record of size bytes (count 0). 0 (logged, nothing allocated) when the heap has
// no room; a record whose GPU buffer could not be made is still returned, without a buffer.
uint32_t VertexBufferRecordCreate(uint32_t size, uint32_t flags);
// An index buffer record of count 16-bit indices, as VertexBufferRecordCreate.
uint32_t IndexBufferRecordCreate(uint32_t count, uint32_t flags);
// Drops one reference; the last one releases the GPU buffer and frees the block. A record at
// count 0 is refused (logged). Nothing for 0.
void VertexBufferRecordRelease(uint32_t record);
void IndexBufferRecordRelease(uint32_t record);

}  // namespace tarn::render
