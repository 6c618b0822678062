/*
 * Defines the globals the grid passes share, gives the parameters, blur values and colour keys
 * their starting contents, and resolves handles to textures. The lookups chain: a device record
 * offset or the current grid view yields a RenderTexture, that yields a texture record, and the
 * record yields the texture. A 0 at any link means absent and passes through as 0.
 */
#include "game/render/grid_pass_records.h"

#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/gpu_resource.h"
#include "game/render/resources/texture.h"
#include "game/render/view_record.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_current_grid_view{"render.current_grid_view"};
bridge::PlacedGuestGlobal<uint8_t> g_alt_render_mode_flag{"render.alt_render_mode_flag"};
bridge::PlacedGuestGlobal<uint8_t> g_grid_scroll_hold{"render.grid_scroll_hold"};
bridge::PlacedGuestGlobal<GridEffectParams> g_grid_effect_params{"render.grid_effect_params"};
bridge::PlacedGuestGlobal<BlurParams> g_blur_params{"render.blur_params"};
bridge::PlacedGuestGlobal<ColourKeyTable> g_colour_key_table{"render.colour_key_table"};

void GridPassGlobalsInit() {
  GridEffectParams& p = *g_grid_effect_params;
  // Clearing has to come first, since it would wipe values set before it; it also zeroes the byte
  // ranges that no line below writes.
  p = {};
  p.noise_w = 0.5f;
  p.history_blend = 0.9f;
  p.alternate_a = {1.0f, 1.0f, 1.0f, 1.0f};
  p.alternate_b = {0.0f, 0.0f, 0.0f, 0.0f};
  p.grid_vertex_9 = {0.0f, 0.0f, 1.0f, 1.0f};
  p.composite_value = 1.0f;
  p.grid_vertex_8 = {1.0f, 1.0f, 0.0f, 0.0f};
  p.scroll_step = 1.0f / 512.0f;
  p.grid_vertex_10 = {0.0f, 0.0f, 0.0f, 1.0f};
  p.grid_pixel_1 = {0.25f, 0.25f, 0.25f, 1.0f};
  *g_blur_params = {2.0f, 1.0f, 1.0f};
  // Black through blue, cyan, green, yellow, red and magenta to white.
  constexpr float kKeys[kColourKeyCount][3] = {
      {0, 0, 0}, {0, 0, 255}, {0, 255, 255}, {0, 255, 0}, {255, 255, 0}, {255, 0, 0}, {255, 0, 255}, {255, 255, 255}};
  // The keys keep the 0 to 255 scale of the table above; nothing is normalised here.
  for (uint32_t k = 0; k < kColourKeyCount; ++k) g_colour_key_table->keys[k] = {kKeys[k][0], kKeys[k][1], kKeys[k][2]};
}

uint32_t DeviceRenderTexture(uint32_t device_record, uint32_t offset) {
  const DeviceRecord& r = core::GuestRef<DeviceRecord>(device_record);
  constexpr uint32_t kA = offsetof(DeviceRecord, render_textures_a), kB = offsetof(DeviceRecord, render_textures_b);
  constexpr uint32_t kWord = sizeof(orvix::be<uint32_t>);
  // Without this test an offset inside a word, such as 230, would round down to a neighbouring
  // entry.
  if (offset % kWord != 0) return 0;
  // With the first array at 228, offset 236 picks entry (236 - 228) / 4 = 2, while 248 lies
  // between the two arrays and ends at the final 0.
  if (offset >= kA && offset < kA + sizeof(r.render_textures_a)) return r.render_textures_a[(offset - kA) / kWord];
  if (offset >= kB && offset < kB + sizeof(r.render_textures_b)) return r.render_textures_b[(offset - kB) / kWord];
  return 0;
}

uint32_t GridViewRenderTexture() {
  const uint32_t view = *g_current_grid_view;
  return view != 0 ? uint32_t(core::GuestRef<ViewRecord>(view).gpu_resource) : 0u;
}

uint32_t TextureRecordTexture(uint32_t texture_record) {
  return texture_record != 0 ? uint32_t(core::GuestRef<TextureRecord>(texture_record).texture) : 0;
}

uint32_t RenderTextureTexture(uint32_t render_texture) {
  return render_texture != 0 ? TextureRecordTexture(core::GuestRef<RenderTexture>(render_texture).texture) : 0;
}

}  // namespace tarn::render
