/*
 * Shows one texture as a four-vertex quad and ends the frame. The frame's lists are emptied first,
 * then the quad is built in guest memory, four render states are saved and changed, the quad is
 * drawn and the states are put back. Everything from the first saved state to the frame end
 * happens inside the device critical section. Without a device the draw is skipped, but the frame
 * end still runs.
 */
#include "game/render/game_frame_draw.h"

#include <array>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/frame_end.h"
#include "game/render/frame_hooks.h"
#include "game/render/renderer.h"
#include "game/render/resources/texture.h"
#include "game/render/saved_render_states.h"
#include "game/render/shared_shader_tables.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

using orvix::be;
namespace gpu = orvix::console;

bridge::PlacedGuestGlobal<be<float>> g_screen_quad_scale{"render.screen_quad_scale"};

namespace {

constexpr uint32_t kPrimitiveTriangleStrip = 6;
constexpr uint32_t kQuadVertices = 4;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kClearTargetAndDepth = 15;
constexpr uint32_t kMatrixRegisters = 4;
constexpr uint32_t kQuadSampler = 0;
constexpr uint32_t kSizeMask = 0xFFFF;

// Saved, then set, in two pairs; put back in kRestoredStates' order.
constexpr std::array<StateValue, 2> kFirstStates = {{{56, 0}, {40, 0}}};
constexpr std::array<StateValue, 2> kSecondStates = {{{328, 1}, {308, 0}}};
// Not the mirror of the saving order, which is 56, 40, 328, 308. Each Pop names its state, so this
// list must hold the same four states as the two pairs above.
constexpr std::array<uint32_t, 4> kRestoredStates = {40, 56, 328, 308};

// Seven 32-bit words in the layout handed to the GPU; the assert below ties their 28 bytes to the
// stride given to the draw.
struct ScreenQuadVertex {
  be<float> x, y, z, w;
  be<uint32_t> colour;
  be<float> u, v;
};
static_assert(sizeof(ScreenQuadVertex) == kScreenQuadStride);
using ScreenQuad = std::array<ScreenQuadVertex, kQuadVertices>;

// The display size record: width, then height.
struct DisplaySize {
  be<uint32_t> width, height;
};

// The display size and the scale only place the far corner; the quad reaches back 2 units from it
// on both axes. With sw = 1, x runs from -1 to 1.
ScreenQuad BuildQuad(const DeviceRecord& r) {
  const DisplaySize size =
      r.present_parameters != 0 ? core::GuestRef<DisplaySize>(r.present_parameters) : DisplaySize{};
  const float s = *g_screen_quad_scale;
  // The low 16 bits of each size word count: 0x00010500 is taken as 0x0500, a width of 1280.
  const float sw = s * float(size.width & kSizeMask), sh = s * float(size.height & kSizeMask);
  const float x0 = sw - kScreenQuadConstD, y0 = sh - kScreenQuadConstD;
  constexpr float A = kScreenQuadConstA, B = kScreenQuadConstB;
  // Strip order: the first three and the last three vertices form the two triangles. v runs
  // against y, being 1 at y0 and 0 at sh, while u grows with x.
  return {{{x0, y0, A, B, kWhite, A, B}, {sw, y0, A, B, kWhite, B, B}, {x0, sh, A, B, kWhite, A, A},
           {sw, sh, A, B, kWhite, B, A}}};
}

// Both states are pushed before either is set, so no saved value can come from this pair's own
// changes.
void SaveAndSet(SavedRenderStates& saved, uint32_t device, const std::array<StateValue, 2>& states) {
  for (const StateValue& s : states) saved.Push(s.state);
  for (const StateValue& s : states) DeviceStateSet(device, s.state, s.value);
}

}  // namespace

void GameFrameDraw(uint32_t texture) {
  if (texture == 0) return;
  FrameEntry(*g_renderer);
  const uint32_t record = *g_device_record_pointer;
  if (record == 0 || core::GuestRef<DeviceRecord>(record).device == 0) {
    FrameEndPresent(record, 0, 0, 0.0f);  // nothing to draw on: the frame is only paced
    return;
  }
  DeviceRecord& r = core::GuestRef<DeviceRecord>(record);
  bridge::GuestStackFrame frame;
  // The draw takes a guest address, so the vertices live in a guest stack frame, which has to last
  // until the draw call has been made.
  bridge::GuestLocal<ScreenQuad> quad = frame.Local<ScreenQuad>();
  *quad = BuildQuad(r);
  DeviceCriticalEnter(record);
  const uint32_t device = r.device;
  SavedRenderStates saved(record);
  SaveAndSet(saved, device, kFirstStates);
  SaveAndSet(saved, device, kSecondStates);
  gpu::GpuBindShaderB(device, ShaderObjectOf(g_shader_table_b->entries[kScreenQuadShaderB]));
  gpu::GpuSetVertexShaderConstants(device, 0, g_fallback_matrix.address(), kMatrixRegisters);
  gpu::GpuBindShaderA(device, ShaderObjectOf(g_shader_table_a->entries[kScreenQuadShaderA]));
  gpu::GpuBindStateObject(device, ScreenQuadStateObject(r));
  gpu::GpuSetTexture(device, kQuadSampler, core::GuestRef<TextureRecord>(texture).texture);
  for (const StateValue& s : kScreenQuadSamplerStates) DeviceSamplerStateSet(device, kQuadSampler, s.state, s.value);
  gpu::GpuClear(device, 0, 0, kClearTargetAndDepth, 0, kScreenQuadConstA, 0, 0);
  gpu::GpuDrawUserData(device, kPrimitiveTriangleStrip, kQuadVertices, quad.address(), kScreenQuadStride);
  for (uint32_t s : kRestoredStates) saved.Pop(s);
  // Comes after the pops, so the frame end starts from the caller's render states, and before the
  // leave, so it still runs inside the critical section.
  FrameEndPresent(record, 0, 0, 0.0f);
  DeviceCriticalLeave(record);
}

}  // namespace tarn::render
