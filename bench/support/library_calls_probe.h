// What the console graphics library saw of one side's calls, for benches whose anchor makes the
// measured code's own library calls written plainly: both sides run once from the same start and
// must leave the same device record after the same binds, textures and vertex constant blocks
// (and, given the ring, the same draws in it), or the ratio says nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "game/core/guest_ref.h"
#include "orvix/console/gpu_counters.h"
#include "orvix/console/graphics.h"
#include "orvix/console/graphics_probes.h"
#include "support/ring_draws.h"

namespace tarn::bench {

struct ProbedCall {
  char kind;  // 'v' vertex shader, 'p' pixel shader, 't' texture, 'c' vertex constants
  uint32_t a, b, c;
  bool operator==(const ProbedCall&) const = default;
};

// The device record after one side's calls from the fixed start, and what the probes saw.
struct SideEffects {
  std::vector<uint8_t> device_record;
  std::vector<ProbedCall> calls;
  std::vector<RingDraw> draws;  // read from the ring, when SideEffectsOf was given it
};

namespace probe_internal {
inline std::vector<ProbedCall>* g_probed = nullptr;
namespace console = orvix::console;
inline void VertexShader(console::Register& device, console::Register& shader) {
  g_probed->push_back({'v', device.u32, shader.u32, 0});
}
inline void PixelShader(console::Register& device, console::Register& shader) {
  g_probed->push_back({'p', device.u32, shader.u32, 0});
}
inline void Texture(console::Register& device, console::Register& sampler, console::Register& texture) {
  g_probed->push_back({'t', device.u32, sampler.u32, texture.u32});
}
inline void VertexConstants(console::Register&, console::Register& first, console::Register&,
                            console::Register& count) {
  g_probed->push_back({'c', first.u32, count.u32, 0});
}
}  // namespace probe_internal

// One call of side on device from the fixed start: a constant shadow that no side writes (0xA5)
// and no dirty group. Given the device's ring, the draws the side wrote into it too.
template <typename Side>
SideEffects SideEffectsOf(uint32_t device, Side&& side, const RingWords* ring = nullptr) {
  namespace console = orvix::console;
  console::GpuDevice& d = core::GuestRef<console::GpuDevice>(device);
  std::memset(&d.constants, 0xA5, sizeof(d.constants));
  d.constant_dirty[0] = 0;
  d.constant_dirty[1] = 0;
  SideEffects effects;
  probe_internal::g_probed = &effects.calls;
  console::GpuProbeHooks hooks;
  hooks.bind_vertex_shader = probe_internal::VertexShader;
  hooks.bind_pixel_shader = probe_internal::PixelShader;
  hooks.draw_set_texture = probe_internal::Texture;
  hooks.vertex_shader_constants = probe_internal::VertexConstants;
  RingDrawReader reader(ring != nullptr ? *ring : RingWords{}, device);
  if (ring != nullptr) ReadDrawsAtEachDraw(hooks, reader);
  console::GpuSetProbeHooks(hooks);
  side();
  console::GpuSetProbeHooks({});
  probe_internal::g_probed = nullptr;
  if (ring != nullptr) {
    StopReadingDraws(reader);
    effects.draws = std::move(reader.draws);
  }
  const uint8_t* bytes = &core::GuestRef<uint8_t>(device);
  effects.device_record.assign(bytes, bytes + sizeof(console::GpuDevice));
  return effects;
}

// What one side sends from the probes' fixed start: its draws and packets, its binds and constant
// blocks (sorted: a side may bind its two shaders either way round), the device record it leaves
// and, given the ring, its draws' primitives and counts in order.
struct Sent {
  uint64_t draws = 0, packets = 0;
  SideEffects effects;
};
template <typename Side>
Sent SentBy(uint32_t device, Side&& side, const RingWords* ring = nullptr) {
  namespace console = orvix::console;
  const uint64_t draws = console::GpuDrawsSent(), packets = console::GpuPacketsWritten();
  Sent sent;
  sent.effects = SideEffectsOf(device, side, ring);
  sent.draws = console::GpuDrawsSent() - draws;
  sent.packets = console::GpuPacketsWritten() - packets;
  std::sort(sent.effects.calls.begin(), sent.effects.calls.end(), [](const ProbedCall& a, const ProbedCall& b) {
    return std::tie(a.kind, a.a, a.b, a.c) < std::tie(b.kind, b.a, b.b, b.c);
  });
  return sent;
}

// Ends the bench (named bench, its measured side called what) unless both sides made the same
// calls, calls of them, and left the same device record.
inline void RequireSameWork(const char* bench, const char* what, const SideEffects& measured,
                            const SideEffects& plain, size_t calls) {
  const char* fault = nullptr;
  if (measured.calls != plain.calls) fault = "the plain calls bind or send other than";
  else if (measured.calls.size() != calls) fault = "other calls than counted were made by";
  if (fault) {
    std::fprintf(stderr, "%s: %s the %s\n", bench, fault, what);
    std::abort();
  }
  for (size_t i = 0; i < measured.device_record.size(); ++i) {
    if (measured.device_record[i] == plain.device_record[i]) continue;
    std::fprintf(stderr, "%s: the device records differ at byte %zu\n", bench, i);
    std::abort();
  }
}

}  // namespace tarn::bench
