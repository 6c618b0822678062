// The render device record: one big-endian record in guest memory that every render subsystem
// reaches through DeviceRecordPointer. It holds the graphics device, the presentation set-up, the
// render-state save stacks, the saved render-target stack, the built-in shader pairs, the render
// textures and the gamma ramp. Fields without a name belong to parts of the layer not built yet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "game/render/render_target.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kSaveStackDepth = 8;
// A state's stack of saved values: slot i - 1 holds the i-th, slot count - 1 the most recent.
struct RenderStateSaveStack {
  orvix::be<uint32_t> count;
  orvix::be<uint32_t> values[kSaveStackDepth];
};
static_assert(sizeof(RenderStateSaveStack) == 36);

// The stacks are indexed by the state offset itself, so only every fourth one is used; offsets at
// or past this reach the saved render-target stack.
inline constexpr uint32_t kSaveStackCount = 402;
inline constexpr uint32_t kShaderPairCount = 31;
inline constexpr uint32_t kSavedRenderTargetCount = 16;
inline constexpr uint32_t kGammaEntries = 256;

// The device record keeps the screen's own render target as the first bytes of a
// RenderTargetRecord, those before the viewport: the screen's viewport is the display's.
inline constexpr uint32_t kScreenTargetBytes = offsetof(RenderTargetRecord, viewport_x);
static_assert(kScreenTargetBytes == 172);

// A vertex of the device's full-screen quad: position, then texture coordinate.
struct DeviceQuadVertex {
  orvix::be<float> x, y, z;
  orvix::be<float> u, v;
};
static_assert(sizeof(DeviceQuadVertex) == 20);

struct DeviceRecord {
  uint8_t hud_built;  // set by the HUD pass list's build after a rebuild
  uint8_t bytes1[3];
  orvix::be<uint32_t> device;              // +4: the graphics library's device object
  orvix::be<uint32_t> capability_record;   // +8: 304 bytes (orvix::console::GpuDeviceCaps)
  orvix::be<uint32_t> present_parameters;  // +12: 124 bytes; its first two words are the display size
  uint8_t clear_request;                   // +16: the next full frame end clears all targets
  uint8_t bytes17[3];
  orvix::be<uint32_t> fade_shader_b;      // +20
  orvix::be<uint32_t> fade_shader_a;      // +24
  orvix::be<uint32_t> fade_state_object;  // +28
  orvix::be<uint32_t> fade_colour;        // +32: ARGB
  orvix::be<float> fade_rate;             // +36
  orvix::be<float> hold_rate;             // +40
  orvix::be<float> hold_level;            // +44
  orvix::be<float> fade_level;            // +48
  uint8_t fade_mode;                      // +52
  uint8_t started;                        // +53
  uint8_t bytes54[2];
  orvix::be<uint32_t> resolve_target;     // +56: RenderTexture the map view resolves its masks into, or 0
  uint8_t bytes60[160];
  orvix::be<uint32_t> startup_objects[2];  // +220: engine objects the start-up makes
  // +228 to +244: the two reduction targets, then three further render textures.
  orvix::be<uint32_t> render_textures_a[5];
  uint8_t render_textures_cleared;           // +248
  uint8_t ramp_texture_filled;               // +249
  uint8_t bytes250[2];
  orvix::be<uint32_t> render_textures_b[4];  // +252 to +264: the grid pass's filter targets 1 to 4
  orvix::be<uint32_t> vertex_declaration_a;  // +268: bound with every shader pair
  orvix::be<uint32_t> ramp_texture;          // +272: 256 x 16
  orvix::be<uint32_t> small_texture;         // +276: 16 x 16
  orvix::be<uint32_t> noise_textures[2];     // +280, +284: 64 x 64
  uint8_t noise_textures_filled;             // +288
  uint8_t bytes289[3];
  // +292: RenderTexture pointers, the texture target array; views take theirs from here and give
  // them back, and the device release destroys what is left.
  core::ShortArray deferred_release;
  uint8_t bytes300[8];
  orvix::be<uint32_t> shader_b[kShaderPairCount];  // +308: kind-B shader record of pair k
  orvix::be<uint32_t> shader_a[kShaderPairCount];  // +432: kind-A shader record of pair k
  uint8_t shader_pairs_loaded;                     // +556
  uint8_t bytes557[3];
  orvix::be<uint32_t> multisample_request;  // +560
  uint8_t bytes564[4];
  orvix::be<float> max_point_size;  // +568
  // +572: not 0: GPU queries come from and go back to a query set's second pool.
  orvix::be<uint32_t> mode_word;
  orvix::be<uint32_t> word576;  // +576: 0 at start-up
  RenderStateSaveStack save_stacks[kSaveStackCount];  // +580
  orvix::be<uint32_t> render_target_count;            // +15052
  RenderTargetRecord render_targets[kSavedRenderTargetCount];  // +15056
  orvix::be<uint32_t> vertex_declarations;       // +17936: array of declarations
  orvix::be<uint16_t> vertex_declaration_count;  // +17940
  uint8_t bytes17942[2];
  orvix::be<uint32_t> front_textures[2];  // +17944, +17948
  uint8_t front_index;                    // +17952
  uint8_t bytes17953[3];
  uint8_t screen_target[kScreenTargetBytes];  // +17956: reached through ScreenTarget
  core::ShortArray edram_free;       // +18128: EdramRangeEntry words
  core::ShortArray edram_shared;     // +18136
  orvix::be<uint32_t> builtin_shader_b;  // +18144: GpuBufferRecords, one reference each, or 0
  orvix::be<uint32_t> builtin_shader_a;  // +18148
  DeviceQuadVertex device_quad[4];       // +18152
  orvix::be<uint32_t> quad_declaration;  // +18232
  uint8_t bytes18236[4];
  orvix::be<float> gamma_value;  // +18240
  orvix::be<uint16_t> gamma_ramp[3][kGammaEntries];  // +18244: red, green, blue
};
static_assert(offsetof(DeviceRecord, device) == 4 && offsetof(DeviceRecord, clear_request) == 16);
static_assert(offsetof(DeviceRecord, fade_colour) == 32 && offsetof(DeviceRecord, fade_mode) == 52);
static_assert(offsetof(DeviceRecord, started) == 53 && offsetof(DeviceRecord, startup_objects) == 220);
static_assert(offsetof(DeviceRecord, resolve_target) == 56);
static_assert(offsetof(DeviceRecord, render_textures_a) == 228);
static_assert(offsetof(DeviceRecord, render_textures_cleared) == 248 && offsetof(DeviceRecord, render_textures_b) == 252);
static_assert(offsetof(DeviceRecord, vertex_declaration_a) == 268 && offsetof(DeviceRecord, noise_textures) == 280);
static_assert(offsetof(DeviceRecord, noise_textures_filled) == 288 && offsetof(DeviceRecord, deferred_release) == 292);
static_assert(offsetof(DeviceRecord, shader_b) == 308 && offsetof(DeviceRecord, shader_a) == 432);
static_assert(offsetof(DeviceRecord, shader_pairs_loaded) == 556 && offsetof(DeviceRecord, multisample_request) == 560);
static_assert(offsetof(DeviceRecord, max_point_size) == 568 && offsetof(DeviceRecord, mode_word) == 572);
static_assert(offsetof(DeviceRecord, word576) == 576);
static_assert(offsetof(DeviceRecord, save_stacks) == 580 && offsetof(DeviceRecord, render_target_count) == 15052);
static_assert(offsetof(DeviceRecord, render_targets) == 15056 && offsetof(DeviceRecord, vertex_declarations) == 17936);
static_assert(offsetof(DeviceRecord, vertex_declaration_count) == 17940 && offsetof(DeviceRecord, front_textures) == 17944);
static_assert(offsetof(DeviceRecord, front_index) == 17952 && offsetof(DeviceRecord, screen_target) == 17956);
static_assert(offsetof(DeviceRecord, edram_free) == 18128 && offsetof(DeviceRecord, edram_shared) == 18136);
static_assert(offsetof(DeviceRecord, builtin_shader_b) == 18144 && offsetof(DeviceRecord, builtin_shader_a) == 18148);
static_assert(offsetof(DeviceRecord, device_quad) == 18152 && offsetof(DeviceRecord, quad_declaration) == 18232);
static_assert(offsetof(DeviceRecord, gamma_value) == 18240 && offsetof(DeviceRecord, gamma_ramp) == 18244);
static_assert(sizeof(DeviceRecord) == 19780);
static_assert(offsetof(DeviceRecord, screen_target) + kScreenTargetBytes == offsetof(DeviceRecord, edram_free));

// The screen target as the record it is the start of. Its viewport words would be the EDRAM free
// list's: they are neither read nor written through it.
inline RenderTargetRecord& ScreenTarget(DeviceRecord& d) {
  return *reinterpret_cast<RenderTargetRecord*>(d.screen_target);
}
inline const RenderTargetRecord& ScreenTarget(const DeviceRecord& d) {
  return *reinterpret_cast<const RenderTargetRecord*>(d.screen_target);
}

inline constexpr uint32_t kSamplerSlotCount = 16;
inline constexpr uint32_t kRenderStateDefaultCount = 14;

// DeviceRecordPointer: the device record, 0 until the renderer starts.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_device_record_pointer;
// The shader profiles chosen at start-up (indexes into the compiler's profile names).
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_vertex_shader_profile_id;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_pixel_shader_profile_id;
// The sampler number of each logical sampler slot.
struct SamplerMap {
  orvix::be<uint32_t> sampler[kSamplerSlotCount];
};
extern bridge::PlacedGuestGlobal<SamplerMap> g_sampler_map;
struct RenderStateDefaults {
  orvix::be<uint32_t> values[kRenderStateDefaultCount];
};
extern bridge::PlacedGuestGlobal<RenderStateDefaults> g_render_state_defaults;
// RenderStageId: the number of the shader pair last bound.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_stage_id;

// The device record's graphics device, 0 without a record.
uint32_t CurrentGpuDevice();

// Allocates and clears the device record, stores it in g_device_record_pointer and starts the
// device at 640 x 480 (DeviceInit). 1; or 0 with the pointer 0 and everything the start-up made
// released. Without room for the record nothing is started.
uint32_t DeviceRecordCreate();

// A reference-counted holder of one library resource.
struct GpuHolder {
  orvix::be<uint16_t> ref_count;
  orvix::be<uint16_t> unused;
  orvix::be<uint32_t> resource;  // 0 when none
};
static_assert(offsetof(GpuHolder, resource) == 4 && sizeof(GpuHolder) == 8);

// Drops one reference; the last one gives the resource back under the device lock (when there is
// one) and frees the holder. A holder already at 0 is left as it is (logged).
void GpuHolderRelease(uint32_t holder);

// The console's cube face of the engine's face index i: 0, 1, 4, 5, 2, 3; 0 past the sixth.
uint32_t CubeFaceFromIndex(uint32_t i);

}  // namespace tarn::render
