/*
 * Passes library calls on to optional hooks, which take their arguments as guest registers. Each
 * probe fetches the installed table, returns if its hook is null, and otherwise fills local
 * Register values and calls the hook. What a hook writes into those locals is dropped, except in
 * ProbePresentInterval, which reads its register back. The table is shared by all threads and
 * published through one atomic flag.
 */
#include "gpu_probes.h"

#include <atomic>

#include "orvix/console/graphics.h"
#include "orvix/console/graphics_probes.h"
#include "orvix/kernel/xthread.h"
#include "orvix/runtime/thread_state.h"

namespace orvix::console {
namespace {

// Installed once before guest threads run; read without a lock afterwards.
GpuProbeHooks g_hooks;
std::atomic<bool> g_installed{false};

// The acquire pairs with the release store in GpuSetProbeHooks: whoever sees true also sees the
// whole table.
const GpuProbeHooks* Hooks() { return g_installed.load(std::memory_order_acquire) ? &g_hooks : nullptr; }

// The register starts zeroed, so only its 32-bit part carries anything.
Register Slot(uint32_t value) {
  Register r{};
  r.u32 = value;
  return r;
}

// The calling guest thread's own r1, or 0 when the caller is no kernel thread or has no thread
// state.
Register StackPointer() {
  kernel::XThread* thread = kernel::XThread::GetCurrentThread();
  runtime::ThreadState* state = thread ? thread->thread_state() : nullptr;
  return state ? state->context()->r1 : Slot(0);
}

// The blend setters the probes watch.
GpuProbeHooks::BlendHook BlendHookOf(const GpuProbeHooks& hooks, uint32_t state) {
  using namespace render_state;
  // A state outside this list and a listed one without a hook both give null, so ProbeRenderState
  // needs a single test.
  switch (state) {
    case kAlphaBlendEnable: return hooks.blend_enable;
    case kSeparateAlphaBlendEnable: return hooks.blend_separate;
    case kSrcBlend: return hooks.blend_src;
    case kDestBlend: return hooks.blend_dest;
    case kBlendOp: return hooks.blend_op;
    case kSrcBlendAlpha: return hooks.blend_src_alpha;
    case kDestBlendAlpha: return hooks.blend_dest_alpha;
    case kBlendOpAlpha: return hooks.blend_op_alpha;
    default: return nullptr;
  }
}

}  // namespace

void GpuSetProbeHooks(const GpuProbeHooks& hooks) {
  // The flag is down while the table is copied, so a probe that starts meanwhile calls nothing. A
  // probe that already holds the table's pointer is not waited for, hence the need to install
  // before guest threads run.
  g_installed.store(false, std::memory_order_release);
  g_hooks = hooks;
  g_installed.store(true, std::memory_order_release);
}

void ProbeDraw(GpuDrawEntry entry, uint32_t device, uint32_t first, uint32_t second) {
  const GpuProbeHooks* hooks = Hooks();
  if (!hooks) return;
  GpuProbeHooks::DrawHook hook = entry == GpuDrawEntry::kIndexed    ? hooks->draw_indexed
                                 : entry == GpuDrawEntry::kVertices ? hooks->draw_vertices
                                                                    : hooks->draw_vertices_alt;
  if (!hook) return;
  Register r1 = StackPointer(), r3 = Slot(device), r4 = Slot(first), r5 = Slot(second), r12 = Slot(0);
  hook(r1, r3, r4, r5, r12);
}

void ProbeDrawUserData(uint32_t device, uint32_t primitive, uint32_t count, uint32_t data, uint32_t stride) {
  const GpuProbeHooks* hooks = Hooks();
  if (!hooks || !hooks->draw_user_data) return;
  Register r1 = StackPointer(), r3 = Slot(device), r4 = Slot(primitive), r5 = Slot(count), r6 = Slot(data),
           r7 = Slot(stride), r12 = Slot(0);
  hooks->draw_user_data(r1, r3, r4, r5, r6, r7, r12);
}

void ProbeSetTexture(uint32_t device, uint32_t sampler, uint32_t texture) {
  const GpuProbeHooks* hooks = Hooks();
  if (!hooks) return;
  // Both hooks may run for one call, in this order. The registers are built afresh on each pass,
  // so the second hook does not see what the first changed.
  for (GpuProbeHooks::SetTextureHook hook : {hooks->render_to_texture_set_texture, hooks->draw_set_texture}) {
    if (!hook) continue;
    Register r3 = Slot(device), r4 = Slot(sampler), r5 = Slot(texture);
    hook(r3, r4, r5);
  }
}

void ProbeRenderState(uint32_t device, uint32_t state, uint32_t value) {
  const GpuProbeHooks* hooks = Hooks();
  GpuProbeHooks::BlendHook hook = hooks ? BlendHookOf(*hooks, state) : nullptr;
  if (!hook) return;
  Register r3 = Slot(device), r4 = Slot(value), r1 = StackPointer();
  // This hook takes the stack pointer last, unlike the draw hooks, which take it first.
  hook(r3, r4, r1);
}

void ProbeVertexShaderConstants(uint32_t first, uint32_t data, uint32_t count) {
  const GpuProbeHooks* hooks = Hooks();
  if (!hooks || !hooks->vertex_shader_constants) return;
  Register r1 = StackPointer(), r4 = Slot(first), r5 = Slot(data), r6 = Slot(count);
  hooks->vertex_shader_constants(r1, r4, r5, r6);
}

// GpuSwap calls this before its waits and checks, so a swap that is then refused still counts as a
// frame mark. A fetch of 0 stands for a swap without a texture.
void ProbeSwap(uint32_t fetch) {
  const GpuProbeHooks* hooks = Hooks();
  if (!hooks) return;
  if (hooks->swap_fetch) {
    Register r4 = Slot(fetch);
    hooks->swap_fetch(r4);
  }
  // Independent of swap_fetch: either hook may be installed alone.
  if (hooks->frame_mark) hooks->frame_mark();
}

// GpuSetPresentInterval stores the value returned here, so a hook that turns 2 into 1 in r31 makes
// synchronised swaps wait for one blank instead of two.
uint32_t ProbePresentInterval(uint32_t interval) {
  const GpuProbeHooks* hooks = Hooks();
  if (!hooks || !hooks->present_interval) return interval;
  Register r31 = Slot(interval);
  hooks->present_interval(r31);
  return r31.u32;
}

void ProbeBindShader(uint32_t device, uint32_t shader, bool vertex) {
  const GpuProbeHooks* hooks = Hooks();
  // The missing table is tested first, since both other branches read through it.
  GpuProbeHooks::BindShaderHook hook = !hooks ? nullptr : vertex ? hooks->bind_vertex_shader : hooks->bind_pixel_shader;
  if (!hook) return;
  Register r3 = Slot(device), r4 = Slot(shader);
  hook(r3, r4);
}

void ProbeResolve(uint32_t flags, uint32_t rect, uint32_t texture, uint32_t point, uint32_t clear_colour) {
  const GpuProbeHooks* hooks = Hooks();
  if (!hooks || !hooks->resolve) return;
  // The numbers follow GpuResolveWorker's argument order with the device in r3: level and slice
  // would be r8 and r9 and are not passed, so the clear colour lands in r10.
  Register r4 = Slot(flags), r5 = Slot(rect), r6 = Slot(texture), r7 = Slot(point), r10 = Slot(clear_colour),
           r12 = Slot(0);
  hooks->resolve(r4, r5, r6, r7, r10, r12);
}

// Runs before GpuClear checks its arguments, so the hook also sees clears that are then refused.
// The registers follow GpuClear's argument order, with r3, the device, left out.
void ProbeClear(uint32_t count, uint32_t rects, uint32_t flags, uint32_t colour) {
  const GpuProbeHooks* hooks = Hooks();
  if (!hooks || !hooks->clear) return;
  Register r4 = Slot(count), r5 = Slot(rects), r6 = Slot(flags), r7 = Slot(colour), r12 = Slot(0);
  hooks->clear(r4, r5, r6, r7, r12);
}

// The viewport goes on as the bare guest address; nothing here reads through it.
void ProbeSetViewport(uint32_t device, uint32_t viewport) {
  const GpuProbeHooks* hooks = Hooks();
  if (!hooks || !hooks->set_viewport) return;
  Register r3 = Slot(device), r4 = Slot(viewport), r12 = Slot(0);
  hooks->set_viewport(r3, r4, r12);
}

}  // namespace orvix::console
