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
#include "support/ballistic_particles.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;

// Times three particle routines on systems that are built once: a large one for each of the two
// updates and forty small ones for the vertex fill. The updates work on the same systems call
// after call, so state carries over and the particles have to outlive the whole run. ReportRatio
// times each routine in turn with its own copy, then checks the live counts and the draw record
// before it prints, which is why the timing must come first.
constexpr uint32_t kParticles = 10000;
// 40 systems of 250 make 10,000 particles, as many as one update handles, so the per-particle
// figures share a scale.
constexpr uint32_t kFillSystems = 40, kFillParticles = 250;

struct Setup {
  test::GuestProgram program{"particle systems bench"};
  uint32_t plain = 0, oriented = 0, fill[kFillSystems] = {}, def = 0, fill_def = 0, record = 0;
  // Sized for the larger of the two blocks, 640,000 bytes. The copy of the plain block fills only
  // the first 440,000.
  std::vector<uint8_t> copy = std::vector<uint8_t>(64 * kParticles);
  // Six vertices of 28 bytes for each of 250 particles: 42,000 bytes, the output of one system.
  std::vector<uint8_t> vertices = std::vector<uint8_t>(6 * 28 * kFillParticles);
  // Must stay below vertices, whose size it reads while the members are initialised. It holds 40
  // times 42,000 bytes, 1,680,000 in all.
  std::vector<uint8_t> ring = std::vector<uint8_t>(kFillSystems * vertices.size());  // as the fill's ring holds them

  Setup() {
    orvix::bench::ParticleTitleConstantsSet();
    render::DeviceLockStaticInit();
    def = orvix::bench::BallisticDefinition(program);
    fill_def = orvix::bench::GuestZeroed(program, sizeof(render::MaterialResource), "the definitions");
    record = orvix::bench::GuestZeroed(program, sizeof(render::ParticleDrawRecord), "the draw record");
    GuestRef<render::MaterialResource>(fill_def).capacity = kFillParticles;
    // The layout decides the size of a particle: ReportRatio counts 44 bytes each for the plain
    // layout and 64 for layout 0, which the next system uses.
    plain = orvix::bench::BallisticSystem(program, def, kParticles, render::kParticleLayoutPlain);
    oriented = orvix::bench::BallisticSystem(program, def, kParticles, 0);
    for (uint32_t& s : fill) s = orvix::bench::BallisticSystem(program, fill_def, kFillParticles, render::kParticleLayoutPlain);
    for (uint32_t k = 0; k < render::kParticleRingBuffers; ++k) {
      const uint32_t quad = core::NewLockedZeroed(sizeof(render::GpuBufferRecord));
      const uint32_t point = core::NewLockedZeroed(sizeof(render::GpuBufferRecord));
      // The tests run from left to right, so no buffer is created on a record that failed to
      // allocate, and the ring tables receive only records whose buffers exist.
      if (quad == 0 || point == 0 || render::GpuBufferCreateA(quad, render::kParticleQuadRingBytes, 0) == 0 ||
          render::GpuBufferCreateA(point, render::kParticlePointRingBytes, 0) == 0)
        program.Fail("no ring buffers");
      (*render::kParticleQuadRing)[k] = quad;
      (*render::kParticlePointRing)[k] = point;
    }
  }

  void UpdatePlain() { render::ParticleSystemUpdate(plain, 1.0f / 60.0f); }
  void UpdateOriented() { render::OrientedParticleSystemUpdate(oriented, 1.0f / 60.0f); }
  // The forty systems are written through the same draw record. Afterwards it describes the last
  // one alone, and the check in ReportRatio expects the triangles of one system rather than of
  // forty.
  void Fill() {
    for (uint32_t s : fill) render::ParticleSystemWriteVertices(s, record);
  }
  // Reads from the start of the system's block. The size may not exceed the 640,000 bytes of the
  // destination or the block itself.
  void CopyBlock(uint32_t system, uint32_t size) {
    std::memcpy(copy.data(), &GuestRef<uint8_t>(GuestRef<render::ParticleSystem>(system).block), size);
    benchmark::DoNotOptimize(copy.data());
  }
  // The bytes the fill writes: 40 × 250 particles of six 28-byte vertices, each system's after the
  // last one's, as the fill writes them into the ring.
  void CopyVertices() {
    // The source stays the same 42,000 bytes while the destination moves on: system 1 goes to
    // offset 42,000 and system 39 to 1,638,000. The copy thus covers as much output as the fill
    // does.
    for (uint32_t s = 0; s < kFillSystems; ++s) {
      std::memcpy(ring.data() + s * vertices.size(), vertices.data(), vertices.size());
      benchmark::DoNotOptimize(ring.data());
    }
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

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
  // Multiplies by both counts, because one iteration fills all forty systems.
  state.SetItemsProcessed(int64_t(state.iterations()) * kFillSystems * kFillParticles);
}
BENCHMARK(BM_ParticleSystemWriteVertices10000);

void ReportRatio() {
  Setup& s = Shared();
  // A copy of a block lasts tens of microseconds: each side gets its own count of calls for rounds
  // of milliseconds, and its first call of a round untimed, so that both start with their bytes cached.
  using orvix::bench::AlternatedLongRounds;
  constexpr auto kWarmed = orvix::bench::Caches::kWarmed;
  // Copies 44 bytes per particle, the plain layout's share. Using the 64 of the other layout would
  // make the floor too slow and the ratio too low.
  const auto plain_times = AlternatedLongRounds([&] { s.UpdatePlain(); },
                                                [&] { s.CopyBlock(s.plain, 44 * kParticles); }, 31, kWarmed);
  const double plain = plain_times.first, plain_copy = plain_times.second;
  const auto oriented_times = AlternatedLongRounds([&] { s.UpdateOriented(); },
                                                   [&] { s.CopyBlock(s.oriented, 64 * kParticles); }, 31, kWarmed);
  const double oriented = oriented_times.first, oriented_copy = oriented_times.second;
  const auto fill_times = AlternatedLongRounds([&] { s.Fill(); }, [&] { s.CopyVertices(); }, 31, kWarmed);
  const double fill = fill_times.first, fill_copy = fill_times.second;
  // The figures are only worth their names when every particle stayed alive and was written.
  const auto live = [&](uint32_t system) { return uint32_t(GuestRef<render::ParticleSystem>(system).live_count); };
  // Runs after the timing, since a particle that died on the way would have made the later steps
  // cheaper. A quad is two triangles, so a full system of 250 particles gives 500. The record
  // vouches only for the system that was written last.
  if (live(s.plain) != kParticles || live(s.oriented) != kParticles ||
      GuestRef<render::ParticleDrawRecord>(s.record).triangle_count != 2 * kFillParticles)
    s.program.Fail("the timed runs did not update or write every particle");
  using orvix::bench::PrintAgainstFloor;
  PrintAgainstFloor("ParticleSystemUpdate, 10,000 particles", plain, kParticles, "particle", "memcpy of the block",
                    plain_copy);
  PrintAgainstFloor("OrientedParticleSystemUpdate, 10,000 particles", oriented, kParticles, "particle",
                    "memcpy of the block", oriented_copy);
  // The item count is the product, 10,000, not the 250 of a single system.
  PrintAgainstFloor("ParticleSystemWriteVertices, 10,000 particles", fill, kFillSystems * kFillParticles, "particle",
                    "memcpy of the vertices", fill_copy);
  // regression bounds: no goal was set
  orvix::bench::ReportBound("ParticleSystemUpdate of 10,000 particles, time over a memcpy of the block",
                            plain / plain_copy, orvix::bench::Goal::kAtMost, 27.0);
  // Each ratio has its own floor, a copy of 440,000, 640,000 or 1,680,000 bytes, so the three
  // bounds cannot be compared with one another as times.
  orvix::bench::ReportBound("OrientedParticleSystemUpdate of 10,000 particles, time over a memcpy of the block",
                            oriented / oriented_copy, orvix::bench::Goal::kAtMost, 97.0);
  orvix::bench::ReportBound("ParticleSystemWriteVertices of 10,000 particles, time over a memcpy of the vertices",
                            fill / fill_copy, orvix::bench::Goal::kAtMost, 3.2);
  // Takes the whole result of the rounds, not just the two times used above, so plain_times and
  // its siblings have to be kept until here.
  orvix::bench::PrintSpreads("ParticleSystemUpdate and memcpy", plain_times);
  orvix::bench::PrintSpreads("OrientedParticleSystemUpdate and memcpy", oriented_times);
  orvix::bench::PrintSpreads("ParticleSystemWriteVertices and memcpy", fill_times);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
