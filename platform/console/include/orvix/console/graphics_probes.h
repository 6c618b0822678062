// Hook points of the graphics library's entries for the port's diagnostic probes. Each hook gets
// the register slots its probe reads, filled from the call's arguments: r1 is the calling guest
// thread's stack pointer (0 on a host thread) and r12, the return address into the caller, is 0
// (the library is called directly, not through a guest branch). A hook left null is not called.
#pragma once

#include "orvix/ppc/context.h"

namespace orvix::console {

using ppc::Register;

struct GpuProbeHooks {
  // Draw entries, at entry: (r1, r3 device, r4 and r5 the first two arguments, r12).
  using DrawHook = void (*)(Register& r1, Register& r3, Register& r4, Register& r5, Register& r12);
  DrawHook draw_indexed = nullptr;       // GpuDrawIndexed
  DrawHook draw_vertices = nullptr;      // GpuDrawVertices
  DrawHook draw_vertices_alt = nullptr;  // GpuDrawVerticesAlt
  // GpuDrawUserData: (r1, r3 device, r4 primitive, r5 count, r6 data, r7 stride, r12).
  void (*draw_user_data)(Register& r1, Register& r3, Register& r4, Register& r5, Register& r6, Register& r7,
                         Register& r12) = nullptr;
  // GpuSetTexture, at entry, in this order: (r3 device, r4 sampler, r5 texture).
  using SetTextureHook = void (*)(Register& r3, Register& r4, Register& r5);
  SetTextureHook render_to_texture_set_texture = nullptr;
  SetTextureHook draw_set_texture = nullptr;
  // The blend states' setters: (r3 device, r4 value, r1).
  using BlendHook = void (*)(Register& r3, Register& r4, Register& r1);
  BlendHook blend_src = nullptr;         // state 72
  BlendHook blend_op = nullptr;          // 80
  BlendHook blend_dest = nullptr;        // 76
  BlendHook blend_src_alpha = nullptr;   // 84
  BlendHook blend_op_alpha = nullptr;    // 92
  BlendHook blend_dest_alpha = nullptr;  // 88
  BlendHook blend_enable = nullptr;      // 60
  BlendHook blend_separate = nullptr;    // 64
  // GpuSetVertexShaderConstants, at entry: (r1, r4 first register, r5 data, r6 count).
  void (*vertex_shader_constants)(Register& r1, Register& r4, Register& r5, Register& r6) = nullptr;
  // GpuSwap, at entry, in this order: the front buffer's fetch constant (r4, the texture's
  // fetch words), then the frame's pacing mark.
  void (*swap_fetch)(Register& r4) = nullptr;
  void (*frame_mark)() = nullptr;
  // GpuSetPresentInterval, at entry: r31 the requested interval, which the hook may change.
  void (*present_interval)(Register& r31) = nullptr;
  // GpuBindShaderA (pixel) and GpuBindShaderB (vertex), at entry: (r3 device, r4 shader or 0).
  using BindShaderHook = void (*)(Register& r3, Register& r4);
  BindShaderHook bind_pixel_shader = nullptr;
  BindShaderHook bind_vertex_shader = nullptr;
  // GpuResolveWorker, at entry: (r4 flags, r5 source rectangle, r6 destination texture, r7
  // destination point, r10 clear colour, r12).
  void (*resolve)(Register& r4, Register& r5, Register& r6, Register& r7, Register& r10, Register& r12) = nullptr;
  // GpuClear, at entry: (r4 rectangle count, r5 rectangles, r6 flags, r7 colour, r12).
  void (*clear)(Register& r4, Register& r5, Register& r6, Register& r7, Register& r12) = nullptr;
  // GpuSetViewport, at entry: (r3 device, r4 viewport record, r12).
  void (*set_viewport)(Register& r3, Register& r4, Register& r12) = nullptr;
};

// Installs the hooks (copied); the port calls it once at start-up, before any guest thread runs.
void GpuSetProbeHooks(const GpuProbeHooks& hooks);

}  // namespace orvix::console
