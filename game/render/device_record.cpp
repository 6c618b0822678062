#include "game/render/device_record.h"

#include "game/core/guest_ref.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_device_record_pointer{"render.device_record_pointer"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_vertex_shader_profile_id{"render.vertex_shader_profile_id"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_pixel_shader_profile_id{"render.pixel_shader_profile_id"};
bridge::PlacedGuestGlobal<SamplerMap> g_sampler_map{"render.sampler_map"};
bridge::PlacedGuestGlobal<RenderStateDefaults> g_render_state_defaults{"render.render_state_defaults"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_stage_id{"render.render_stage_id"};

uint32_t CurrentGpuDevice() {
  const uint32_t record = *g_device_record_pointer;
  return record != 0 ? uint32_t(core::GuestRef<DeviceRecord>(record).device) : 0;
}

}  // namespace tarn::render
