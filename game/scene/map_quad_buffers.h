// The map view's quad buffers of the scene renderer (four dynamic vertex buffers of one quad and a
// shared index buffer), and the purge that keeps the renderer's two item lists clear of a batch
// source that is being freed.
#pragma once

#include <cstdint>

namespace tarn::scene {

inline constexpr uint32_t kQuadVerticesPerBuffer = 4;  // quad_buffer_count while the buffers exist
inline constexpr uint32_t kMapQuadVertexSize = 56;     // MapQuadVertex
inline constexpr uint32_t kQuadIndexCount = 6;
// The vertex buffers' creation flags: GPU memory of their own, dynamic.
inline constexpr uint32_t kQuadBufferFlags = 3;

// The six 16-bit indices of quad q: two triangles over the diagonal 4q + 1, 4q + 2.
inline constexpr uint16_t kQuadIndexPattern[kQuadIndexCount] = {0, 1, 2, 2, 1, 3};

// Sets quad_buffer_count to 4, makes the four vertex buffers (4 × 56 bytes each, the size also in
// the record's extra word) and the index buffer with one reference each, and writes the index
// pattern. A record the heap cannot give, or a buffer the library cannot make, is logged and left
// out (0 or without its buffer): the release and the draws skip it.
void MapQuadBuffersCreate(uint32_t renderer);
// Drops the renderer's reference on each buffer record (freeing it at the last one) and clears
// the renderer's fields; quad_buffer_count becomes 0.
void MapQuadBuffersRelease(uint32_t renderer);

// Removes from pointer_list_b, then pointer_list_a, of the renderer (the global one; the first
// argument is not read) every item whose source (its first word) is source or depends on it.
// Nothing without a renderer.
void BatchSourcePurge(uint32_t ignored, uint32_t source);

}  // namespace tarn::scene
