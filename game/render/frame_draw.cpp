/*
 * Draws and ends one render-only frame. FrameDraw counts it, draws the timing overlay if the
 * switch, renderer and device allow, presents, and then updates the renderer's targets. The
 * overlay saves the render states, binds its shaders and matrix, writes bars and ruler lines
 * straight into the command stream, and puts the states back. Bars and ruler share one horizontal
 * scale and one row layout, so a change to either must be made in both.
 */
#include "game/render/frame_draw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "bridge/guest_stack_frame.h"
#include "game/app/job_queue.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_inverse.h"
#include "game/render/builtin_shaders.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/frame_end.h"
#include "game/render/frame_hooks.h"
#include "game/render/renderer.h"
#include "game/render/saved_render_states.h"
#include "game/render/shared_shader_tables.h"
#include "game/scene/scene_targets.h"
#include "orvix/console/gpu_counters.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

using orvix::be;
namespace gpu = orvix::console;

bridge::PlacedGuestGlobal<be<uint32_t>> g_frame_draw_counter{"render.frame_draw_counter"};
bridge::PlacedGuestGlobal<uint8_t> g_overlay_switch{"render.overlay_switch"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_job_system{"app.job_system"};

namespace {

constexpr uint32_t kPrimitiveLineList = 2;
constexpr uint32_t kPrimitiveTriangleList = 4;
constexpr uint32_t kBarVertices = 6;
constexpr uint32_t kMarkLines = 4;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kColourMask = 0x00FFFFFF;
constexpr uint32_t kShadowRegister = 12;  // constant group 3

// Saved and set by the overlay's beginning, in this order; put back in the same order.
constexpr std::array<StateValue, 9> kOverlayBeginStates = {
    {{56, 0}, {60, 1}, {96, 0}, {40, 0}, {48, 0}, {212, 15}, {108, 0}, {72, 6}, {76, 7}}};
// Set again once the shaders are bound; 80 is not saved and stays 0.
constexpr std::array<StateValue, 6> kOverlayDrawStates = {{{60, 1}, {72, 6}, {76, 7}, {80, 0}, {40, 0}, {48, 0}}};

// Entry 44 lies 176 bytes into the table, so a missing table or one of 44 entries or fewer gives 0
// instead of a read past its end.
uint32_t OverlayStateObject(const DeviceRecord& r) {
  if (r.vertex_declarations == 0 || kOverlayStateObject >= r.vertex_declaration_count) return 0;
  return core::GuestRef<be<uint32_t>>(r.vertex_declarations + kOverlayStateObject * 4);
}

void OverlayStateBegin(uint32_t record, SavedRenderStates& saved) {
  const DeviceRecord& r = core::GuestRef<DeviceRecord>(record);
  // Every state is pushed before the first one is set, so what is saved is the caller's state and
  // not the overlay's.
  for (const StateValue& s : kOverlayBeginStates) saved.Push(s.state);
  for (const StateValue& s : kOverlayBeginStates) DeviceStateSet(r.device, s.state, s.value);
  gpu::GpuBindStateObject(r.device, OverlayStateObject(r));
  gpu::GpuBindShaderA(r.device, 0);
}

void OverlayStateEnd(SavedRenderStates& saved) {
  for (const StateValue& s : kOverlayBeginStates) saved.Pop(s.state);
}

// Writes the register in the device's shadow copy, then marks its group dirty. Groups hold four
// registers and count down from the top bit: register 12 is group 3, which is bit 60.
void ShadowConstantSet(uint32_t device) {
  gpu::GpuDevice& d = core::GuestRef<gpu::GpuDevice>(device);
  for (auto& lane : d.constants[kShadowRegister]) lane = std::bit_cast<uint32_t>(kDeviceConstantA);
  constexpr uint64_t kGroupZeroBit = uint64_t(1) << 63;
  d.constant_dirty[0] = d.constant_dirty[0] | (kGroupZeroBit >> (kShadowRegister / 4));
}

OverlayVertex Vertex(float x, float y, uint32_t colour) {
  return {x, y, kDeviceConstantA, kDeviceConstantB, colour};
}

// The samples of each series, held to the timeline's room.
std::array<uint32_t, app::kJobThreadCount> SampleCounts(const app::JobFrame& frame) {
  std::array<uint32_t, app::kJobThreadCount> n{};
  for (uint32_t k = 0; k < app::kJobThreadCount; ++k) {
    n[k] = std::min<uint32_t>(frame.timelines[k].bar_count, app::kJobTimelineCapacity);
  }
  return n;
}

// Two triangles per sample, row by row. False when no series has a sample.
bool BarsDraw(uint32_t device, const app::JobFrame& frame, float s) {
  const auto n = SampleCounts(frame);
  // False also keeps the ruler from being drawn, as OverlayDraw calls TicksDraw only after a true
  // result.
  if (*std::max_element(n.begin(), n.end()) == 0) return false;
  uint32_t total = 0;
  for (uint32_t c : n) total += c;
  const uint32_t at = gpu::GpuDrawIndexed(device, kPrimitiveTriangleList, kBarVertices * total, sizeof(OverlayVertex));
  // No room in the command stream drops the bars but still returns true, so the ruler gets its own
  // try.
  if (at == 0) return true;
  uint32_t v = 0;
  float top = kOverlayRowTop;
  for (uint32_t k = 0; k < app::kJobThreadCount; ++k) {
    for (uint32_t i = 0; i < n[k]; ++i) {
      const app::JobDisplayBar& bar = frame.timelines[k].bars[i];
      // With s = 640, a bar from 0.25 to 0.5 runs from 640 * (0.1 + 0.45) = 352 to 640 * (0.1 +
      // 0.9) = 640 pixels.
      const float x0 = s * (kOverlayBarLeft + kOverlayBarSpan * bar.start);
      const float x1 = s * (kOverlayBarLeft + kOverlayBarSpan * bar.end);
      const float y1 = top + kOverlayRowHeight;
      // The sample's own top byte is replaced by the fixed alpha: 0x12345678 becomes 0xB0345678.
      const uint32_t c = (bar.colour & kColourMask) | kOverlayBarAlpha << 24;
      for (const OverlayVertex& q : {Vertex(x0, top, c), Vertex(x1, top, c), Vertex(x1, y1, c), Vertex(x0, top, c),
                                     Vertex(x1, y1, c), Vertex(x0, y1, c)}) {
        core::GuestRef<OverlayVertex>(at + v++ * uint32_t(sizeof(OverlayVertex))) = q;
      }
    }
    // The step is taken for a series without samples too, so row k stays at 64 + 16 * k, where
    // TicksDraw expects it for the outline.
    top += kOverlayRowStep;
  }
  gpu::GpuCommandPointerRestore(device);
  return true;
}

// A white line at each tick of the ruler, then the outline of the current value's row.
void TicksDraw(uint32_t device, const app::JobProfileState& profile, float s) {
  const uint32_t t = profile.max_periods;
  if (t >= kOverlayTickLimit) return;
  // Must match the line calls below, two vertices each: t = 10 gives 11 ticks and 4 outline lines,
  // so 22 + 8 = 30 vertices.
  const uint32_t vertices = 2 * (t + 1) + 2 * kMarkLines;
  const uint32_t at = gpu::GpuDrawIndexed(device, kPrimitiveLineList, vertices, sizeof(OverlayVertex));
  if (at == 0) return;
  uint32_t v = 0;
  auto line = [&](float x0, float y0, float x1, float y1) {
    core::GuestRef<OverlayVertex>(at + v++ * uint32_t(sizeof(OverlayVertex))) = Vertex(x0, y0, kWhite);
    core::GuestRef<OverlayVertex>(at + v++ * uint32_t(sizeof(OverlayVertex))) = Vertex(x1, y1, kWhite);
  };
  // No ticks between: a ruler of 0 periods is its first line only.
  const float step = t != 0 ? s * kOverlayBarSpan / float(t) : 0.0f;
  // The end is inclusive, so the ruler closes with a tick at the right edge. With s = 640 and t =
  // 10 the ticks run from 64 to 1216 in steps of 115.2.
  for (uint32_t i = 0; i <= t; ++i) {
    const float x = s * kOverlayBarLeft + float(i) * step;
    line(x, kOverlayTickTop, x, kOverlayTickBottom);
  }
  const float x0 = s * kOverlayBarLeft, x1 = s * (kOverlayBarLeft + kOverlayBarSpan);
  // Uses the same row arithmetic as BarsDraw: thread 2 is outlined from 96 to 108.
  const float y0 = kOverlayRowTop + float(uint32_t(profile.max_periods_thread)) * kOverlayRowStep;
  const float y1 = y0 + kOverlayRowHeight;
  line(x0, y0, x1, y0);
  line(x1, y0, x1, y1);
  line(x1, y1, x0, y1);
  line(x0, y1, x0, y0);
  gpu::GpuCommandPointerRestore(device);
}

void OverlayDraw(uint32_t record, const SceneRenderer& renderer, uint32_t matrix_scratch) {
  const DeviceRecord& r = core::GuestRef<DeviceRecord>(record);
  const uint32_t device = r.device;
  SavedRenderStates saved(record);
  OverlayStateBegin(record, saved);
  gpu::GpuBindStateObject(device, OverlayStateObject(r));
  gpu::GpuBindShaderB(device, ShaderObjectOf(g_shader_table_b->entries[kOverlayShaderB]));
  gpu::GpuBindShaderA(device, ShaderObjectOf(g_shader_table_a->entries[kOverlayShaderA]));
  for (const StateValue& s : kOverlayDrawStates) DeviceStateSet(device, s.state, s.value);
  OverlayMatrixSet(device, renderer, matrix_scratch);
  ShadowConstantSet(device);
  if (const uint32_t jobs = *g_job_system; jobs != 0) {
    const app::JobFrame& frame = core::GuestRef<app::JobQueue>(jobs).frame;
    // The viewport matrix's x scale turns the layout's half screen widths into pixels; the
    // vertical layout is in pixels already and is not scaled.
    const float s = renderer.viewport_matrix.m[0][0];
    if (BarsDraw(device, frame, s)) TicksDraw(device, frame.profile, s);
  }
  OverlayStateEnd(saved);
}

}  // namespace

void OverlayMatrixSet(uint32_t device, const SceneRenderer& renderer, uint32_t scratch) {
  math::Matrix44& m = core::GuestRef<math::Matrix44>(scratch);
  // The interface's and the overlay's vertices are in the target's pixels: undoing the viewport
  // matrix takes them to clip space, the translation included.
  math::Matrix44InverseAffine(&m, &renderer.viewport_matrix);
  // Transposes in place. j starts above the diagonal so that each pair is swapped once; a full
  // loop would swap every pair twice and leave the matrix as it was.
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) std::swap(m.m[i][j], m.m[j][i]);
  }
  gpu::GpuSetVertexShaderConstants(device, 0, scratch, kOverlayMatrixRegisters);
}

void FrameDraw(uint32_t) {
  *g_frame_draw_counter = *g_frame_draw_counter + 1;
  // Both pointers are read once here, so the overlay and the target update work on the same
  // renderer even if the global changes in between.
  const uint32_t record = *g_device_record_pointer, renderer = *g_renderer;
  float parameter = 0.0f;
  if (renderer != 0) {
    const SceneRenderer& r = core::GuestRef<SceneRenderer>(renderer);
    parameter = r.present_parameter;
    // Without a graphics device there is nothing to draw the overlay on.
    if (*g_overlay_switch != 0 && record != 0 && core::GuestRef<DeviceRecord>(record).device != 0) {
      // The matrix needs guest memory, as its address is handed to the device call. The frame must
      // outlive OverlayDraw, which uses that address.
      bridge::GuestStackFrame frame;
      const orvix::console::GpuDrawSourceScope overlay(orvix::console::GpuDrawSource::kOverlay);
      OverlayDraw(record, r, frame.Local<math::Matrix44>().address());
    }
  }
  // Runs with or without a renderer or device. The third argument, 0, asks for the full end of
  // frame, with clear, fade and resolve.
  FrameEndPresent(record, 0, 0, parameter);
  if (renderer != 0) scene::SceneTargetTexturesUpdate(renderer, 0);
}

}  // namespace tarn::render
