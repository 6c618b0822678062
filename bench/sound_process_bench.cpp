// The instance pass over 128 live leaves, the engine's limit, each of its own key and owner (so
// every leaf is evaluated), posted through the channel open: owners asked to continue, alive
// tests, parameter blocks prepared and each leaf's update with its fade steps; against a memcpy
// of the 128 instance records and their parameter blocks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_node_copies.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn::sound;
using orvix::be;
using tarn::core::GuestRef;

constexpr uint32_t kInstances = kSoundInstanceLimit;
constexpr uint32_t kActionBytes = 96;

struct Setup {
  tarn::test::GuestProgram program{"sound process bench"};
  std::vector<uint8_t> copy_from, copy_to;

  Setup() {
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    SoundTreeHeaderInit(SoundHandleMapHeader());
    *g_sound_engine_started = 1;
    *g_sound_initialised = 1;
    SoundInstanceSlotsReset();
    // A voice node without a wave: each leaf's voice is a slot that plays nothing.
    const uint32_t node = orvix::bench::GuestZeroed(program, sizeof(SoundBankNode), "the voice node");
    GuestRef<SoundBankNode>(node).word(kSoundNodeTypeWord) = 1;
    const uint32_t action = orvix::bench::GuestZeroed(program, kActionBytes, "the action");
    GuestRef<be<uint32_t>>(action + 4) = 1;
    GuestRef<be<uint32_t>>(action + 8) = node;
    GuestRef<be<uint32_t>>(action + 56) = 1;
    GuestRef<be<uint32_t>>(action + 72) = 1;
    const uint32_t slot = orvix::bench::GuestZeroed(program, 4, "the action slot");
    GuestRef<be<uint32_t>>(slot) = action;
    for (uint32_t i = 0; i < kInstances; ++i) {
      if (SoundEngineChannelOpen(int32_t(i), int32_t(i + 1), slot, 0, 0.0f, 0, 0) == -1) program.Fail("no leaf");
    }
    copy_from.resize(kInstances * (sizeof(SoundInstance) + sizeof(SoundParamBlock)));
    copy_to.resize(copy_from.size());
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void ProcessAll() {
  Shared();
  SoundInstancesProcess();
}

void CopyAll() {
  Setup& s = Shared();
  std::memcpy(s.copy_to.data(), s.copy_from.data(), s.copy_to.size());
  benchmark::DoNotOptimize(s.copy_to.data());
}

void Prepare() { Shared(); }
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, ProcessAll, kInstances>)->Name("SoundInstancesProcess128");
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, CopyAll, kInstances>)->Name("InstanceAndBlockMemcpy128");

void Report() {
  if (g_sound_instance_list->count != int32_t(kInstances)) Shared().program.Fail("the leaves did not stay");
  const double process = orvix::bench::SecondsPerCall(ProcessAll, 200, 5);
  const double copy = orvix::bench::SecondsPerCall(CopyAll, 2000, 5);
  orvix::bench::PrintAgainstFloor("SoundInstancesProcess, 128 instances", process, kInstances, "instance",
                                  "memcpy of the records and blocks", copy);
  orvix::bench::ReportGoal("SoundInstancesProcess 128 / memcpy of 128 records and blocks", process / copy,
                           orvix::bench::Goal::kAtMost, 40.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
