// The console graphics library's GPU resources that the game creates directly: vertex buffers
// and index buffers with their reference count. A resource comes from the runtime library's heap,
// its memory from physical memory (GuestPhysicalAlloc), zeroed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace orvix::console {

inline constexpr uint32_t kGpuResourceVertexBuffer = 1;
inline constexpr uint32_t kGpuResourceIndexBuffer = 2;

struct GpuResource {
  be<uint32_t> ref_count;
  be<uint32_t> type;  // kGpuResourceVertexBuffer or kGpuResourceIndexBuffer
  be<uint32_t> base_address;  // the buffer's memory
  be<uint32_t> size;          // bytes
  be<uint32_t> usage;
  be<uint32_t> format;
  be<uint32_t> pool;
};
static_assert(offsetof(GpuResource, base_address) == 8 && sizeof(GpuResource) == 28);

// A vertex buffer of size bytes, cleared, holding one reference; 0 when memory has no room.
uint32_t GpuCreateVertexBuffer(uint32_t size, uint32_t usage, uint32_t format, uint32_t pool);
// An index buffer of size bytes, the same way.
uint32_t GpuCreateIndexBuffer(uint32_t size, uint32_t usage, uint32_t format, uint32_t pool);
// Drops one reference; the last frees the buffer and its memory. Returns the references left.
// Anything that is not a live resource is refused (logged) and 0 returned.
uint32_t GpuResourceDecRef(uint32_t resource);
// Resources created and not yet freed, across guest memories.
uint32_t GpuLiveResourceCount();

}  // namespace orvix::console
