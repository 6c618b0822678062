/*
 * Creates vertex and index buffers for the GPU and drops references on them, on textures and on
 * surfaces. A buffer is two allocations: a GpuResource header on the runtime heap, whose address
 * serves as the handle, and a data block in physical memory. LiveResource checks a handle before
 * GpuResourceDecRef touches its header. The last release frees the header at once, but under the
 * library's lock it passes the data block to RetireReleased, which may free it later. A level
 * surface has no data to retire and drops a reference on its texture instead.
 */
#include "orvix/console/gpu_resources.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "console_log.h"
#include "console_state.h"
#include "gpu_library.h"
#include "gpu_library_hold.h"
#include "orvix/console/graphics.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

std::atomic<uint32_t> g_live_resources{0};
constexpr uint32_t kAnyPhysicalAddress = 0xFFFFFFFF;
constexpr uint32_t kBufferProtect = 0x404;  // read-write, write-combined

uint32_t CreateBuffer(uint32_t type, uint32_t size, uint32_t usage, uint32_t format, uint32_t pool) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return 0;
  const uint32_t resource = state->runtime_heap().Allocate(sizeof(GpuResource));
  // The GPU reads the data: it lives in physical memory (a buffer of 0 bytes gets a page too).
  const uint32_t data = resource ? GuestPhysicalAlloc(std::max(size, 1u), kAnyPhysicalAddress, 0, kBufferProtect) : 0;
  // Zero covers both failures, since the data block is not tried without a header; a header that
  // was obtained goes back to the heap.
  if (data == 0) {
    if (resource) state->runtime_heap().Free(resource);
    ORVIX_LOG_WARN(LogCategory(), "GpuCreate{}Buffer: no room for {} bytes",
                   type == kGpuResourceVertexBuffer ? "Vertex" : "Index", size);
    return 0;
  }
  GpuResource& r = *state->memory().At<GpuResource>(resource);
  r.ref_count = 1;
  r.type = type;
  r.base_address = data;
  r.size = size;
  r.usage = usage;
  r.format = format;
  r.pool = pool;
  g_live_resources.fetch_add(1, std::memory_order_relaxed);
  return resource;
}

}  // namespace

// Returns the header behind a handle, or null. The block size is tested first, so that an address
// without room for a header is refused unread; the type and a nonzero count are checked after
// that.
GpuResource* LiveResource(ConsoleState* state, uint32_t resource) {
  if (!state || state->runtime_heap().BlockSize(resource) < sizeof(GpuResource)) return nullptr;
  GpuResource* r = state->memory().At<GpuResource>(resource);
  const uint32_t type = r->type;
  if ((type != kGpuResourceVertexBuffer && type != kGpuResourceIndexBuffer && type != kGpuResourceTexture &&
       type != kGpuResourceLevelSurface && type != kGpuResourceSurface) ||
      r->ref_count == 0u) {
    return nullptr;
  }
  return r;
}

uint32_t GpuCreateVertexBuffer(uint32_t size, uint32_t usage, uint32_t format, uint32_t pool) {
  return CreateBuffer(kGpuResourceVertexBuffer, size, usage, format, pool);
}

uint32_t GpuCreateIndexBuffer(uint32_t size, uint32_t usage, uint32_t format, uint32_t pool) {
  return CreateBuffer(kGpuResourceIndexBuffer, size, usage, format, pool);
}

uint32_t GpuResourceDecRef(uint32_t resource) {
  ConsoleState* state = ConsoleState::Get();
  GpuResource* r = LiveResource(state, resource);
  if (!r) {
    ORVIX_LOG_WARN(LogCategory(), "GpuResourceDecRef: {:#010x} is not a live GPU resource", resource);
    return 0;
  }
  const uint32_t left = r->ref_count - 1;
  if (left != 0) {
    r->ref_count = left;
    return left;
  }
  if (r->type == kGpuResourceLevelSurface) {
    r->ref_count = 0;
    // Read before Free, because the header holding the texture's address is gone afterwards.
    const uint32_t texture = reinterpret_cast<GpuLevelSurface*>(r)->texture;
    r->type = 0;
    state->runtime_heap().Free(resource);
    g_live_resources.fetch_sub(1, std::memory_order_relaxed);
    if (LiveResource(state, texture)) GpuResourceDecRef(texture);
    return 0;
  }
  {
    // Refused before anything changed: the resource stays live, with its reference.
    const LibraryHold hold = LockLibrary(state->graphics(), "GpuResourceDecRef");
    // The count is still 1 here, so the caller gets 1 back and can release again.
    if (!hold) return r->ref_count;
    GraphicsLibrary& library = state->graphics();
    library.locked_buffers().erase(resource);
    // Draws already sent may still read the data: it goes once the GPU has passed them.
    RetireReleased(*state, r->base_address);  // 0 for surfaces: they live in EDRAM
  }
  // Cleared before the free, so that these bytes no longer pass LiveResource's checks.
  r->ref_count = 0;
  r->type = 0;
  state->runtime_heap().Free(resource);
  g_live_resources.fetch_sub(1, std::memory_order_relaxed);
  return 0;
}

// A negative delta works by unsigned wraparound: -1 becomes 0xFFFFFFFF, and adding that to 5 gives
// 4.
void CountLiveResource(int delta) { g_live_resources.fetch_add(uint32_t(delta), std::memory_order_relaxed); }

uint32_t GpuLiveResourceCount() { return g_live_resources.load(std::memory_order_relaxed); }

}  // namespace orvix::console
