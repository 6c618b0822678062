/*
 * Produces the grid pass's ramp, strip and cleared textures by two routes. RampTextureFill locks a
 * texture and writes its texels on the CPU, while the other passes make a render texture the
 * target with TextureTargetBegin and then resolve into its texture. RampStripPass has
 * RampStripVerticesWrite put the vertices directly at the address that the draw call returns.
 * RenderTexturesClear raises a flag in the device record but does not test it, so running it once
 * is up to the caller.
 */
#include "game/render/ramp_passes.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/render/device_binds.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/frame_end.h"
#include "game/render/gpu_resource.h"
#include "game/render/grid_pass_records.h"
#include "game/render/render_target_stack.h"
#include "game/render/resources/tiled_render_texture.h"
#include "game/render/view_record.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

namespace {

using core::GuestRef;
using orvix::be;
namespace console = orvix::console;

constexpr uint32_t kTexelBytes = 4;
constexpr uint8_t kOpaque = 255;
constexpr uint32_t kRampStripPair = 30;
constexpr uint32_t kPrimitiveTriangleStrip = 6;

// The render textures of the one-time clear, in its order.
constexpr std::array<uint32_t, 6> kClearedRenderTextures = {kRenderTexture228, kRenderTexture236, kRenderTexture232,
                                                            kRenderTexture256, kRenderTexture260, kRenderTexture264};


// Interpolates as from + (to - from) * t, limits the result and drops the fraction instead of
// rounding: from 10 to 20 at t 0.25 gives 12.5, stored as 12 when the limits allow it.
uint8_t RampChannel(float from, float to, float t) {
  float v = math::FusedMultiplyAdd(to - from, t, from);
  // Written as a negated comparison so that a NaN also becomes the low limit before the conversion
  // to an integer.
  if (!(v >= kLowConst)) v = kLowConst;
  if (v > kFadeAlphaScale) v = kFadeAlphaScale;
  return uint8_t(uint64_t(math::TruncateToInt64Saturated(v)));
}

}  // namespace

void RampTextureFill(uint32_t, uint32_t texture) {
  const LockedLevel level = TextureLevelLockRows("RampTextureFill", texture, kRampHeight, kRampWidth * kTexelBytes);
  if (level.pitch == 0) return;
  const ColourKeyTable& keys = *g_colour_key_table;
  for (uint32_t row = 0; row < kRampHeight; ++row) {
    for (uint32_t k = 0; k < kRampSegments; ++k) {
      const uint32_t start = kRampSegmentSpan * k;
      // Six segments of 36 columns end at column 216, so the seventh takes the remaining 256 - 216
      // = 40. Segment k reads keys k and k + 1, which is why seven segments need eight keys.
      const uint32_t span = k + 1 < kRampSegments ? kRampSegmentSpan : kRampWidth - start;
      const ColourKeyTable::Key &a = keys.keys[k], &b = keys.keys[k + 1];
      for (uint32_t i = 0; i < span; ++i) {
        // t starts at 0 and stays below 1, so a key's exact colour appears at the first column of
        // its own segment. The last column has t = 39 / 40 and stops just short of the final key.
        const float t = float(i) / float(span);
        uint8_t* texel = &GuestRef<uint8_t>(level.bits + row * level.pitch + (start + i) * kTexelBytes);
        texel[0] = kOpaque;
        texel[1] = RampChannel(a.r, b.r, t);
        texel[2] = RampChannel(a.g, b.g, t);
        texel[3] = RampChannel(a.b, b.b, t);
      }
    }
  }
  console::GpuTextureUnlockRect(texture, 0);
}

void RampStripVerticesWrite(uint32_t at, uint32_t view) {
  const ViewRecord& v = GuestRef<ViewRecord>(view);
  StripVertex* vertex = &GuestRef<StripVertex>(at);
  float x = kLowConst;
  for (uint32_t i = 0; i < kRampStops; ++i) {
    // The last stop takes kRampEnd itself rather than another added step, so the strip's right
    // edge does not depend on the running sum.
    if (i + 1 == kRampStops) {
      x = kRampEnd;
    } else if (i > 0) {
      x = x + kRampStep;
    }
    const float c0 = kRampColourScale * float(v.ramps[0][i]);
    const float c1 = kRampColourScale * float(v.ramps[1][i]);
    const float c2 = kRampColourScale * float(v.ramps[2][i]);
    // Both vertices of a stop share x and colour and differ only in y. In strip order the ten
    // vertices form eight triangles, two between neighbouring stops.
    vertex[2 * i] = {x, kLowConst, kQuadDepthConst, kHighConst, c0, c1, c2, {}};
    vertex[2 * i + 1] = {x, kRampStep, kQuadDepthConst, kHighConst, c0, c1, c2, {}};
  }
}

void RampStripPass(uint32_t device_record, uint32_t view) {
  const uint32_t strip = DeviceRenderTexture(device_record, kRenderTexture244);
  if (strip == 0) return;
  const uint32_t device = GuestRef<DeviceRecord>(device_record).device;
  TextureTargetBegin(strip, 1);
  ShaderPairBind(device_record, kRampStripPair);
  DeviceStateSet(device, kStateZEnable, 0);
  DeviceStateSet(device, kState308, 0);
  DeviceStateSet(device, kStateBlend, 0);
  DeviceStateToggle408(device_record, 0);
  DeviceStateSet(device, kStateAlphaTest, 0);
  DeviceStateSet(device, kStateCull, 0);
  // The call returns the place for ten vertices of 32 bytes, 320 in all. They must be written
  // there before the command pointer is restored; when the address is 0 that step is left out and
  // the resolve below still runs.
  const uint32_t at = console::GpuDrawIndexed(device, kPrimitiveTriangleStrip, 2 * kRampStops, sizeof(StripVertex));
  if (at != 0) {
    RampStripVerticesWrite(at, view);
    console::GpuCommandPointerRestore(device);
  }
  if (const uint32_t texture = GuestRef<RenderTexture>(strip).texture; texture != 0) {
    RenderTextureResolve(texture, 0, 0, 1);
    RenderTargetRestore();
  }
}

void RenderTexturesClear(uint32_t device_record) {
  for (uint32_t offset : kClearedRenderTextures) {
    const uint32_t target = DeviceRenderTexture(device_record, offset);
    if (target == 0) {
      ORVIX_LOG_WARN(core::CoreLog(), "RenderTexturesClear: render texture {} does not exist", offset);
      continue;
    }
    TextureTargetBegin(target, 1);
    if (const uint32_t texture = GuestRef<RenderTexture>(target).texture; texture != 0) {
      RenderTextureResolve(texture, 1, 0, 1);
      RenderTargetRestore();
    }
  }
  // Set even when some textures were skipped, so a caller that tests the flag will not come back
  // for them.
  GuestRef<DeviceRecord>(device_record).render_textures_cleared = 1;
}

}  // namespace tarn::render
