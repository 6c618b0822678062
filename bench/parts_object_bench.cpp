// PartsObjectUpdate over 64 parts objects of 8 particle systems each (six plain, two oriented, 128
// live particles apiece), every part active and placed from its owner's matrix, against a memcpy of
// the same particle blocks, timed in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/types.h"
#include "game/render/effects/particle_system.h"
#include "game/render/effects/parts_object.h"
#include "support/ballistic_particles.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;

// One update covers 64 × 8 × 128 = 65,536 particles. The oriented systems are counted within the
// eight, which leaves 8 − 2 = 6 plain ones. kSystemsPerObject is cast to uint8_t when an object is
// created, so it has to stay at or below 255.
constexpr uint32_t kObjects = 64, kSystemsPerObject = 8, kOrientedPerObject = 2, kParticlesPerSystem = 128;
constexpr float kFrame = 1.0f / 60.0f;

struct Setup {
  // Declared first so that it is constructed before the constructor body starts taking guest
  // blocks.
  test::GuestProgram program{"parts object bench"};
  uint32_t def = 0;
  std::vector<uint32_t> objects, systems;
  std::vector<uint8_t> copy;
  uint32_t block_bytes = 0;

  // Needs def to be set already. Each call adds the system's particle bytes to block_bytes by the
  // same formula that CopyBlocks uses, so the two have to change together or the copy would
  // overrun its buffer or leave part of it unfilled.
  uint32_t MakeSystem(uint8_t layout) {
    const uint32_t s = orvix::bench::BallisticSystem(program, def, kParticlesPerSystem, layout);
    block_bytes += kParticlesPerSystem * render::ParticleSize(layout);
    systems.push_back(s);
    return s;
  }

  Setup() {
    orvix::bench::ParticleTitleConstantsSet();
    def = orvix::bench::BallisticDefinition(program);
    GuestRef<render::MaterialResource>(def).kind = 1;
    for (uint32_t o = 0; o < kObjects; ++o) {
      const uint32_t owner = core::NewLockedZeroed(sizeof(math::Matrix44));
      const uint32_t object = render::PartsObjectCreate(uint8_t(kSystemsPerObject));
      if (owner == 0 || object == 0) program.Fail("no heap for the parts objects");
      math::Matrix44& m = GuestRef<math::Matrix44>(owner);
      // The block comes zeroed, so writing the diagonal alone gives an identity. Row 3 then takes
      // the translation: object 5's owner stands at x = 5.
      for (uint32_t k = 0; k < 4; ++k) m.m[k][k] = 1.0f;
      m.m[3][0] = float(o);
      for (uint32_t i = 0; i < kSystemsPerObject; ++i) {
        render::PartRecord& p = GuestRef<render::PartRecord>(render::PartsObjectPart(object, i));
        p.kind = render::PartKind::kParticleSystem;
        p.id = i + 1;
        // Indices 0 to 5 get the plain layout, 6 and 7 get layout 0.
        p.target = MakeSystem(i < kSystemsPerObject - kOrientedPerObject ? render::kParticleLayoutPlain : 0);
        p.offset[1] = float(i);
        p.flags = render::PartRecordFlags::kActive;
      }
      // Comes after the loop, when all eight records have their kind and target. ReportRatio later
      // fails on a system whose attachment is still zero.
      render::PartsPropagateWord(object, owner);
      objects.push_back(object);
    }
    // block_bytes is final only once every system is made. Sizing the buffer here also keeps its
    // allocation out of the timed copies.
    copy.resize(block_bytes);
  }

  void Update() {
    for (uint32_t object : objects) render::PartsObjectUpdate(object, kFrame);
  }
  // Packs the blocks end to end in creation order, each at its own layout's size.
  void CopyBlocks() {
    uint8_t* out = copy.data();
    for (uint32_t s : systems) {
      const render::ParticleSystem& p = GuestRef<render::ParticleSystem>(s);
      const uint32_t size = kParticlesPerSystem * render::ParticleSize(p.layout);
      std::memcpy(out, &GuestRef<uint8_t>(p.block), size);
      out += size;
    }
    // Nothing reads the copied bytes, so the buffer is marked as used to keep the copying from
    // being optimised away.
    benchmark::DoNotOptimize(copy.data());
  }
};

// Both benchmarks and the report work on this one setup, so particle state carries over from one
// to the next.
Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_PartsObjectUpdate64x8(benchmark::State& state) {
  for (auto _ : state) Shared().Update();
  // Items are particles, 65,536 for each iteration.
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects * kSystemsPerObject * kParticlesPerSystem);
}
BENCHMARK(BM_PartsObjectUpdate64x8);

void BM_ParticleBlocksMemcpy64x8(benchmark::State& state) {
  for (auto _ : state) Shared().CopyBlocks();
  state.SetBytesProcessed(int64_t(state.iterations()) * Shared().block_bytes);
}
BENCHMARK(BM_ParticleBlocksMemcpy64x8);

void ReportRatio() {
  Setup& s = Shared();
  // Rounds of a few milliseconds: a round's first call, after the other side has run, finds the caches cold.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { s.Update(); }, 3, [&] { s.CopyBlocks(); }, 60);
  const double update = timed.first, copy = timed.second;
  // The figures are only worth their names when every particle stayed alive and every system was
  // placed.
  for (uint32_t system : s.systems) {
    const render::ParticleSystem& p = GuestRef<render::ParticleSystem>(system);
    // Checked after the timing, on the state the timed runs left behind: a system that had lost
    // particles would have made the update look cheaper than it is.
    if (p.live_count != kParticlesPerSystem || p.attachment == 0u)
      s.program.Fail("the timed runs did not place and update every system");
  }
  std::printf("PartsObjectUpdate, 64 objects of 8 particle systems (%u particles): %.3f ms, memcpy of their blocks "
              "(%u bytes) %.3f ms: %.1fx\n",
              kObjects * kSystemsPerObject * kParticlesPerSystem, update * 1e3, s.block_bytes, copy * 1e3,
              update / copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("PartsObjectUpdate of 64 objects, time over a memcpy of their particle blocks",
                            update / copy, orvix::bench::Goal::kAtMost, 60.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
