// The per-pass voice update of 256 leaf instances, each of an owner of its own: the leaf's copy
// of the pass's 1,892-byte parameter block, its three fade steps and its fade-out step, the
// block handed to its voice and its owner's item changes consumed, against a plain loop making
// the same 256 copies of the pass's block into one leaf's block, as the leaves do (one block read
// and one written, held in cache, not 256 of each).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_events.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/core/sound_tree_map.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn::sound;
using orvix::be;
using tarn::core::GuestRef;

constexpr uint32_t kLeaves = 256;

struct Setup {
  tarn::test::GuestProgram program{"sound leaf update bench"};
  uint32_t slots = 0;
  uint32_t block = 0;
  std::vector<uint8_t> copy_from, copy_to;

  Setup() {
    SoundTreeHeaderInit(SoundHandleMapHeader());
    const uint32_t handle = orvix::bench::GuestZeroed(program, 4, "the handle word");
    slots = orvix::bench::GuestZeroed(program, kLeaves * 4, "the leaf slots");
    block = orvix::bench::GuestZeroed(program, sizeof(SoundPlayParams), "the pass's block");
    for (uint32_t i = 0; i < kLeaves; ++i) {
      GuestRef<be<int32_t>>(handle) = int32_t(i + 1);
      if (SoundHandleMapFindOrAdd(SoundHandleMapHeader(), handle) == 0) program.Fail("no owner element");
      const uint32_t leaf = SoundHeapAlloc(sizeof(SoundInstance));
      if (leaf == 0) program.Fail("no instance");
      SoundMemFill(leaf, 0, sizeof(SoundInstance));
      SoundInstance& in = GuestRef<SoundInstance>(leaf);
      in.key = int32_t(i);
      in.owner = int32_t(i + 1);
      in.type = kSoundInstanceLeaf;
      in.word32 = kSoundNoVoice;
      in.start_fade_timer = kSoundNoTimer;
      in.fade_out_timer = kSoundNoTimer;
      in.pause_fade_timer = kSoundNoTimer;
      in.continue_word = 1;
      GuestRef<be<uint32_t>>(slots + 4 * i) = leaf;
    }
    copy_from.resize(sizeof(SoundPlayParams));
    copy_to.resize(copy_from.size());
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void UpdateAll() {
  Setup& s = Shared();
  uint32_t going = 0;
  for (uint32_t i = 0; i < kLeaves; ++i) going += SoundLeafUpdate(s.slots + 4 * i, s.block);
  if (going != kLeaves) s.program.Fail("a leaf ended");
}

void CopyAll() {
  Setup& s = Shared();
  for (uint32_t i = 0; i < kLeaves; ++i) {
    std::memcpy(s.copy_to.data(), s.copy_from.data(), sizeof(SoundPlayParams));
    // Each copy is made, as each leaf's is.
    benchmark::DoNotOptimize(s.copy_to.data());
    benchmark::ClobberMemory();
  }
}

void Prepare() { Shared(); }
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, UpdateAll, kLeaves>)->Name("SoundLeafUpdate256");
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, CopyAll, kLeaves>)->Name("ParamBlockCopy256");

void Report() {
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians t = orvix::bench::AlternatedSecondsPerCall(UpdateAll, 40, CopyAll, 220);
  const double update = t.first, copy = t.second;
  orvix::bench::PrintAgainstFloor("SoundLeafUpdate, 256 leaves", update, kLeaves, "leaf", "copy of the blocks", copy);
  orvix::bench::ReportGoal("SoundLeafUpdate 256 / copy of 256 blocks", update / copy, orvix::bench::Goal::kAtMost,
                           10.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
