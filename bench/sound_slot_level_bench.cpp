// One level update pass over the 256 instance slots: 128 layer nodes, each with one child whose
// entry carries a level and a pitch modifier, updated through SoundSlotSetLevel (the layer's
// per-entry copy of the parameters, its curves and the child's own slot update), against a plain
// loop that copies the same 256 parameter records.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_node_make.h"
#include "game/sound/sound_engine_globals.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"
#include "tools/sound_data/sound_data_writer.h"

namespace {

using namespace tarn::sound;
using tarn::core::GuestRef;
namespace tools = tarn::tools;

constexpr uint32_t kLayers = kSoundInstanceSlots / 2;
constexpr uint32_t kParamsBytes = sizeof(SoundPlayParams);

struct Setup {
  tarn::test::GuestProgram program{"sound slot level bench", tarn::test::GuestProgram::kDefaultStackSize,
                                   tarn::test::GuestProgram::Kernel::kStarted};
  uint32_t slots[kLayers] = {};
  uint32_t params = 0, vars = 0;
  std::vector<uint8_t> copy_from, copy_to;

  uint32_t Zeroed(uint32_t bytes, const char* what) { return orvix::bench::GuestZeroed(program, bytes, what); }

  Setup() {
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    SoundInstanceSlotsReset();
    SoundPlaylistListCreate();
    // Node 0 a voice, 1 a leaf playing it, then the layers over the leaf.
    tools::SoundNodeBlobDesc blob;
    std::vector<tools::SoundNodeRecordBytes> records = {tools::WriteSoundVoiceNode(0),
                                                        tools::WriteSoundPlaylistNode(blob, 1, {{0}})};
    tools::SoundModifierDesc level, pitch;
    level.variable = 1;
    level.points = {{0, -0x200000}, {50, -0x80000}, {100, 0}};
    pitch.target = 1;
    pitch.variable = 2;
    pitch.points = {{0, 0x8000}, {100, 0x20000}};
    tools::SoundLayerEntryDesc entry;
    entry.child = 1;
    entry.modifiers = {level, pitch};
    records.push_back(tools::WriteSoundLayerNode(blob, 2, {entry}));
    const uint32_t blob_base = Zeroed(uint32_t(blob.bytes.size()), "the blob");
    for (uint32_t i = 0; i < blob.bytes.size(); ++i) GuestRef<uint8_t>(blob_base + i) = blob.bytes[i];
    const uint32_t nodes = Zeroed(uint32_t(records.size() * sizeof(SoundBankNode)), "the nodes");
    const uint32_t record = Zeroed(tools::kSoundNodeRecordBytes, "a record");
    SoundNodeArraySet(0, 0, nodes, uint32_t(records.size()));
    for (uint32_t n = 0; n < records.size(); ++n) {
      for (uint32_t i = 0; i < tools::kSoundNodeRecordBytes; ++i) GuestRef<uint8_t>(record + i) = records[n][i];
      const uint32_t node = nodes + n * uint32_t(sizeof(SoundBankNode));
      if (SoundNodeMake(record, node, SoundBlob{0, 0}, {blob_base, uint32_t(blob.bytes.size())}) != 1) program.Fail("a node was not made");
    }
    params = Zeroed(kParamsBytes, "the parameters");
    GuestRef<SoundPlayParams>(params).pitch = 0x10000;
    vars = Zeroed(sizeof(SoundVariableBlock), "the variables");
    GuestRef<SoundVariableBlock>(vars).values[1] = 30;
    GuestRef<SoundVariableBlock>(vars).values[2] = 70;
    const uint32_t layer = nodes + 2 * uint32_t(sizeof(SoundBankNode));
    for (uint32_t i = 0; i < kLayers; ++i) {
      slots[i] = SoundNodePlay(layer, kSoundNoSlot, params, 0, 0, vars, 0);
      if (slots[i] == kSoundNoSlot) program.Fail("a layer did not start");
    }
    copy_from.resize(kSoundInstanceSlots * kParamsBytes);
    copy_to.resize(copy_from.size());
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void UpdateAll() {
  Setup& s = Shared();
  for (const uint32_t slot : s.slots) {
    if (SoundSlotSetLevel(slot, s.params, s.vars, 0) == 0) s.program.Fail("a layer ended");
  }
}

void CopyAll() {
  Setup& s = Shared();
  for (uint32_t i = 0; i < kSoundInstanceSlots; ++i)
    std::memcpy(s.copy_to.data() + i * kParamsBytes, s.copy_from.data() + i * kParamsBytes, kParamsBytes);
  benchmark::DoNotOptimize(s.copy_to.data());
}

void Prepare() { Shared(); }
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, UpdateAll, kSoundInstanceSlots>)->Name("SoundSlotSetLevelLayers256");
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, CopyAll, kSoundInstanceSlots>)->Name("PlayParamsCopy256");

void Report() {
  const double update = orvix::bench::SecondsPerCall(UpdateAll, 200, 5);
  const double copy = orvix::bench::SecondsPerCall(CopyAll, 2000, 5);
  orvix::bench::PrintAgainstFloor("SoundSlotSetLevel over 128 layers and their 128 children", update,
                                  kSoundInstanceSlots, "slot", "a copy of 256 parameter records", copy);
  orvix::bench::ReportGoal("SoundSlotSetLevel of 256 layer slots / copy of 256 records", update / copy,
                           orvix::bench::Goal::kAtMost, 100.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
