/*
 * Creates vertex and index buffers for caller-supplied records and keeps a running byte count of
 * the memory they take. A creation adds its size to g_gpu_memory_count and stores the same size in
 * the record, which is where the release finds what to take off again. A resource of 0 marks a
 * record that holds nothing, after a failed creation as after a release.
 */
#include "game/render/gpu_buffer.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/device_lock.h"
#include "orvix/console/gpu_resources.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_gpu_memory_count{"render.gpu_memory_count"};

namespace {

// Usage64 wins when both usage flags are set. Dynamic with Usage64 and no OwnMemory gives
// kGpuUsageDynamic, kGpuUsage64 and kGpuUsageDefaultMemory together.
uint32_t VertexBufferUsage(uint32_t flags) {
  uint32_t usage = (flags & kGpuBufferFlagDynamic) ? kGpuUsageDynamic : 0;
  if (flags & kGpuBufferFlagUsage64) {
    usage |= kGpuUsage64;
  } else if (flags & kGpuBufferFlagUsage256) {
    usage |= kGpuUsage256;
  }
  if (!(flags & kGpuBufferFlagOwnMemory)) usage |= kGpuUsageDefaultMemory;
  return usage;
}

}  // namespace

// The record is overwritten even when the creation fails, so a buffer it still holds has to be
// released first or its address is lost.
uint32_t GpuBufferCreateA(uint32_t record, uint32_t size, uint32_t flags) {
  const uint32_t buffer = orvix::console::GpuCreateVertexBuffer(size, VertexBufferUsage(flags), 0, 0);
  GpuBufferRecord& r = core::GuestRef<GpuBufferRecord>(record);
  r.flags = uint8_t(flags);
  r.byte2 = 0;
  r.ref_count = 0;
  r.resource = buffer;
  if (buffer == 0) {
    // Size 0 as well: the releases then take nothing off the count.
    ORVIX_LOG_ERROR(core::CoreLog(), "GpuBufferCreateA: no GPU buffer of {} bytes", size);
    r.size = 0;
    return 0;
  }
  r.size = size;
  orvix::add_shared_be(*g_gpu_memory_count, uint32_t(size));
  return buffer;
}

uint32_t GpuBufferCreateB(uint32_t record, uint32_t count, uint32_t flags) {
  const uint32_t usage = (flags & kGpuBufferFlagDynamic) ? kGpuUsageDynamic : 0;
  // Two bytes per index, computed in 64 bits: a count of 0x80000000 gives 0x100000000, which is
  // refused below, where 32 bits would have wrapped to 0.
  const uint64_t size = uint64_t(count) * 2;
  const uint32_t buffer = size <= UINT32_MAX ? orvix::console::GpuCreateIndexBuffer(uint32_t(size), usage, 0, 0) : 0;
  GpuBufferRecord& r = core::GuestRef<GpuBufferRecord>(record);
  r.ref_count = 0;
  r.byte2 = 0;
  r.flags = uint8_t(flags);
  r.resource = buffer;
  if (buffer == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "GpuBufferCreateB: no GPU buffer of {} indices", count);
    r.size = 0;
    r.extra = 0;
    return 0;
  }
  r.size = uint32_t(size);
  r.extra = count;
  *g_gpu_memory_count = *g_gpu_memory_count + uint32_t(size);
  return buffer;
}

void GpuBufferReleaseB(uint32_t record) {
  GpuBufferRecord& r = core::GuestRef<GpuBufferRecord>(record);
  // The first release zeroes resource, so a second one on the same record ends here and takes
  // nothing off the count.
  if (r.resource == 0u) return;
  DeviceLockEnter();
  orvix::console::GpuResourceDecRef(r.resource);
  // Kept aside because the field is zeroed before the count is lowered.
  const uint32_t size = r.size;
  r.resource = 0;
  r.size = 0;
  *g_gpu_memory_count = *g_gpu_memory_count - size;
  DeviceLockLeave();
}

// A record whose creation failed counted nothing, so the release takes nothing off: the same as
// GpuBufferReleaseB.
void GpuBufferRelease(uint32_t record) { GpuBufferReleaseB(record); }

}  // namespace tarn::render
