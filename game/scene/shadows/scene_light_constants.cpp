/*
 * Fills the pixel shader registers that carry light colour, light range and the selected shadow
 * cascade. ScenePassSetPsConstants and SceneLightConstantSet both start from a LightingRecord and
 * unpack its colour through ColourToFloat4; the first uploads two registers directly, the second
 * writes one through the device's constant shadow. ShadowCascadeSelect works from the matrices
 * already in the scene's cascade_constants, so those must be filled before it runs. The register
 * values are built in a guest stack frame, because the graphics calls take guest addresses.
 */
#include "game/scene/shadows/scene_light_constants.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/core_log.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/scene/particles/particle_globals.h"
#include "game/render/scene_pass_globals.h"
#include "game/render/scene_record.h"
#include "game/scene/shadows/lighting_record.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {

using core::GuestRef;
using render::ShaderVector;

bridge::PlacedGuestGlobal<orvix::be<float>> g_range_override{"scene.range_override"};
bridge::PlacedGuestGlobal<uint32_t> g_scene_light_register{"scene.scene_light_register"};

namespace {

struct LightRegisters {
  ShaderVector param;   // register 30
  ShaderVector colour;  // register 31
};
// Both members go up as one block of two registers, so they must stay adjacent and in this order,
// with no padding.
static_assert(sizeof(LightRegisters) == 32);

struct CascadeRegisters {
  ShaderVector column[3];
};
static_assert(sizeof(CascadeRegisters) == 48);

bool HasColour(const LightingRecord& r) { return (r.flags & LightingRecordFlags::kHasColour) != 0; }

// The range used in the scaled view and by records without their own.
float SceneDefaultRange(const render::SceneRenderer& scene) {
  if (scene.layer_mask_record == 0) return kSceneDefaultRange;
  const render::SceneLayerMaskRecord& layer = GuestRef<render::SceneLayerMaskRecord>(scene.layer_mask_record);
  if (layer.mode == kRangeOverrideMode) return *g_range_override;
  return layer.default_range;
}

void SetXyz(ShaderVector& c, float x, float y, float z) {
  c.v[0] = x;
  c.v[1] = y;
  c.v[2] = z;
}

}  // namespace

// The top byte goes last: 0xFF804020 gives about 0.502, 0.251 and 0.125 in the first three floats
// and 1.0 in the fourth.
void ColourToFloat4(uint32_t out, uint32_t colour) {
  ShaderVector& c = GuestRef<ShaderVector>(out);
  c.v[0] = float((colour >> 16) & 0xFF) * kColourByteScale;
  c.v[1] = float((colour >> 8) & 0xFF) * kColourByteScale;
  c.v[2] = float(colour & 0xFF) * kColourByteScale;
  c.v[3] = float(colour >> 24) * kColourByteScale;
}

uint8_t ScenePassSetPsConstants(uint32_t record, uint8_t flags) {
  // The batch draw passes a light set's reference as it stands; without it there is nothing to set.
  if (record == 0 || *render::g_renderer == 0) return 0;
  const render::SceneRenderer& scene = GuestRef<render::SceneRenderer>(*render::g_renderer);
  const LightingRecord& light = GuestRef<LightingRecord>(record);
  const bool suppress = (uint32_t(scene.render_flags) & render::SceneFlags::kNoLightColour) != 0;
  const bool scaled = *render::g_scaled_view_flag != 0;
  const float d = SceneDefaultRange(scene);

  bridge::GuestStackFrame frame;
  auto regs = frame.Local<LightRegisters>();
  // Register 30's z and w (all of it without a colour) are sent as 0, not left to chance.
  for (auto& v : regs->param.v) v = kLightingZero;
  for (auto& v : regs->colour.v) v = kLightingZero;
  if (!HasColour(light)) {
    if (!scaled) return 0;
    SetXyz(regs->colour, kLightingZero, kLightingOne, kLightingOne);
    // The range term is squared: a default range of 1000 is sent as 1000000.
    regs->colour.v[3] = d * d;
  } else {
    // The masked bits are compared with 1; any other range mode takes the squared range below.
    bool linear = (light.flags & LightingRecordFlags::kRangeModeMask) == 1;
    auto c = frame.Local<ShaderVector>();
    ColourToFloat4(c.address(), light.colour);
    regs->param.v[0] = float(light.light_param);
    regs->param.v[1] = kLightParamY;
    const float intensity = light.intensity;
    SetXyz(regs->colour, c->v[0] * intensity, c->v[1] * intensity, c->v[2] * intensity);
    float r = light.range;
    const uint8_t both = SetPsConstantsFlags::kNoColourA | SetPsConstantsFlags::kNoColourB;
    // Both flag bits are needed: 0x09 drops the colour terms, while 0x01 or 0x08 alone keeps them.
    if (suppress || (flags & both) == both) {
      SetXyz(regs->colour, kLightingZero, kLightingZero, kLightingZero);
      if (scaled) {
        r = d;
        linear = false;
      }
    } else if (scaled) {
      SetXyz(regs->colour, kLightingZero, kLightingOne, kLightingOne);
      r = d;
      linear = false;
    }
    // With r at 20 and a scale factor of 0.5 the linear form sends 10, the squared form 400.
    regs->colour.v[3] = linear ? *g_view_scale_factor * r : r * r;
  }
  orvix::console::GpuSetPixelShaderConstants(render::CurrentGpuDevice(), kLightParamRegister, regs.address(), 2);
  return 1;
}

uint32_t SceneLightConstantSet(uint32_t record) {
  const LightingRecord& light = GuestRef<LightingRecord>(record);
  if (!HasColour(light)) return 0;
  bridge::GuestStackFrame frame;
  auto c = frame.Local<ShaderVector>();
  ColourToFloat4(c.address(), light.colour);
  const float range = light.range;
  // ColourToFloat4 has put the colour's alpha here and the squared range replaces it, so this must
  // follow the unpacking.
  c->v[3] = range * range;
  render::ConstantShadowWrite(render::CurrentGpuDevice(), orvix::console::kGpuPixelConstantFirst + *g_scene_light_register,
                              c.address());
  return 0;
}

void ShadowCascadeSelect(uint32_t /*ignored*/, uint8_t level) {
  if (level >= kCascadeLevelCount) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "ShadowCascadeSelect: level {} past the last cascade", level);
    return;
  }
  if (*render::g_renderer == 0) return;
  render::SceneRenderer& scene = GuestRef<render::SceneRenderer>(*render::g_renderer);
  scene.cascade_level = level;
  // Level 0 is cascade 3 (what the full upload leaves); levels 1 to 3 are cascades 0 to 2.
  const uint32_t cascade = level == 0 ? 3u : level - 1u;
  bridge::GuestStackFrame frame;
  auto regs = frame.Local<CascadeRegisters>();
  // Working on a copy keeps the half-texture offset below out of cascade_constants, where it would
  // add up with each call. Level 2 picks cascade 1, which is entries 3 to 5.
  for (uint32_t c = 0; c < 3; ++c) regs->column[c] = scene.cascade_constants[3 * cascade + c];
  // Cascade 1 lies in the right half of the shadow texture, cascade 2 in the bottom half.
  if (level == 2) regs->column[0].v[3] = regs->column[0].v[3] + kCascadeQuadrantOffset;
  // The fourth float of a column register is the matrix's translation term, so adding 0.5 shifts
  // the second texture coordinate by half the texture.
  if (level == 3) regs->column[1].v[3] = regs->column[1].v[3] + kCascadeQuadrantOffset;
  orvix::console::GpuSetPixelShaderConstants(render::CurrentGpuDevice(), *render::g_cascade_constant_register +
                                                                             kSelectedCascadeRegister,
                                             regs.address(), 3);
}

}  // namespace tarn::scene
