/*
 * Binds a texture record's own surfaces and viewport to the console device, following the record
 * to its description and the global device record to the device.
 */
#include "game/render/resources/render_target_setup.h"

#include <cstddef>

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/render/device_record.h"
#include "game/render/gpu_resource.h"
#include "game/render/render_target.h"
#include "game/render/render_target_resolve.h"
#include "game/render/resources/texture.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

void SetupRenderTarget(uint32_t texture, uint8_t flag) {
  core::LeastFormCallRecord("SetupRenderTarget", texture, flag);
  const uint32_t description = core::GuestRef<TextureRecord>(texture).render_target;
  const uint32_t record = *g_device_record_pointer;
  // The call is already recorded by now, so a missing description or device record skips only the
  // binding.
  if (description == 0 || record == 0) return;
  const RenderTargetRecord& d = core::GuestRef<RenderTargetRecord>(description);
  const uint32_t device = core::GuestRef<DeviceRecord>(record).device;
  // A resource field of 0 gives surface 0 instead of a read through guest address 0.
  auto surface = [](uint32_t resource) {
    return resource != 0 ? uint32_t(core::GuestRef<GpuResourceRecord>(resource).surface) : 0u;
  };
  orvix::console::GpuSetRenderTargetEntry(device, 0, surface(d.colour_surface));
  orvix::console::GpuSetDepthStencilSurface(device, surface(d.depth_surface));
  DeviceSetViewportRect(record, description + uint32_t(offsetof(RenderTargetRecord, viewport_x)));
}

}  // namespace tarn::render
