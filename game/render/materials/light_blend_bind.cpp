/*
 * Splits one factor between two light records and the renderer's blend block, then points the
 * device's constant shadow and a sampler at the result. The previous light is only read from the
 * renderer here, while the active light is written. Flags and factors are updated even when the
 * light's chain yields no root.
 */
#include "game/render/materials/light_blend_bind.h"

#include <cstddef>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_resource.h"
#include "game/render/lights/light_slots.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/renderer.h"
#include "orvix/console/graphics.h"
#include "orvix/log.h"

namespace tarn::render {

using core::GuestRef;

namespace {

constexpr uint32_t kTranslationRow = 3;

// Rewrites the whole flag word with one bit changed, so the light's other flags survive.
void SetBlendActive(uint32_t light, bool active) {
  const uint16_t flags = GuestRef<LoadedRecord>(light).flags;
  LoadedRecordSetFlags(light, active ? uint16_t(flags | LightFlags::kBeyondThirdPair)
                                     : uint16_t(flags & ~LightFlags::kBeyondThirdPair));
}

}  // namespace

uint32_t RenderSetFirstTexture(uint32_t set) {
  const uint32_t reference = GuestRef<RenderSet>(set).textures[0];
  return reference != 0 ? uint32_t(GuestRef<GpuResourceRecord>(reference).surface) : 0;
}

void LightBlendBind(uint32_t /*unused*/, uint32_t light, float t) {
  const uint32_t renderer = *g_renderer;
  if (renderer == 0 || light == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "LightBlendBind: light {:#010x} without a renderer ({:#010x})", light,
                             renderer);
    return;
  }
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const uint32_t previous = r.previous_light;
  r.blend_block[0] = t;
  if (previous != 0) GuestRef<LoadedRecord>(previous).third_pair_factor = t;
  r.blend_block[1] = kBlendOne - t;
  // Written after the previous light's factor, so if both are the same record this value stays.
  // With t = 0.25 the block holds 0.25 and 0.75, and this light gets 0.75; t is not clamped.
  GuestRef<LoadedRecord>(light).third_pair_factor = kBlendOne - t;

  // At t = 0 without a previous light, neither record is flagged, since this light's bit is
  // cleared.
  const bool to_previous = t <= kBlendZero;
  if (previous != 0) SetBlendActive(previous, to_previous);
  SetBlendActive(light, !to_previous);

  const uint32_t device = CurrentGpuDevice();
  ConstantShadowWrite(device, kBlendBlockRegister, renderer + uint32_t(offsetof(SceneRenderer, blend_block)));

  if (const uint32_t root = ResolveChainRoot(light); root != 0) {
    r.active_light = light;
    // Shifts register and sampler together: a base of 2 gives register 262 and sampler 10.
    const uint32_t base = r.sampler_base;
    if (const uint32_t matrix = RecordSlotMatrix(GuestRef<LoadedRecord>(light).slot); matrix != 0) {
      const uint32_t row = matrix + uint32_t(offsetof(math::Matrix44, m[kTranslationRow]));
      ConstantShadowWrite(device, kProjectorPositionRegister + base, row);
    } else {
      ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "LightBlendBind: light {:#010x} holds no slot; no position is bound",
                              light);
    }
    orvix::console::GpuSetTexture(device, kProjectorSamplerFirst + base, RenderSetFirstTexture(root));
  }
  // Cleared without a root too; only the early return leaves it as it was.
  r.blend_bind_byte = 0;
}

}  // namespace tarn::render
