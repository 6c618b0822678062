// The sprite quads of 10,000 live particles written by the batch vertex writer (flipbook with the
// next frame, spin, camera-facing placement) against a memcpy of the 10,000 × 224 vertex bytes,
// the floor of writing every quad once. Both sides are timed in one run and their ratio printed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/types.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/scene/particles/batch_slot.h"
#include "game/scene/particles/particle_globals.h"
#include "game/scene/particles/sprite_quad.h"
#include "orvix/console/memory_routines.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;
using render::BatchInstance;
using render::BatchSource;
using scene::BatchSlot;
using scene::SpriteQuad;

constexpr uint32_t kSlots = 10000;
// Used both as the vertex count passed to the builder and as the count it must return, so one
// missing quad is noticed.
constexpr uint32_t kVertices = kSlots * scene::kSpriteQuadVertices;

uint32_t Zeroed(const test::GuestProgram& program, uint32_t size) {
  return orvix::bench::GuestZeroed(program, size, "the sprites");
}

struct Setup {
  test::GuestProgram program{"sprites bench"};
  uint32_t source = 0, instance = 0, slots = 0, buffer = 0;
  // The source and destination of the floor measurement, both in host memory and each 10,000 × 224
  // = 2,240,000 bytes.
  std::vector<uint8_t> quads = std::vector<uint8_t>(size_t(kSlots) * sizeof(SpriteQuad));
  std::vector<uint8_t> copy = std::vector<uint8_t>(size_t(kSlots) * sizeof(SpriteQuad));

  Setup() {
    if (!program.memory().Commit(0x828F1000, 0x1000)) program.Fail("no page for the effect globals");
    source = Zeroed(program, sizeof(BatchSource));
    BatchSource& s = GuestRef<BatchSource>(source);
    s.render_object = Zeroed(program, 16);
    s.pivot[0] = 0.5f;
    s.pivot[1] = 0.5f;
    // Four columns by two rows give exactly the eight frames set below.
    s.flip_columns = 4;
    s.flip_rows = 2;
    s.flip_frames = 8;
    s.flags = scene::kFlipbookOn | scene::kFlipbookNextFrame;
    instance = Zeroed(program, sizeof(BatchInstance));
    slots = Zeroed(program, kSlots * uint32_t(sizeof(BatchSlot)));
    buffer = Zeroed(program, kVertices * uint32_t(sizeof(scene::SpriteVertex)));
    BatchInstance& in = GuestRef<BatchInstance>(instance);
    in.source = source;
    in.slots = slots;
    in.slot_count = int32_t(kSlots);
    in.live_count = int32_t(kSlots);
    // One bit per slot in 32-bit words: 10,000 >> 5 is 312, and the extra word holds the last 16
    // slots. A count that divides evenly by 32 would get one spare word.
    const uint32_t words = (kSlots >> 5) + 1;
    in.live_bits = Zeroed(program, words * 4);
    // Sets every bit of the 313 words, 10,016 in all, so the last 16 belong to no slot.
    orvix::console::GuestMemset(in.live_bits, 0xFF, words * 4);
    for (uint32_t i = 0; i < kSlots; ++i) {
      BatchSlot& slot = GuestRef<BatchSlot>(slots + i * uint32_t(sizeof(BatchSlot)));
      slot.flags = scene::kSlotLive | scene::kSlotSpawned;
      // Ages run from 0.01 to 0.909 and repeat every 900 slots. All stay below the duration of 1,
      // so no particle has run out, and the slots are spread over different points of their lives.
      slot.time = 0.01f + 0.001f * float(i % 900);
      slot.duration = 1.0f;
      slot.step = 1.0f / 60.0f;
      slot.spin_rate = 30.0f;
      // Lays the particles out on a 100 by 100 grid at height 5: slot 250 lands at (50, 2, 5).
      slot.position = {float(i % 100), float(i / 100), 5.0f, 1.0f};
      slot.size[0] = 1.0f;
      slot.size[1] = 2.0f;
      slot.colour = {1.0f, 0.5f, 0.25f, 1.0f};
    }
    // The last row, (50, -100, 20), lies outside the grid, whose y runs from 0 to 99, so no
    // particle coincides with that point.
    math::Store(*scene::g_camera_matrix, {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {50, -100, 20, 1}}});
    // Nothing has been built yet, so this copies zeros; the floor depends on the number of bytes,
    // not on their values.
    std::memcpy(quads.data(), &GuestRef<uint8_t>(buffer), quads.size());
  }

  // The count is checked on every call, timed ones included, so a run that skipped quads cannot
  // pass as a fast one.
  void BuildAll() {
    const uint32_t n = render::BatchInstanceBuildVertices(instance, buffer, kVertices);
    if (n != kVertices) program.Fail("not every quad was written");
  }
  void CopyAll() {
    std::memcpy(copy.data(), quads.data(), copy.size());
    benchmark::DoNotOptimize(copy.data());
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_SpriteQuads10000(benchmark::State& state) {
  for (auto _ : state) Shared().BuildAll();
  state.SetItemsProcessed(int64_t(state.iterations()) * kSlots);
}
BENCHMARK(BM_SpriteQuads10000);

void BM_QuadBytesMemcpy(benchmark::State& state) {
  for (auto _ : state) Shared().CopyAll();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Shared().copy.size()));
}
BENCHMARK(BM_QuadBytesMemcpy);

void ReportRatio() {
  // One build is timed against many copies, 3 calls to 90, because a copy is far cheaper and the
  // two sides' rounds should last about equally long.
  Setup& s = Shared();
  // Rounds of a few milliseconds: a round's first call, after the other side has run, finds the caches cold.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { s.BuildAll(); }, 3, [&] { s.CopyAll(); }, 90);
  // A build of 6 ms against a copy of 0.2 ms would give a ratio of 30, the bound reported below.
  const double build = timed.first, copy = timed.second;
  orvix::bench::PrintAgainstFloor("10,000 sprite quads", build, kSlots, "quad", "memcpy of 10,000 x 224 bytes", copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("10,000 sprite quads built, time over a memcpy of their vertices", build / copy,
                            orvix::bench::Goal::kAtMost, 30.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
