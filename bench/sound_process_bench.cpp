// The instance pass over 128 live leaves, the engine's limit, each of its own key and owner (so
// every leaf is evaluated), posted through the channel open: owners asked to continue, alive
// tests, parameter blocks prepared and each leaf's update with its fade steps; against the same
// pass written plainly over host records: a host list of instances, each owner found in a host
// map, the alive test, a block of level, factor and pan evaluated and handed to the voice.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <list>
#include <map>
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
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/manager/sound_node_copies.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/support/guest_program.h"
#include "tests/support/sound_silence_node.h"

namespace {

using namespace tarn::sound;
using orvix::be;
using tarn::core::GuestRef;

constexpr uint32_t kInstances = kSoundInstanceLimit;
constexpr uint32_t kActionBytes = 96;

struct PlainVoice {
  int32_t level = 0;
  int32_t factor = 0x10000;
  uint8_t pan = 64;
};
struct PlainInstance {
  int32_t key = 0, owner = 0, id = 0;
  uint32_t continue_word = 1;
  uint32_t action_plays = 1;
  int32_t fade_level = 0;
  PlainVoice voice;
};
struct PlainOwner {
  uint32_t (*keep_playing)(int32_t key, int32_t id);  // null: always
  int32_t level;
};
// The evaluation's block at its full size: each evaluation starts from a cleared one.
struct PlainBlock {
  int32_t factor, level;
  uint8_t pan;
  int32_t key, owner, id;
  std::array<uint32_t, kSoundSwitchValues> indexed;
  uint8_t rest[sizeof(SoundPlayParams) - 128];
};

struct PlainPass {
  std::list<PlainInstance> instances;
  std::map<int32_t, PlainOwner> owners;
  PlainBlock block;

  void Build() {
    for (uint32_t i = 0; i < kInstances; ++i) {
      PlainInstance in;
      in.key = int32_t(i);
      in.owner = in.id = int32_t(i + 1);
      instances.push_back(in);
      owners[int32_t(i + 1)] = PlainOwner{nullptr, 0};
    }
  }
  void Run() {
    const PlainInstance* last = nullptr;
    for (PlainInstance& in : instances) {
      const PlainOwner& o = owners[in.owner];
      if (in.continue_word != 0 && in.key != -1) in.continue_word = o.keep_playing ? o.keep_playing(in.key, in.id) : 1;
      if (in.continue_word == 0 || in.action_plays == 0) continue;  // finished: released in the engine's pass
      if (last == nullptr || last->key != in.key || last->owner != in.owner) {
        std::memset(&block, 0, sizeof block);
        block.factor = 0x10000;
        block.level = o.level;
        block.pan = 64;
        block.key = in.key;
        block.owner = in.owner;
        block.id = in.id;
        for (uint32_t k = 0; k < kSoundSwitchValues; ++k) block.indexed[k] = uint32_t(-1);
        last = &in;
      }
      in.voice.level = std::max(block.level + in.fade_level, -0x600000);
      in.voice.factor = block.factor;
      in.voice.pan = block.pan;
    }
  }
};

struct Setup {
  tarn::test::GuestProgram program{"sound process bench", tarn::test::GuestProgram::kDefaultStackSize,
                                   tarn::test::GuestProgram::Kernel::kStarted};
  PlainPass plain;

  Setup() {
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    SoundTreeHeaderInit(SoundHandleMapHeader());
    *g_sound_engine_started = 1;
    *g_sound_initialised = 1;
    // Each leaf's voice is a sound of the manager, a long silence.
    SoundOutputDeviceTablesInit();
    g_sound_engine_manager->record = SoundEngineManager{};
    if (SoundMgrStart(orvix::bench::GuestZeroed(program, 16, "the configuration")) != 1) {
      program.Fail("the manager did not start");
    }
    const uint32_t node = tarn::test::SoundSilenceNode();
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
    plain.Build();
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
  benchmark::DoNotOptimize(&s.plain.instances);
}

void Prepare() { Shared(); }
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, ProcessAll, kInstances>)->Name("SoundInstancesProcess128");
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, PlainAll, kInstances>)->Name("PlainInstancePass128");

void Report() {
  // Made here too, for a run whose filter leaves out both benchmarks.
  Setup& s = Shared();
  if (g_sound_instance_list->count != int32_t(kInstances)) s.program.Fail("the leaves did not stay");
  // About 0.4 ms a pass and 2 us a plain one: rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians t = orvix::bench::AlternatedSecondsPerCall(ProcessAll, 3, PlainAll, 500);
  const double process = t.first, plain = t.second;
  orvix::bench::PrintAgainstFloor("SoundInstancesProcess, 128 instances", process, kInstances, "instance",
                                  "the same pass written plainly", plain);
  // The plain pass leaves out most of the evaluation (the owners' vectors, records and listener
  // entries), the fade steps and the manager's frame, so no goal follows from it: a regression
  // bound, about twice what the pass measured.
  orvix::bench::ReportBound("SoundInstancesProcess 128 / the plain pass over 128", process / plain,
                            orvix::bench::Goal::kAtMost, 400.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
