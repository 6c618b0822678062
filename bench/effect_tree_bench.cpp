// One per-frame update of an effect instance tree with 1,000 live slots (a root and one child of
// 500 each: serials, child bindings, rate emission and every live slot evaluated) against a memcpy
// of the tree's 1,000 x 640 slot bytes, the floor of touching every slot once. Both sides are timed
// in one run and their ratio printed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/types.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/batch_source_refs.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_spawn.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/particles/batch_slot.h"
#include "game/scene/particles/particle_globals.h"
#include "orvix/ppc/conventions.h"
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

constexpr uint32_t kSlotsPerInstance = 500;
constexpr uint32_t kSlots = 2 * kSlotsPerInstance;
constexpr float kStep = 1.0f / 60.0f;

uint32_t Zeroed(const test::GuestProgram& program, uint32_t size) {
  return orvix::bench::GuestZeroed(program, size, "the effect tree");
}

// Holds one tree, built bottom up: the child's template, the root's template that names it, a
// binding that yields the root instance, and the child instance read back from the root. The
// benchmarks and the report share it, so time runs on from one to the next instead of starting
// again.
struct Setup {
  test::GuestProgram program{"effect tree bench"};
  uint32_t root = 0, child = 0, frame = 0, counter = 0;
  float time = 1.0f;
  // Room for both instances' slots, 1,000 x 640 = 640,000 bytes: the root's in the first half, the
  // child's in the second.
  std::vector<uint8_t> copy = std::vector<uint8_t>(size_t(kSlots) * sizeof(BatchSlot));

  template <typename Key>
  void Track(scene::KeyTrack& track, const std::vector<float>& a, const std::vector<float>& b) {
    orvix::bench::TwoKeyTrack<Key>(program, track, a, b);
  }
  // Returns the guest address of a new source with one reference already taken for the caller.
  // Most tracks get two different keys, so their value changes between the keys; both acceleration
  // tracks stay at zero.
  uint32_t Template() {
    const uint32_t source = Zeroed(program, sizeof(BatchSource));
    BatchSource& s = GuestRef<BatchSource>(source);
    Track<scene::Vec2Key>(s.size_a, {1, 1}, {2, 3});
    Track<scene::Vec2Key>(s.size_b, {2, 2}, {4, 4});
    Track<scene::Vec4Key>(s.colour_a, {1, 0.5f, 0.25f, 1}, {0, 0, 1, 0});
    Track<scene::Vec4Key>(s.colour_b, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f});
    for (scene::KeyTrack* t : {&s.intensity_a, &s.intensity_b, &s.alpha_a, &s.alpha_b, &s.spin_a, &s.spin_b}) {
      orvix::bench::TwoKeyScalarTrack(program, *t, 1.0f, 0.5f);
    }
    Track<scene::Vec3Key>(s.velocity_a, {0, 0, 5}, {1, 0, 0});
    Track<scene::Vec3Key>(s.velocity_b, {0, 1, 6}, {0, 2, 0});
    Track<scene::Vec3Key>(s.axis_track, {0, 0, 1}, {0, 1, 0});
    Track<scene::Vec3Key>(s.acceleration_a, {0, 0, 0}, {0, 0, 0});
    Track<scene::Vec3Key>(s.acceleration_b, {0, 0, 0}, {0, 0, 0});
    s.slot_count = int32_t(kSlotsPerInstance);
    s.render_object = Zeroed(program, 16);
    s.update_distance_sq = 1.0e30f;
    s.duration_min = 1.0e9f;  // lives through every run
    s.duration_max = 1.0e9f;
    render::BatchSourceAddRef(source);
    return source;
  }
  // Every slot of the instance alive, a long life ahead.
  void Fill(uint32_t instance) {
    // Must run first: the slots and live_bits addresses used below are read from the instance
    // after this call.
    render::BatchInstanceAllocSlots(instance);
    BatchInstance& in = GuestRef<BatchInstance>(instance);
    if (in.slots == 0) program.Fail("no heap for the slots");
    for (uint32_t i = 0; i < kSlotsPerInstance; ++i) {
      BatchSlot& slot = GuestRef<BatchSlot>(in.slots + i * uint32_t(sizeof(BatchSlot)));
      slot.flags = scene::kSlotLive | scene::kSlotSpawned;
      // Staggers the slots' starting times from 0 to 0.499, so they are not all evaluated at the
      // same point of their tracks.
      slot.time = 0.001f * float(i % 500);
      // At 1/60 a step, this leaves room for about 6e10 updates, far more than a run makes.
      slot.duration = 1.0e9f;
      slot.size_scale = 1.0f;
      slot.alpha_scale = 1.0f;
      slot.size_factor = 0.5f;
      slot.colour_factor = 0.25f;
      math::Store(slot.local_matrix, math::kIdentity);
      slot.local_position.w = 1.0f;
      // One bit a slot, 32 to a word: slot 37 is bit 5 of the word at byte offset 4. The bit, the
      // slot's flags and live_count below describe the same slots and have to agree.
      orvix::be<uint32_t>& word = GuestRef<orvix::be<uint32_t>>(in.live_bits + (i >> 5) * 4);
      word = uint32_t(word) | (1u << (i & 31));
    }
    in.live_count = int32_t(kSlotsPerInstance);
  }

  Setup() {
    // Comes before the static inits and the step length, which write globals that need these
    // pages.
    if (!program.memory().Commit(orvix::ppc::kImageBase, orvix::ppc::kImageSize)) {
      program.Fail("no pages for the effect globals");
    }
    render::BatchSourceLockStaticInit();
    render::EffectSectionStaticInit();
    render::EffectTitleConstantsStaticInit();
    *scene::g_slot_step_length = kStep;
    const uint32_t child_source = Template();
    const uint32_t root_source = Template();
    GuestRef<BatchSource>(root_source).child_emitters[0].source = child_source;
    // A second reference, for the root's emitter entry, besides the one Template took.
    render::BatchSourceAddRef(child_source);
    const uint32_t binding = scene::BatchBindingCreate(0);
    scene::BatchBindingSetSource(binding, root_source);
    root = GuestRef<scene::BatchBinding>(binding).instance;
    render::BatchBindingsUpdate(root);
    // Read only after the bindings update above, which works on the root's child bindings.
    child = GuestRef<scene::BatchBinding>(GuestRef<BatchInstance>(root).child_bindings[0]).instance;
    if (root == 0 || child == 0) program.Fail("no instance tree");
    Fill(root);
    Fill(child);
    frame = Zeroed(program, sizeof(math::Matrix44));
    // No rotation or scale; the translation (10, 20, 30) sits in the last row.
    math::Store(GuestRef<math::Matrix44>(frame), {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}});
    counter = Zeroed(program, 4);
  }

  void UpdateTree() {
    // The update is handed this counter's address, so it is cleared to give each call the same
    // starting value.
    GuestRef<orvix::be<uint32_t>>(counter) = 0;
    render::BatchInstanceTreeUpdate(root, 0, frame, 0, 0, counter, time, kStep);
    time += kStep;
    // Guards the measurement: with fewer than 1,000 live slots the update would do less work than
    // the copy it is compared with. A count above 1,000 stops the run as well.
    if (render::BatchInstanceLiveCount(root) != kSlots) program.Fail("a slot of the tree died");
  }
  void CopyAll() {
    // Each instance has its own slot block, so the copy takes two calls of 500 x 640 = 320,000
    // bytes.
    std::memcpy(copy.data(), &GuestRef<uint8_t>(GuestRef<BatchInstance>(root).slots), copy.size() / 2);
    std::memcpy(copy.data() + copy.size() / 2, &GuestRef<uint8_t>(GuestRef<BatchInstance>(child).slots),
                copy.size() / 2);
    benchmark::DoNotOptimize(copy.data());
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_EffectTreeUpdate1000(benchmark::State& state) {
  for (auto _ : state) Shared().UpdateTree();
  state.SetItemsProcessed(int64_t(state.iterations()) * kSlots);
}
BENCHMARK(BM_EffectTreeUpdate1000);

void BM_TreeSlotsMemcpy(benchmark::State& state) {
  for (auto _ : state) Shared().CopyAll();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Shared().copy.size()));
}
BENCHMARK(BM_TreeSlotsMemcpy);

void ReportRatio() {
  Setup& s = Shared();
  const auto update_times = orvix::bench::AlternatedSecondsPerCall([&] { s.UpdateTree(); }, 20,
                                                             [&] { s.CopyAll(); }, 200);
  const double update = update_times.first, copy = update_times.second;
  // The slot count and the 640 bytes in these labels are fixed text and do not follow kSlots or
  // sizeof(BatchSlot).
  orvix::bench::PrintAgainstFloor("effect tree of 1,000 live slots, one update", update, kSlots, "slot",
                                  "memcpy of 1,000 x 640 bytes", copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("effect tree update of 1,000 slots / memcpy of its slots", update / copy,
                            orvix::bench::Goal::kAtMost, 24.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
