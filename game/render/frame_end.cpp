/*
 * Ends a frame: it clears on request, draws the fade overlay, filters the frame time, resolves the
 * screen target into the front buffer and swaps. The fade is a colour quad with a textured quad
 * over it, and its levels in the device record move on only after both are drawn, so each frame
 * shows the values left by the one before. The frame time drives both the fade's speed and the
 * choice to wait for the display. Without a device only the timing and the frame pacing run.
 */
#include "game/render/frame_end.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "game/core/core_log.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gamma_ramp.h"
#include "game/render/render_target_resolve.h"
#include "game/render/resources/texture.h"
#include "game/render/saved_render_states.h"
#include "game/render/shared_shader_tables.h"
#include "game/types/image_data.h"
#include "frame_timing.h"
#include "orvix/console/gpu_counters.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

using orvix::be;
namespace gpu = orvix::console;

bridge::PlacedGuestGlobal<be<uint32_t>> g_frame_end_reset_word{"render.frame_end_reset_word"};
bridge::PlacedGuestGlobal<FrameTimeHistory> g_frame_time_history{"render.frame_time_history"};
bridge::PlacedGuestGlobal<be<float>> g_smoothed_frame_time{"render.smoothed_frame_time"};
bridge::PlacedGuestGlobal<uint8_t> g_gamma_apply_pending{"render.gamma_apply_pending"};

namespace {

constexpr uint32_t kClearAll = 63;  // every bound target, depth and stencil
constexpr uint32_t kPrimitiveQuadList = 13;
constexpr uint32_t kQuadVertices = 4;
constexpr uint32_t kOpaqueAlpha = 0xFF000000;
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kAlphaShift = 24;
constexpr uint32_t kMatrixRegisters = 4;
constexpr uint32_t kQuadSampler = 0;

// The overlay's render states: saved and restored around it, then those it sets, in order.
constexpr std::array<uint32_t, 5> kOverlaySavedStates = {40, 308, 56, 60, 96};
constexpr std::array<StateValue, 8> kOverlayStates = {
    {{308, 0}, {328, 1}, {72, 6}, {76, 7}, {56, 0}, {60, 1}, {96, 0}, {40, 0}}};
// Set between the two quads: state 76 is 7 for the colour quad and 1 for the textured one.
constexpr StateValue kOverlayTexturedBlend = {76, 1};
constexpr uint32_t kOverlayEndState = 328;

struct ColourQuadVertex {
  be<float> x, y, z;
  be<uint32_t> colour;
};
static_assert(sizeof(ColourQuadVertex) == 16);
struct TexturedQuadVertex {
  be<float> x, y, z, w;
  be<uint32_t> colour;
  be<float> u, v;
};
static_assert(sizeof(TexturedQuadVertex) == 28 && offsetof(TexturedQuadVertex, u) == 20);

constexpr float L = types::kLowConst;
constexpr float U = types::kHighConst;

DeviceRecord& Record(uint32_t record) { return core::GuestRef<DeviceRecord>(record); }

// The console texture of a texture record, 0 for none.
uint32_t TextureOf(uint32_t texture_record) {
  return texture_record != 0 ? uint32_t(core::GuestRef<TextureRecord>(texture_record).texture) : 0;
}

// The front buffer of this frame, 0 for an index that names none.
uint32_t FrontTexture(const DeviceRecord& r) {
  // The index is checked before the array is read. A bad one is logged and gives 0, which skips
  // the resolve and swaps with texture 0.
  if (r.front_index >= std::size(r.front_textures)) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "FrameEndPresent: front buffer {} does not exist", r.front_index);
    return 0;
  }
  return r.front_textures[r.front_index];
}

// Inline vertices: room for them in the command stream, written, then drawn.
template <typename Vertex>
void DrawQuad(uint32_t device, const std::array<Vertex, kQuadVertices>& vertices) {
  const uint32_t at = gpu::GpuDrawIndexed(device, kPrimitiveQuadList, kQuadVertices, sizeof(Vertex));
  // Without room in the command stream the quad is dropped, and there is no command pointer to
  // restore.
  if (at == 0) return;
  core::GuestRef<std::array<Vertex, kQuadVertices>>(at) = vertices;
  gpu::GpuCommandPointerRestore(device);
}

void ColourQuadDraw(uint32_t device, const DeviceRecord& r) {
  gpu::GpuBindShaderB(device, ShaderObjectOf(r.fade_shader_b));
  gpu::GpuBindShaderA(device, ShaderObjectOf(r.fade_shader_a));
  gpu::GpuBindStateObject(device, r.fade_state_object);
  const uint32_t c = r.fade_colour;
  const float w = kFadeQuadWidth, h = kFadeQuadHeight;
  DrawQuad<ColourQuadVertex>(device, {{{L, L, L, c}, {w, L, L, c}, {w, h, L, c}, {L, h, L, c}}});
}

void OverlayTexturedQuadDraw(uint32_t device, const DeviceRecord& r) {
  gpu::GpuBindShaderB(device, ShaderObjectOf(g_shader_table_b->entries[kScreenQuadShaderB]));
  gpu::GpuSetVertexShaderConstants(device, 0, g_fallback_matrix.address(), kMatrixRegisters);
  gpu::GpuBindShaderA(device, ShaderObjectOf(g_shader_table_a->entries[kScreenQuadShaderA]));
  gpu::GpuBindStateObject(device, ScreenQuadStateObject(r));
  const uint32_t controller = *kWorldControllerPointer;
  // Both a missing controller and a missing draw target end as texture 0; the quad is still drawn.
  const uint32_t target =
      controller != 0 ? uint32_t(core::GuestRef<WorldControllerDrawTarget>(controller).draw_target) : 0;
  gpu::GpuSetTexture(device, kQuadSampler, TextureOf(target));
  for (const StateValue& s : kScreenQuadSamplerStates) DeviceSamplerStateSet(device, kQuadSampler, s.state, s.value);
  DeviceStateSet(device, kOverlayTexturedBlend.state, kOverlayTexturedBlend.value);
  // Keeps the fade's alpha and forces the colour to white: 0x80123456 becomes 0x80FFFFFF. The
  // texture's own colours are thus not tinted by the fade.
  const uint32_t c = r.fade_colour | kWhite;
  const float x0 = kOverlayRectLeft, y0 = kOverlayRectTop, x1 = kOverlayRectRight, y1 = kOverlayRectBottom;
  // v runs against y: the edge at kOverlayRectTop takes U and the one at kOverlayRectBottom takes
  // L.
  DrawQuad<TexturedQuadVertex>(device, {{{x0, y0, L, U, c, L, U},
                                         {x1, y0, L, U, c, U, U},
                                         {x1, y1, L, U, c, U, L},
                                         {x0, y1, L, U, c, L, L}}});
}

// The fade moves on by one frame time: the hold runs down, or the fade level with the alpha.
void FadeAdvance(DeviceRecord& r) {
  const float dt = FrameEndFrameTime();
  const float hold = r.hold_level, fade = r.fade_level;
  // In a mode other than 0 the hold has to run out before the fade level starts to move.
  if (r.fade_mode != 0 && hold > L) {
    // hold - rate * dt with a single rounding: a hold of 0.5 at rate 2 and a frame time of 0.1
    // leaves 0.3.
    r.hold_level = std::fma(-float(r.hold_rate), dt, hold);
    return;
  }
  // In mode 0 the order is reversed: the fade level runs down first, then the colour is held
  // opaque while the hold falls. NaN is excluded by name because !(fade > L) alone would let it
  // in.
  if (r.fade_mode == 0 && !std::isnan(fade) && !(fade > L)) {
    r.fade_colour = r.fade_colour | kOpaqueAlpha;
    r.hold_level = hold - r.hold_rate * dt;
    return;
  }
  float f = fade - r.fade_rate * dt;
  // True for zero and for anything below it, so a level that overshoots within one frame settles
  // at kFadeLevelRest.
  if (-f >= 0) f = kFadeLevelRest;
  r.fade_level = f;
  // Mode 0 grows more opaque as the level falls; the other modes take their alpha from the hold,
  // or from the level once the hold is negative.
  const float a = r.fade_mode == 0 ? U - f : (hold >= 0 ? hold : f);
  r.fade_colour = (r.fade_colour & ~kOpaqueAlpha) | uint32_t(FadeAlphaByte(a)) << kAlphaShift;
}

void OverlayDraw(uint32_t record) {
  DeviceRecord& r = Record(record);
  const uint32_t device = r.device;
  SavedRenderStates saved(record);
  for (uint32_t s : kOverlaySavedStates) saved.Push(s);
  for (const StateValue& s : kOverlayStates) DeviceStateSet(device, s.state, s.value);
  ColourQuadDraw(device, r);
  OverlayTexturedQuadDraw(device, r);
  // State 328 is not among the saved ones, so it is set to 0 here by hand.
  DeviceStateSet(device, kOverlayEndState, 0);
  for (uint32_t s : kOverlaySavedStates) saved.Pop(s);
  // Must stay last, as both quads read the fade colour that this changes.
  FadeAdvance(r);
}

}  // namespace

float FrameEndFrameTime() {
  const uint32_t clock = *core::g_game_clock;
  const float t = clock != 0 ? core::GameClockFrameDelta(core::GuestRef<core::GameClock>(clock)) : 0.0f;
  // The comparison is negated so that NaN takes the fallback along with times above U.
  return !(U - t >= 0) ? kFrameTimeFallback : t;
}

FrameTimes FrameTimeFilter() {
  const float t = FrameEndFrameTime();
  FrameTimeHistory& h = *g_frame_time_history;
  // Shifts from the oldest entry down; going upwards would copy the newest time over the whole
  // history.
  for (uint32_t i = kFrameTimeHistoryCount - 1; i > 0; --i) h.times[i] = h.times[i - 1];
  h.times[0] = t;
  float peak = h.times[0];
  for (uint32_t i = 1; i < kFrameTimeHistoryCount; ++i) {
    if (h.times[i] - peak >= 0) peak = h.times[i];
  }
  float s = *g_smoothed_frame_time * kFrameTimeKeep + t * kFrameTimeTake;
  if (s - kFrameTimeUpperLimit >= 0) s = kFrameTimeUpperValue;
  // Negated, so a NaN average also lands on the lower value and does not stay in the filter for
  // good.
  if (!(s - kFrameTimeLowerLimit >= 0)) s = kFrameTimeLowerValue;
  *g_smoothed_frame_time = s;
  // Fast, steady frames wait for the vertical blank; slow or uneven ones are shown at once.
  return {s, peak, !(s > kSyncSmoothLimit) && !(peak > kSyncPeakLimit)};
}

uint8_t FadeAlphaByte(float fraction) {
  const float scaled = fraction * kFadeAlphaScale;
  int64_t whole;
  // The range is tested before the cast because converting an out-of-range float to an integer is
  // undefined in C++. NaN takes the minimum, whose low byte is 0.
  if (std::isnan(scaled) || scaled <= float(std::numeric_limits<int64_t>::min())) {
    whole = std::numeric_limits<int64_t>::min();
  } else if (scaled >= float(std::numeric_limits<int64_t>::max())) {
    whole = std::numeric_limits<int64_t>::max();
  } else {
    whole = int64_t(scaled);
  }
  // Keeps the low byte and does not clamp: a scaled value of 300.7 becomes 300 and then 44, and -1
  // becomes 255.
  return uint8_t(uint64_t(whole));
}

void FrameEndPresent(uint32_t, uint32_t, uint32_t present_only, float) {
  // Counts down by one each call and stops at 0, so the switch turns itself off after as many
  // frames as it was set to.
  if (*core::g_game_clock_clamp_switch != 0) *core::g_game_clock_clamp_switch = *core::g_game_clock_clamp_switch - 1;
  const uint32_t record = *g_device_record_pointer;
  // Only the low byte counts: 0x100 still means a full frame.
  const bool full = uint8_t(present_only) == 0;
  // A record without its graphics device (before the device start-up) has nothing to draw on.
  if (record == 0 || Record(record).device == 0) {
    // The filter runs here too, so the history and the average keep up with frames that have no
    // device.
    FrameTimeFilter();
    TarnFrameMark();  // no device to swap on; the port still paces the frame
    *g_frame_end_reset_word = 0;
    return;
  }
  DeviceRecord& r = Record(record);
  const uint32_t device = r.device;
  if (full && r.clear_request == 1) {
    gpu::GpuClear(device, 0, 0, kClearAll, 0, L, 0, 0);
    // The request is good for one clear. A present-only call skips the block and leaves it waiting
    // for the next full frame.
    r.clear_request = 0;
  }
  // The level tested is the one that runs out last in each mode: the fade level when the mode is
  // not 0, else the hold.
  if (full && (r.fade_mode != 0 ? float(r.fade_level) : float(r.hold_level)) > L) {
    const orvix::console::GpuDrawSourceScope overlay(orvix::console::GpuDrawSource::kOverlay);
    OverlayDraw(record);
  }
  // The call updates the history as well as giving the answer, so it must be made exactly once per
  // frame.
  if (FrameTimeFilter().sync) gpu::GpuSyncToPresentInterval(device);
  const uint32_t front = FrontTexture(r);
  if (full && front != 0) {
    // Passes the guest address of the field inside the record, not the value stored there.
    RttResolve(record, front, record + uint32_t(offsetof(DeviceRecord, screen_target)), 0, 0, 0, 0, 0);
  }
  gpu::GpuSetShaderRegisterSplit(device, 0, 0, 0);
  gpu::GpuSwap(device, TextureOf(front), 0);
  // The split is set to zeros around the swap and must be put back for the next frame's draws.
  gpu::GpuSetShaderRegisterSplit(device, 0, kDrawVertexRegisters, kDrawPixelRegisters);
  // A present-only call leaves the flag set, so the gamma change waits for a full frame.
  if (full && *g_gamma_apply_pending != 0) {
    DeviceSetGamma(record, r.gamma_value);
    *g_gamma_apply_pending = 0;
  }
  *g_frame_end_reset_word = 0;
}

}  // namespace tarn::render
