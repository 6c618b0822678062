#include "game/render/gpu_buffer.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/device_lock.h"
#include "orvix/console/gpu_resources.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_gpu_memory_count{"render.gpu_memory_count"};

bool GpuBufferCreateA(uint32_t record, uint32_t size, uint32_t flags, uint32_t a, uint32_t b) {
  GpuBufferRecord& r = core::GuestRef<GpuBufferRecord>(record);
  const uint32_t resource = orvix::console::GpuCreateVertexBuffer(size, flags, a, b);
  r.ref_count = 0;
  r.byte2 = 0;
  if (resource == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "GpuBufferCreateA: no GPU buffer of {} bytes", size);
    r.resource = 0;
    r.size = 0;
    return false;
  }
  r.resource = resource;
  r.size = size;
  *g_gpu_memory_count = *g_gpu_memory_count + size;
  return true;
}

bool GpuBufferCreateB(uint32_t record, uint32_t count, uint32_t flags) {
  GpuBufferRecord& r = core::GuestRef<GpuBufferRecord>(record);
  const uint32_t usage = (flags & kGpuBufferFlagDynamic) ? kGpuUsageDynamic : 0;
  const uint64_t size = uint64_t(count) * 2;
  const uint32_t resource = size <= UINT32_MAX ? orvix::console::GpuCreateIndexBuffer(uint32_t(size), usage, 0, 0) : 0;
  r.ref_count = 0;
  r.byte2 = 0;
  r.flags = uint8_t(flags);
  r.resource = resource;
  if (resource == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "GpuBufferCreateB: no GPU buffer of {} indices", count);
    r.size = 0;
    r.extra = 0;
    return false;
  }
  r.size = uint32_t(size);
  r.extra = count;
  *g_gpu_memory_count = *g_gpu_memory_count + uint32_t(size);
  return true;
}

void GpuBufferReleaseB(uint32_t record) {
  GpuBufferRecord& r = core::GuestRef<GpuBufferRecord>(record);
  if (r.resource == 0u) return;
  DeviceLockEnter();
  orvix::console::GpuResourceDecRef(r.resource);
  const uint32_t size = r.size;
  r.resource = 0;
  r.size = 0;
  *g_gpu_memory_count = *g_gpu_memory_count - size;
  DeviceLockLeave();
}

void GpuBufferRelease(uint32_t record) {
  GpuBufferRecord& r = core::GuestRef<GpuBufferRecord>(record);
  if (r.resource != 0u) {
    DeviceLockEnter();
    orvix::console::GpuResourceDecRef(r.resource);
    DeviceLockLeave();
  }
  const uint32_t size = r.size;
  r.resource = 0;
  r.size = 0;
  *g_gpu_memory_count = *g_gpu_memory_count - size;
}

}  // namespace tarn::render
