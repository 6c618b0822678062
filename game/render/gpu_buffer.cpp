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
