// Vertex buffer records of the render resources: a GpuBufferRecord followed by the byte size it
// was made for.
#pragma once

#include <cstdint>

namespace tarn::render {

// A record of the given byte size with a vertex buffer of that size made with flags
// (GpuBufferCreateA), the size in its trailing word and reference count 0; 0 (logged) when the heap
// has no room. A record whose GPU side failed has no buffer (resource 0). A least form until the
// resources' buffer code is built: it records its call.
uint32_t Alloc16Construct(uint32_t size, uint32_t flags);

}  // namespace tarn::render
