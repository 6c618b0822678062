// The per-pass voice update of 128 live leaves, the engine's limit, each of its own key and owner
// and every other one fading out, each handed the block its pass evaluated for its key and owner:
// the leaf's copy of the 1,892-byte block, its own evaluation, its three fade steps and its
// fade-out step, the block handed to its voice (a manager sound) through the slot's level call and
// its owner's item changes consumed; against the same update written plainly over host records
// (the copy and the evaluation in host words, the fade-out's gain from the same curve routines,
// stored into one guest record for the same level call).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_events.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "support/guest_blocks.h"
#include "support/plain_sound_leaves.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"
#include "tests/support/sound_set_counter.h"

namespace {

using namespace tarn::sound;
using namespace tarn::bench::sound_leaves;
using orvix::be;
using tarn::core::GuestRef;

constexpr uint32_t kLeaves = kSoundInstanceLimit;

struct Setup {
  tarn::test::GuestProgram program{"sound leaf update bench", tarn::test::GuestProgram::kDefaultStackSize,
                                   tarn::test::GuestProgram::Kernel::kStarted};
  // A counter that stands still but where the set-up moves it: every fade reads one position in
  // every update, on both sides.
  tarn::test::SoundSetCounter clock{kTicksPerSecond, 1000 * kTicksPerSecond};
  PlainLeaves plain;
  uint32_t slots = 0;        // one word a leaf: its instance, as a pass hands it
  uint32_t pass_blocks = 0;  // the block each leaf's pass evaluated for its key and owner
  std::vector<PlainBlock> plain_pass_blocks;

  Setup() {
    plain.CopyFrom(program, OpenFadingLeaves(program, kLeaves));
    if (plain.instances.size() != kLeaves) program.Fail("not every leaf opened");
    slots = orvix::bench::GuestZeroed(program, kLeaves * 4, "the leaf slots");
    pass_blocks = orvix::bench::GuestZeroed(program, kLeaves * sizeof(SoundPlayParams), "the pass blocks");
    uint32_t k = 0;
    for (uint32_t i = g_sound_instance_list->first; i != 0; i = GuestRef<SoundInstance>(i).next, ++k) {
      GuestRef<be<uint32_t>>(Slot(k)) = i;
      EvaluatePassBlock(i, PassBlock(k));
      plain_pass_blocks.push_back(PlainPassBlock(plain.instances[k], plain.listener_count));
    }
  }
  uint32_t Slot(uint32_t k) const { return slots + 4 * k; }
  uint32_t PassBlock(uint32_t k) const { return pass_blocks + k * uint32_t(sizeof(SoundPlayParams)); }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void UpdateAll() {
  Setup& s = Shared();
  const SoundLockAScope lock;
  uint32_t going = 0;
  for (uint32_t k = 0; k < kLeaves; ++k) going += SoundLeafUpdate(s.Slot(k), s.PassBlock(k));
  if (going != kLeaves) s.program.Fail("a leaf ended");
}

void PlainAll() {
  Setup& s = Shared();
  const SoundLockAScope lock;
  uint32_t going = 0;
  for (uint32_t k = 0; k < kLeaves; ++k) going += s.plain.Update(s.plain.instances[k], s.plain_pass_blocks[k]) ? 1 : 0;
  if (going != kLeaves) s.program.Fail("a plain leaf ended");
}

void Prepare() { Shared(); }
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, UpdateAll, kLeaves>)->Name("SoundLeafUpdate128");
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, PlainAll, kLeaves>)->Name("PlainLeafUpdate128");

// Each leaf's block as the update's own steps make it, byte for byte against the plain update's
// record; then an update, the plain update and an update again must leave the leaves' voices the
// same (the second update shows that an update leaves the same each time).
void CheckSameWork() {
  Setup& s = Shared();
  const uint32_t leaf_block = orvix::bench::GuestZeroed(s.program, sizeof(SoundPlayParams), "a leaf block");
  const uint32_t slot = orvix::bench::GuestZeroed(s.program, 4, "a leaf slot");
  uint64_t differing = 0;
  for (uint32_t k = 0; k < kLeaves; ++k) {
    differing += DifferingLeafBlock(s.program, GuestRef<be<uint32_t>>(s.Slot(k)), s.PassBlock(k), s.plain,
                                    s.plain.instances[k], s.plain_pass_blocks[k], leaf_block, slot);
  }
  orvix::bench::RequireSameResult("sound leaf update bench", "the leaves' blocks against the plain update's",
                                  differing);
  UpdateAll();
  const std::vector<uint8_t> update = LeavesResult();
  PlainAll();
  const std::vector<uint8_t> plain = LeavesResult();
  UpdateAll();
  orvix::bench::RequireSameResult("sound leaf update bench", "two updates' results", DifferingBytes(update, LeavesResult()));
  orvix::bench::RequireSameResult("sound leaf update bench", "the update's results against the plain update's",
                                  DifferingBytes(update, plain));
}

void Report() {
  CheckSameWork();
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians t = orvix::bench::AlternatedSecondsPerCall(UpdateAll, 6, PlainAll, 8);
  const double update = t.first, plain = t.second;
  orvix::bench::PrintAgainstFloor("SoundLeafUpdate, 128 leaves", update, kLeaves, "leaf", "the same update written plainly",
                                  plain);
  // Both sides make the manager's level call for every leaf, most of either side's time; the rest
  // is the leaf's copy and evaluation over guest records (a 1,892-byte block copied, big-endian
  // fields, the handle map's tree at each owner look-up), which a fast update keeps to a few times
  // the host one's, well under half of the whole.
  orvix::bench::ReportGoal("SoundLeafUpdate 128 / the same update written plainly", update / plain,
                           orvix::bench::Goal::kAtMost, 1.5);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
