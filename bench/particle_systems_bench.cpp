// Both particle updates over 10,000 live ballistic particles and the quad fill of 40 systems of
// 250 particles, each against a memcpy of the same bytes (the block for the updates, the written
// vertices for the fill), timed in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/effects/particle_system.h"
#include "game/render/effects/particle_update.h"
#include "game/render/effects/particle_vertices.h"
#include "game/render/gpu_buffer.h"
#include "game/render/particle_rings.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;

constexpr uint32_t kParticles = 10000;
constexpr uint32_t kFillSystems = 40, kFillParticles = 250;

struct Setup {
  test::GuestProgram program{"particle systems bench"};
  uint32_t plain = 0, oriented = 0, fill[kFillSystems] = {}, def = 0, fill_def = 0, record = 0;
  std::vector<uint8_t> copy = std::vector<uint8_t>(64 * kParticles);
  std::vector<uint8_t> vertices = std::vector<uint8_t>(6 * 28 * kFillParticles);

  uint32_t MakeSystem(uint32_t d, uint32_t count, uint8_t layout) {
    const uint32_t s = core::NewLockedZeroed(sizeof(render::ParticleSystem));
    const uint32_t block = core::NewLockedZeroed(count * render::ParticleSize(layout));
    if (s == 0 || block == 0) program.Fail("no heap for the particles");
    render::ParticleSystem& p = GuestRef<render::ParticleSystem>(s);
    p.definition = d;
    p.block = block;
    p.capacity = uint16_t(count);
    p.live_count = uint16_t(count);
    p.layout = layout;
    p.draw_fraction = 1.0f;
    p.damping = 0.01f;
    for (uint32_t i = 0; i < count; ++i) {
      render::Particle& q = GuestRef<render::Particle>(block + i * render::ParticleSize(layout));
      q.life = 255;
      q.middle_time = 100;
      q.velocity = {1.0f, 2.0f, 3.0f};
      q.acceleration = 4;
      q.alpha_keys[0] = 255;
      if (layout != render::kParticleLayoutPlain) {
        q.spin = 3;
        GuestRef<render::OrientedParticle>(block + 64 * i).orientation = {0.0f, 0.0f, 0.0f, 1.0f};
      }
    }
    return s;
  }

  Setup() {
    const std::pair<uint32_t, float> constants[] = {
        {0x820446DC, 0.0f},  {0x8209A474, 0.0f},  {0x8209AD70, 1.0f}, {0x82043D2C, 1.0f},
        {0x8209AE2C, 1.0f},  {0x8209AE40, 1e-5f}, {0x8209B56C, 2e-5f}, {0x8209A484, 1.0f},
        {0x82043FAC, 0.5f},  {0x8209ADB0, 2.0f},  {0x82092128, 0.0f}};
    for (const auto& [address, value] : constants) GuestRef<orvix::be<float>>(address) = value;
    render::DeviceLockStaticInit();
    def = core::NewLockedZeroed(sizeof(render::ParticleSystemDef));
    fill_def = core::NewLockedZeroed(sizeof(render::ParticleSystemDef));
    record = core::NewLockedZeroed(sizeof(render::ParticleDrawRecord));
    if (def == 0 || fill_def == 0 || record == 0) program.Fail("no heap for the definitions");
    render::ParticleSystemDef& d = GuestRef<render::ParticleSystemDef>(def);
    d.life_unit = 1e6f;  // nothing dies while the bench runs
    d.acceleration_unit = 0.001f;
    d.spin_keys[0] = d.spin_keys[1] = d.spin_keys[2] = 1.0f;
    d.spin_weights[0] = d.spin_weights[1] = d.spin_weights[2] = 0.1f;  // free spin
    GuestRef<render::ParticleSystemDef>(fill_def).capacity = kFillParticles;
    plain = MakeSystem(def, kParticles, render::kParticleLayoutPlain);
    oriented = MakeSystem(def, kParticles, 0);
    for (uint32_t& s : fill) s = MakeSystem(fill_def, kFillParticles, render::kParticleLayoutPlain);
    for (uint32_t k = 0; k < render::kParticleRingBuffers; ++k) {
      const uint32_t quad = core::NewLockedZeroed(sizeof(render::GpuBufferRecord));
      const uint32_t point = core::NewLockedZeroed(sizeof(render::GpuBufferRecord));
      if (quad == 0 || point == 0 || render::GpuBufferCreateA(quad, render::kParticleQuadRingBytes, 0) == 0 ||
          render::GpuBufferCreateA(point, render::kParticlePointRingBytes, 0) == 0)
        program.Fail("no ring buffers");
      (*render::kParticleQuadRing)[k] = quad;
      (*render::kParticlePointRing)[k] = point;
    }
  }

  void UpdatePlain() { render::ParticleSystemUpdate(plain, 1.0f / 60.0f); }
  void UpdateOriented() { render::OrientedParticleSystemUpdate(oriented, 1.0f / 60.0f); }
  void Fill() {
    for (uint32_t s : fill) render::ParticleSystemWriteVertices(s, record);
  }
  void CopyBlock(uint32_t system, uint32_t size) {
    std::memcpy(copy.data(), &GuestRef<uint8_t>(GuestRef<render::ParticleSystem>(system).block), size);
    benchmark::DoNotOptimize(copy.data());
  }
  // The bytes the fill writes: 40 × 250 particles of six 28-byte vertices.
  void CopyVertices() {
    for (uint32_t s = 0; s < kFillSystems; ++s) {
      std::memcpy(copy.data(), vertices.data(), vertices.size());
      benchmark::DoNotOptimize(copy.data());
    }
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_ParticleSystemUpdate10000(benchmark::State& state) {
  for (auto _ : state) Shared().UpdatePlain();
  state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_ParticleSystemUpdate10000);

void BM_OrientedParticleSystemUpdate10000(benchmark::State& state) {
  for (auto _ : state) Shared().UpdateOriented();
  state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_OrientedParticleSystemUpdate10000);

void BM_ParticleSystemWriteVertices10000(benchmark::State& state) {
  for (auto _ : state) Shared().Fill();
  state.SetItemsProcessed(int64_t(state.iterations()) * kFillSystems * kFillParticles);
}
BENCHMARK(BM_ParticleSystemWriteVertices10000);

void ReportRatio() {
  Setup& s = Shared();
  const double plain = orvix::bench::SecondsPerCall([&] { s.UpdatePlain(); }, 20, 3);
  const double plain_copy = orvix::bench::SecondsPerCall([&] { s.CopyBlock(s.plain, 44 * kParticles); }, 20, 3);
  const double oriented = orvix::bench::SecondsPerCall([&] { s.UpdateOriented(); }, 20, 3);
  const double oriented_copy = orvix::bench::SecondsPerCall([&] { s.CopyBlock(s.oriented, 64 * kParticles); }, 20, 3);
  const double fill = orvix::bench::SecondsPerCall([&] { s.Fill(); }, 20, 3);
  const double fill_copy = orvix::bench::SecondsPerCall([&] { s.CopyVertices(); }, 20, 3);
  // The figures are only worth their names when every particle stayed alive and was written.
  const auto live = [&](uint32_t system) { return uint32_t(GuestRef<render::ParticleSystem>(system).live_count); };
  if (live(s.plain) != kParticles || live(s.oriented) != kParticles ||
      GuestRef<render::ParticleDrawRecord>(s.record).triangle_count != 2 * kFillParticles)
    s.program.Fail("the timed runs did not update or write every particle");
  std::printf("ParticleSystemUpdate, 10,000 particles: %.3f ms, memcpy of the block %.3f ms: %.1fx\n", plain * 1e3,
              plain_copy * 1e3, plain / plain_copy);
  std::printf("OrientedParticleSystemUpdate, 10,000 particles: %.3f ms, memcpy of the block %.3f ms: %.1fx\n",
              oriented * 1e3, oriented_copy * 1e3, oriented / oriented_copy);
  std::printf("ParticleSystemWriteVertices, 10,000 particles: %.3f ms, memcpy of the vertices %.3f ms: %.1fx\n",
              fill * 1e3, fill_copy * 1e3, fill / fill_copy);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
