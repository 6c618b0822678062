// The instance pass over 128 live leaves, the engine's limit, each of its own key and owner (so
// every leaf is evaluated), half of them fading out, posted through the channel open: owners asked
// to continue, alive tests, parameter blocks evaluated, each leaf's own evaluation and fade steps,
// its block handed to its voice through the manager's level call, and the manager's frame; against
// the same pass written plainly over host records (a host list of instances, owners in a host map,
// the blocks in host words, stored into one guest record for the same manager call and frame).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/manager/sound_manager_start.h"
#include "support/plain_sound_leaves.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"
#include "tests/support/sound_set_counter.h"

namespace {

using namespace tarn::sound;
using namespace tarn::bench::sound_leaves;
using tarn::core::GuestRef;

constexpr uint32_t kInstances = kSoundInstanceLimit;
constexpr int32_t kNoKey = -1;

struct PlainPass {
  PlainLeaves leaves;
  PlainBlock pass_block;

  void Run() {
    const SoundLockAScope lock;
    bool evaluated = false;
    const PlainInstance* last = nullptr;
    for (PlainInstance& in : leaves.instances) {
      if (in.continue_word != 0 && in.key != kNoKey) in.continue_word = 1;  // no continue callback
      if (in.continue_word == 0 || in.action->alive == 0) continue;     // finished: not in this fixture
      if (!evaluated || last->event_id != in.event_id || last->key != in.key || last->owner != in.owner) {
        pass_block = PlainPassBlock(in, leaves.listener_count);
        evaluated = true;
        last = &in;
      }
      leaves.Update(in, pass_block);
    }
    SoundManagerUpdate();
  }
};

struct Setup {
  tarn::test::GuestProgram program{"sound process bench", tarn::test::GuestProgram::kDefaultStackSize,
                                   tarn::test::GuestProgram::Kernel::kStarted};
  // A counter that stands still but where the set-up moves it: every fade reads one position in
  // every pass, on both sides.
  tarn::test::SoundSetCounter clock{kTicksPerSecond, 1000 * kTicksPerSecond};
  PlainPass plain;

  Setup() {
    plain.leaves.CopyFrom(program, OpenFadingLeaves(program, kInstances));
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void ProcessAll() {
  Shared();
  SoundInstancesProcess();
}

void PlainAll() {
  Setup& s = Shared();
  s.plain.Run();
  benchmark::DoNotOptimize(&s.plain.leaves.instances);
}

void Prepare() { Shared(); }
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, ProcessAll, kInstances>)->Name("SoundInstancesProcess128");
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, PlainAll, kInstances>)->Name("PlainInstancePass128");

// Each leaf's block as the pass's own steps make it (the evaluation of its key and owner, the
// leaf's copy with its own evaluation and fade steps), byte for byte against the plain pass's.
uint64_t DifferingBlocks() {
  Setup& s = Shared();
  const uint32_t pass_block = orvix::bench::GuestZeroed(s.program, sizeof(SoundPlayParams), "a pass block");
  const uint32_t leaf_block = orvix::bench::GuestZeroed(s.program, sizeof(SoundPlayParams), "a leaf block");
  const uint32_t slot = orvix::bench::GuestZeroed(s.program, 4, "a leaf slot");
  PlainLeaves& plain = s.plain.leaves;
  uint64_t differing = 0;
  size_t k = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0; i = GuestRef<SoundInstance>(i).next, ++k) {
    EvaluatePassBlock(i, pass_block);
    const PlainInstance& in = plain.instances.at(k);
    differing += DifferingLeafBlock(s.program, i, pass_block, plain, in, PlainPassBlock(in, plain.listener_count),
                                    leaf_block, slot);
  }
  return differing;
}

// A pass, the plain pass and a pass again: the second pass shows that a pass leaves the same
// each time, so that the plain pass, between them, is held to what a pass leaves.
void CheckSameResult() {
  Setup& s = Shared();
  orvix::bench::RequireSameResult("sound process bench", "the leaves' blocks against the plain pass's",
                                  DifferingBlocks());
  ProcessAll();
  const std::vector<uint8_t> pass = LeavesResult();
  PlainAll();
  const std::vector<uint8_t> plain = LeavesResult();
  ProcessAll();
  if (g_sound_instance_list->count != int32_t(kInstances)) s.program.Fail("the leaves did not stay");
  orvix::bench::RequireSameResult("sound process bench", "two passes' results", DifferingBytes(pass, LeavesResult()));
  orvix::bench::RequireSameResult("sound process bench", "the pass's results against the plain pass's",
                                  DifferingBytes(pass, plain));
}

void Report() {
  CheckSameResult();
  // About 0.23 ms a pass and 0.15 ms a plain one: rounds of over a millisecond on each side.
  const orvix::bench::PerCallMedians t = orvix::bench::AlternatedSecondsPerCall(ProcessAll, 5, PlainAll, 8);
  const double process = t.first, plain = t.second;
  orvix::bench::PrintAgainstFloor("SoundInstancesProcess, 128 instances", process, kInstances, "instance",
                                  "the same pass written plainly", plain);
  // Both sides hand each leaf's block to the manager's level call and run the manager's frame,
  // most of either side's time; the rest is the pass over guest records (big-endian fields, the
  // handle map's tree at each owner look-up, a 1,892-byte block copied for each leaf), which a
  // fast pass keeps to a few times the host one's, well under half of the whole.
  orvix::bench::ReportGoal("SoundInstancesProcess 128 / the same pass written plainly", process / plain,
                           orvix::bench::Goal::kAtMost, 1.5);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
