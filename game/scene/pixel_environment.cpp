/*
 * Loads the pixel shaders' frame inputs from the renderer record: in batch mode the first loaded
 * light's parameters, position and texture, then the camera rotation and the environment texture.
 * The parameters are stored in the record's pixel_params first and written to the device's
 * constant shadow from that address, so PixelParamsDefault replaces what the light left there by
 * the same two steps.
 */
#include "game/scene/pixel_environment.h"

#include <cstddef>

#include "bridge/guest_global.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/lights/light_slots.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/materials/light_blend_bind.h"
#include "game/render/renderer.h"
#include "game/render/resources/texture.h"
#include "game/scene/scene_frame.h"
#include "game/scene/scene_renderer.h"
#include "orvix/console/graphics.h"
#include "orvix/log.h"

namespace tarn::scene {

namespace {

namespace console = orvix::console;
using render::SceneRenderer;

// Added to a register number to index the shadow: kPsRegPixelParams 10 gives 256 + 10 = 266,
// kPsRegLightPosition 4 gives 260.
constexpr uint32_t kPixelRegisterBase = 256;  // pixel register n of the constant shadow
constexpr uint32_t kPositionRow = 3;
constexpr uint32_t kRotationColumns = 3;

struct RotationBlock {
  orvix::be<float> rows[kRotationColumns][4];
};
static_assert(sizeof(RotationBlock) == 48);

// In guest memory: the library reads the constants from there.
bridge::PlacedGuestGlobal<RotationBlock> g_rotation_block{"scene.pixel_rotation_block"};

uint32_t Device() { return render::CurrentGpuDevice(); }

// The first loaded light: its level, its frame flag and, with a root, its position and texture.
void LoadedLightSetup(uint32_t renderer, SceneRenderer& r, uint32_t device) {
  const uint32_t light = r.loaded_records[0];
  if (light == 0) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(),
                            "PixelEnvironmentSetup: batch mode without a loaded record; its light is skipped");
    return;
  }
  render::LoadedRecord& l = core::GuestRef<render::LoadedRecord>(light);
  l.third_pair_factor = kFullWeight;
  // Clears just this bit: flags 0x1003 become 0x0003.
  render::LoadedRecordSetFlags(light, uint16_t(l.flags & ~kLoadedLightFrameFlag));
  r.pixel_params[0] = float(core::GuestRef<render::LoadedRecord>(r.loaded_records[0]).third_pair_factor);
  r.pixel_params[1] = kDepthClearValue;
  // Without a chain root the record's parameters have changed, but no register or sampler is
  // written here.
  if (const uint32_t root = render::ResolveChainRoot(light); root != 0) {
    render::ConstantShadowWrite(device, kPixelRegisterBase + kPsRegPixelParams,
                                renderer + uint32_t(offsetof(SceneRenderer, pixel_params)));
    // A slot without a matrix leaves the position register as it was; the texture is still bound.
    if (const uint32_t matrix = render::RecordSlotMatrix(l.slot); matrix != 0) {
      render::ConstantShadowWrite(device, kPixelRegisterBase + kPsRegLightPosition,
                                  matrix + uint32_t(offsetof(math::Matrix44, m[kPositionRow])));
    }
    console::GpuSetTexture(device, kSamplerLoadedLight, render::RenderSetFirstTexture(root));
  }
}

}  // namespace

void PixelEnvironmentSetup(uint32_t renderer) {
  SceneRenderer& r = core::GuestRef<SceneRenderer>(renderer);
  const uint32_t device = Device();
  if (r.batch_mode != 0) {
    LoadedLightSetup(renderer, r, device);
    console::GpuSetTexture(device, kSamplerLoadedLightAux, 0);
  }
  // Transposes while copying: register 27 + c receives column c, so c = 1 fills register 28 with
  // m[0][1], m[1][1], m[2][1] and m[3][1].
  for (uint32_t c = 0; c < kRotationColumns; ++c) {
    for (uint32_t row = 0; row < 4; ++row) g_rotation_block->rows[c][row] = float(r.camera_to_world.m[row][c]);
  }
  console::GpuSetPixelShaderConstants(device, kPsRegCameraRotation, g_rotation_block.address(), kRotationColumns);
  // A render mode other than 0, or no texture record, binds 0, so an earlier environment texture
  // does not stay on the sampler.
  const uint32_t texture = r.texture;
  const uint32_t environment =
      r.render_mode == 0 && texture != 0 ? uint32_t(core::GuestRef<render::TextureRecord>(texture).texture) : 0;
  console::GpuSetTexture(device, kSamplerEnvironment, environment);
}

void PixelParamsDefault() {
  const uint32_t renderer = *render::g_renderer;
  if (renderer == 0) return;
  SceneRenderer& r = core::GuestRef<SceneRenderer>(renderer);
  // The loaded mark goes from 0 to 1 only while the switch is on and is not cleared here; the
  // parameters are reset either way.
  if (r.pixel_param_switch != 0 && r.pixel_param_loaded == 0) r.pixel_param_loaded = 1;
  r.pixel_params[1] = kZero;
  r.pixel_params[0] = kUnit;
  render::ConstantShadowWrite(Device(), kPixelRegisterBase + kPsRegPixelParams,
                              renderer + uint32_t(offsetof(SceneRenderer, pixel_params)));
}

}  // namespace tarn::scene
