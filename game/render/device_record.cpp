/*
 * Creates the device record and publishes it through a global pointer that the device lock and the
 * start-up read back. The remaining helpers look up the current graphics device, count down a
 * shared resource holder and reorder cube faces.
 */
#include "game/render/device_record.h"

#include <iterator>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/device_startup.h"
#include "game/render/render_target_stack.h"
#include "orvix/console/gpu_resources.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_device_record_pointer{"render.device_record_pointer"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_vertex_shader_profile_id{"render.vertex_shader_profile_id"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_pixel_shader_profile_id{"render.pixel_shader_profile_id"};
bridge::PlacedGuestGlobal<SamplerMap> g_sampler_map{"render.sampler_map"};
bridge::PlacedGuestGlobal<RenderStateDefaults> g_render_state_defaults{"render.render_state_defaults"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_stage_id{"render.render_stage_id"};

namespace {

inline constexpr uint32_t kScreenWidth = 640;
inline constexpr uint32_t kScreenHeight = 480;

}  // namespace

uint32_t CurrentGpuDevice() {
  const uint32_t record = *g_device_record_pointer;
  return record != 0 ? uint32_t(core::GuestRef<DeviceRecord>(record).device) : 0;
}

uint32_t DeviceRecordCreate() {
  const uint32_t record = core::NewLockedZeroed(sizeof(DeviceRecord));
  *g_device_record_pointer = record;
  // The set-up would write through a null record.
  if (record == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "DeviceRecordCreate: no room for the device record");
    return 0;
  }
  // The pointer must already be set here: DeviceInit reads the record back through it once
  // DeviceStartup has succeeded. On failure it is cleared only after the release, which still runs
  // with the record published.
  if (DeviceInit(record, 0, kScreenWidth, kScreenHeight, 0) == kDeviceStartupOk) return 1;
  RenderTargetStackRelease(record);
  *g_device_record_pointer = 0;
  return 0;
}

void GpuHolderRelease(uint32_t holder) {
  GpuHolder& h = core::GuestRef<GpuHolder>(holder);
  const uint16_t count = h.ref_count;
  // A release past the last would wrap the count and keep a freed holder alive.
  if (count == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "GpuHolderRelease: holder {:#x} has no reference left", holder);
    return;
  }
  h.ref_count = uint16_t(count - 1);
  // Only the step from 1 to 0 goes on; a count of 2 becomes 1 and the holder stays.
  if (count != 1) return;
  if (const uint32_t resource = h.resource; resource != 0) {
    // The lock covers just the library's decrement; the holder's memory is freed after it is left.
    DeviceLockEnter();
    orvix::console::GpuResourceDecRef(resource);
    DeviceLockLeave();
  }
  core::HeapFreeLocked(holder);
}

uint32_t CubeFaceFromIndex(uint32_t i) {
  // The second and third pairs change places: index 2 gives 4 and 3 gives 5, while 4 gives 2 and 5
  // gives 3.
  constexpr uint32_t kFaces[] = {0, 1, 4, 5, 2, 3};
  return i < std::size(kFaces) ? kFaces[i] : 0;
}

}  // namespace tarn::render
