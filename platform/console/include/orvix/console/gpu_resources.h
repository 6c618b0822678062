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
inline constexpr uint32_t kGpuResourceTexture = 3;
inline constexpr uint32_t kGpuResourceSurface = 4;
inline constexpr uint32_t kGpuResourceLevelSurface = 6;  // GpuLevelSurface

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

// A texture: the resource fields (base_address the one physical block of all its levels, size its
// bytes), then the texture fetch constant the GPU samples it through, as the probes read it.
struct GpuTexture {
  GpuResource resource;
  be<uint32_t> fetch[6];  // the texture's own fetch constant; sampler states are folded in at bind
  be<uint32_t> width;
  be<uint32_t> height;
  be<uint32_t> depth;     // 1 for 2D, 6 for a cube, the slices of a volume
  be<uint32_t> levels;
  be<uint32_t> kind;      // kGpuTexture2D, kGpuTextureVolume or kGpuTextureCube
  be<uint32_t> locked_levels;  // bit l: level l is locked
};
static_assert(offsetof(GpuTexture, fetch) == 28 && offsetof(GpuTexture, width) == 52);
static_assert(offsetof(GpuTexture, locked_levels) == 72 && sizeof(GpuTexture) == 76);
inline constexpr uint32_t kGpuTexture2D = 3;
inline constexpr uint32_t kGpuTextureVolume = 4;
inline constexpr uint32_t kGpuTextureCube = 5;

// One level of a texture as a resource of its own (GpuTextureGetSurfaceLevel): it holds a
// reference on a library texture; a texture header has no count and must outlive the surface.
struct GpuLevelSurface {
  GpuResource resource;  // no memory of its own: base_address and size 0
  be<uint32_t> texture;
  be<uint32_t> level;
};
static_assert(offsetof(GpuLevelSurface, texture) == 28 && sizeof(GpuLevelSurface) == 36);

// A vertex buffer of size bytes, cleared, holding one reference; 0 when memory has no room.
uint32_t GpuCreateVertexBuffer(uint32_t size, uint32_t usage, uint32_t format, uint32_t pool);
// An index buffer of size bytes, the same way.
uint32_t GpuCreateIndexBuffer(uint32_t size, uint32_t usage, uint32_t format, uint32_t pool);
// Drops one reference (buffers, textures and level surfaces); the last frees the resource and its memory. Returns the references left.
// Anything that is not a live resource is refused (logged) and 0 returned.
uint32_t GpuResourceDecRef(uint32_t resource);
// Resources created and not yet freed, across guest memories.
uint32_t GpuLiveResourceCount();

}  // namespace orvix::console
