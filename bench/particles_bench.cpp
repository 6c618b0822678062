// One update step of 10,000 live particles (moving, coloured, sized and spun from their source's
// tracks, following the instance's frame) against a memcpy of the same slot array, the floor of
// touching every slot once. Both sides are timed in one run and their ratio printed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/types.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/scene/particles/batch_slot.h"
#include "game/scene/particles/key_track.h"
#include "game/scene/particles/particle_globals.h"
#include "support/guest_blocks.h"
#include "support/key_tracks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;
using render::BatchInstance;
using render::BatchSource;
using scene::BatchSlot;

// Steps an array of slots that share one instance and one source, so a single set of tracks serves
// the whole array. The constructor builds the source, then the instance that points to it and to a
// frame, then the slots, and finally stores the global step length. UpdateAll works on the slots
// in place and CopyAll reads the same array, so each update continues from the state that the
// previous one left.
constexpr uint32_t kSlots = 10000;
constexpr float kStep = 1.0f / 60.0f;

uint32_t Zeroed(const test::GuestProgram& program, uint32_t size) {
  return orvix::bench::GuestZeroed(program, size, "the particles");
}

struct Setup {
  test::GuestProgram program{"particles bench"};
  uint32_t source = 0, instance = 0, slots = 0;
  std::vector<uint8_t> copy = std::vector<uint8_t>(size_t(kSlots) * sizeof(BatchSlot));

  // Key fixes the number of components, and both value lists must have that many: two floats for
  // Vec2Key, three for Vec3Key, four for Vec4Key.
  template <typename Key>
  void Track(scene::KeyTrack& track, const std::vector<float>& a, const std::vector<float>& b) {
    orvix::bench::TwoKeyTrack<Key>(program, track, a, b);
  }
  void Scalar(scene::KeyTrack& track, float a, float b) { orvix::bench::TwoKeyScalarTrack(program, track, a, b); }

  Setup() {
    // The effect globals need memory behind them before any code uses them, so this comes ahead of
    // the rest.
    if (!program.memory().Commit(0x828F1000, 0x1000)) program.Fail("no page for the effect globals");
    source = Zeroed(program, sizeof(BatchSource));
    BatchSource& s = GuestRef<BatchSource>(source);
    Track<scene::Vec2Key>(s.size_a, {1, 1}, {2, 3});
    Track<scene::Vec2Key>(s.size_b, {2, 2}, {4, 4});
    Track<scene::Vec4Key>(s.colour_a, {1, 0.5f, 0.25f, 1}, {0, 0, 1, 0});
    Track<scene::Vec4Key>(s.colour_b, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f});
    Scalar(s.intensity_a, 1, 0.5f);
    Scalar(s.intensity_b, 2, 1);
    Scalar(s.alpha_a, 1, 0);
    Scalar(s.alpha_b, 1, 0.5f);
    Scalar(s.spin_a, 0, 3);
    Scalar(s.spin_b, 1, 2);
    Track<scene::Vec3Key>(s.velocity_a, {0, 0, 5}, {1, 0, 0});
    Track<scene::Vec3Key>(s.velocity_b, {0, 1, 6}, {0, 2, 0});
    Track<scene::Vec3Key>(s.axis_track, {0, 0, 1}, {0, 1, 0});
    // Zero at both keys, so these tracks exist like the others while any blend of their keys is
    // still zero.
    Track<scene::Vec3Key>(s.acceleration_a, {0, 0, 0}, {0, 0, 0});
    Track<scene::Vec3Key>(s.acceleration_b, {0, 0, 0}, {0, 0, 0});
    instance = Zeroed(program, sizeof(BatchInstance));
    const uint32_t frame = Zeroed(program, sizeof(math::Matrix44));
    // The rows leave directions unchanged and the last one moves by (10, 20, 30), so a local
    // origin lands at that point.
    math::Store(GuestRef<math::Matrix44>(frame), {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}});
    BatchInstance& in = GuestRef<BatchInstance>(instance);
    in.step_frame = frame;
    in.step_source = source;
    // The constructor's last statement stores the same kStep in a global. A change to one without
    // the other would leave two different step lengths.
    in.step_length = kStep;
    // One contiguous block, which lets CopyAll move the array with a single memcpy.
    slots = Zeroed(program, kSlots * uint32_t(sizeof(BatchSlot)));
    for (uint32_t i = 0; i < kSlots; ++i) {
      BatchSlot& slot = GuestRef<BatchSlot>(slots + i * uint32_t(sizeof(BatchSlot)));
      slot.flags = scene::kSlotLive | scene::kSlotSpawned;
      // Spreads the start times from 0 to 0.499 and repeats them every 500 slots: slot 499 starts
      // at 0.499 and slot 500 at 0 again. The slots differ in nothing else.
      slot.time = 0.001f * float(i % 500);
      slot.duration = 1.0e9f;  // lives through every run
      slot.size_scale = 1.0f;
      slot.alpha_scale = 1.0f;
      slot.size_factor = 0.5f;
      slot.colour_factor = 0.25f;
      slot.random_vector = {0.5f, 0.25f, 0.75f, 0.0f};
      // The block starts out zeroed, and a zero matrix would turn whatever it multiplies into
      // zero. For the same reason the position's w is set to 1: with 0, a 4x4 transform would
      // ignore its translation.
      math::Store(slot.local_matrix, math::kIdentity);
      slot.local_position.w = 1.0f;
    }
    *scene::g_slot_step_length = kStep;
  }

  void UpdateAll() {
    for (uint32_t i = 0; i < kSlots; ++i) scene::BatchSlotUpdate(slots + i * uint32_t(sizeof(BatchSlot)), instance);
  }
  // The destination has exactly the size of the slot array, so its size also serves as the byte
  // count.
  void CopyAll() {
    std::memcpy(copy.data(), &GuestRef<uint8_t>(slots), copy.size());
    benchmark::DoNotOptimize(copy.data());
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_SlotUpdate10000(benchmark::State& state) {
  for (auto _ : state) Shared().UpdateAll();
  state.SetItemsProcessed(int64_t(state.iterations()) * kSlots);
}
BENCHMARK(BM_SlotUpdate10000);

void BM_SlotArrayMemcpy(benchmark::State& state) {
  for (auto _ : state) Shared().CopyAll();
  // Counts bytes, whereas the update benchmark counts slots. The two rates have different units,
  // so compare the times per iteration instead.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Shared().copy.size()));
}
BENCHMARK(BM_SlotArrayMemcpy);

void ReportRatio() {
  Setup& s = Shared();
  // Rounds of milliseconds, each side's first call untimed: after the other side has run, it finds the caches cold.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedLongRounds(
      [&] { s.UpdateAll(); }, [&] { s.CopyAll(); }, 31, orvix::bench::Caches::kWarmed);
  // Seconds for a pass over the whole array on either side, not for one slot.
  const double update = timed.first, copy = timed.second;
  orvix::bench::PrintAgainstFloor("10,000 slots, one update step each", update, kSlots, "slot", "memcpy of the array",
                                  copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("particle update of 10,000 slots, time over a memcpy of the array", update / copy,
                            orvix::bench::Goal::kAtMost, 18.0);
  // Needs the full result of the rounds, as the two times alone do not show how much the rounds
  // varied.
  orvix::bench::PrintSpreads("update and memcpy", timed);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
