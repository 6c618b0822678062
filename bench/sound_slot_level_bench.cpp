// One level update pass over the 256 instance slots: 128 layer nodes, each with one child whose
// entry carries a level and a pitch modifier, updated through SoundSlotSetLevel (the layer's
// per-entry copy of the parameters, its curves, the child's own slot update and the manager's level
// call for the child's sound), against a plain host loop doing the same work for the same 128
// layers: the layer's level added, the record copied, both curves found and interpolated at the
// layer's own variables, the child's level added, the level stored for the child and the record
// handed to the same manager level call for the child's sound. Each layer reads its own variables,
// so that the curves are met at keys, between them and at their ends; before timing, both sides'
// stored levels and the sounds' playback records the manager's call left are compared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/manager/sound_manager_small.h"
#include "game/sound/manager/sound_node_header.h"
#include "game/sound/manager/sound_node_make.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/output/sound_playlist_layer.h"
#include "game/sound/sound_engine_globals.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/support/guest_program.h"
#include "tools/sound_data/sound_data_writer.h"

namespace {

using namespace tarn::sound;
using tarn::core::GuestRef;
namespace tools = tarn::tools;

constexpr uint32_t kLayers = kSoundInstanceSlots / 2;
constexpr uint32_t kParamsBytes = sizeof(SoundPlayParams);

// One modifier curve as the plain loop holds it: its target, its variable and its points.
struct HostCurve {
  uint32_t target = 0, variable = 0;
  std::vector<SoundModifierPoint> points;
};

// What the plain loop stores for a child, as the playing playlist does: its level and its count
// of updates.
struct HostPlaying {
  int32_t level = 0;
  uint32_t updates = 0;
};

// Each layer's child slot follows its own (the layer takes its slot, then starts the child), its
// voice the playing playlist.
const SoundInstanceSlot* ChildOf(uint32_t layer_slot) {
  return SoundSlotFromHandle(layer_slot + uint32_t(sizeof(SoundInstanceSlot)));
}

struct Setup {
  tarn::test::GuestProgram program{"sound slot level bench", tarn::test::GuestProgram::kDefaultStackSize,
                                   tarn::test::GuestProgram::Kernel::kStarted};
  uint32_t slots[kLayers] = {};
  uint32_t vars[kLayers] = {};
  uint32_t params = 0;
  // The plain loop's inputs, read once from the same node and parameter records, and its outputs.
  int32_t layer_level = 0, child_level = 0;
  std::array<HostCurve, 2> curves;
  std::vector<SoundPlayParams> host_params;
  std::vector<std::array<int32_t, kSoundVariables>> host_vars;
  std::vector<SoundPlayParams> host_scratch;
  std::vector<HostPlaying> host_playing;
  // Each child's sound at the manager, and the guest record the plain loop hands the manager.
  std::vector<uint32_t> host_sounds;
  uint32_t host_record = 0;

  uint32_t Zeroed(uint32_t bytes, const char* what) { return orvix::bench::GuestZeroed(program, bytes, what); }

  Setup() {
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    // The leaves are the manager's sounds: its start resets the slots and makes the playlist list.
    SoundOutputDeviceTablesInit();
    g_sound_engine_manager->record = SoundEngineManager{};
    if (SoundMgrStart(Zeroed(16, "the configuration")) != 1) program.Fail("the manager did not start");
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
    const uint32_t leaf = nodes + uint32_t(sizeof(SoundBankNode));
    const uint32_t layer = nodes + 2 * uint32_t(sizeof(SoundBankNode));
    // The leaf's level is added to each child's copy; the layer's is added to the caller's record
    // itself at every update, so it stays 0 lest the record sink to the floor as the rounds go.
    GuestRef<SoundNodeHeader>(leaf).level = -0x30000;
    params = Zeroed(kParamsBytes, "the parameters");
    GuestRef<SoundPlayParams>(params).pitch = 0x10000;
    GuestRef<SoundPlayParams>(params).level = -0x100000;
    for (uint32_t i = 0; i < kLayers; ++i) {
      vars[i] = Zeroed(sizeof(SoundVariableBlock), "the variables");
      // Every key of both curves, the points between them and both ends.
      GuestRef<SoundVariableBlock>(vars[i]).values[1] = int32_t(i * 100 / (kLayers - 1));
      GuestRef<SoundVariableBlock>(vars[i]).values[2] = int32_t(100 - i * 100 / (kLayers - 1));
      slots[i] = SoundNodePlay(layer, kSoundNoSlot, params, 0, 0, vars[i], 0);
      if (slots[i] == kSoundNoSlot) program.Fail("a layer did not start");
    }
    ReadHostSide(layer, leaf);
  }

  // The plain loop's copy of what the game's path reads: the two levels, the layer entry's curves,
  // the caller's record and each layer's variables.
  void ReadHostSide(uint32_t layer, uint32_t leaf) {
    layer_level = GuestRef<SoundNodeHeader>(layer).level;
    child_level = GuestRef<SoundNodeHeader>(leaf).level;
    const SoundLayerEntry& e = GuestRef<SoundLayerEntry>(GuestRef<SoundLayerNode>(layer).table);
    if (int32_t(e.modifiers_count) != int32_t(curves.size())) program.Fail("the layer's modifiers changed");
    for (uint32_t m = 0; m < curves.size(); ++m) {
      const SoundLayerModifier& mod =
          GuestRef<SoundLayerModifier>(e.modifiers + m * uint32_t(sizeof(SoundLayerModifier)));
      curves[m].target = mod.target;
      curves[m].variable = mod.variable;
      for (uint32_t p = 0; p < mod.points_count; ++p)
        curves[m].points.push_back(GuestRef<SoundModifierPoint>(mod.points + p * uint32_t(sizeof(SoundModifierPoint))));
    }
    host_params.assign(1, GuestRef<SoundPlayParams>(params));
    for (const uint32_t v : vars) {
      std::array<int32_t, kSoundVariables> values{};
      for (uint32_t k = 0; k < kSoundVariables; ++k) values[k] = GuestRef<SoundVariableBlock>(v).values[k];
      host_vars.push_back(values);
    }
    host_scratch.resize(1);
    host_playing.resize(kLayers);
    for (const uint32_t slot : slots) {
      const SoundInstanceSlot* child = ChildOf(slot);
      if (child == nullptr || child->started == 0) program.Fail("a layer's child slot is not the next one");
      host_sounds.push_back(GuestRef<SoundPlayingPlaylist>(child->voice).sound);
    }
    host_record = Zeroed(kParamsBytes, "the plain loop's record");
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void UpdateAll() {
  Setup& s = Shared();
  for (uint32_t i = 0; i < kLayers; ++i) {
    if (SoundSlotSetLevel(s.slots[i], s.params, s.vars[i], 0) == 0) s.program.Fail("a layer ended");
  }
}

int32_t LevelSum(int32_t level, int32_t add) {
  const int32_t sum = int32_t(uint32_t(level) + uint32_t(add));
  return sum < kSoundLevelFloor ? kSoundLevelFloor : sum;
}

// The curve's value at x, clamped to its keys: the point at x, or the line between the two points
// around it.
int32_t CurveValue(const HostCurve& c, int32_t x) {
  const std::vector<SoundModifierPoint>& p = c.points;
  x = std::clamp<int32_t>(x, p.front().key, p.back().key);
  size_t at = 0;
  while (p[at].key < x) ++at;
  if (p[at].key == x || p[at - 1].value == p[at].value) return p[at].value;
  return SoundMgrLerpPoints(p[at - 1], p[at], x, c.target);
}

// The same work for the same 128 layers as a plain loop over host records.
void PlainUpdateAll() {
  Setup& s = Shared();
  SoundPlayParams& caller = s.host_params[0];
  SoundPlayParams& scratch = s.host_scratch[0];
  for (uint32_t i = 0; i < kLayers; ++i) {
    caller.level = LevelSum(caller.level, s.layer_level);
    scratch = caller;
    for (const HostCurve& c : s.curves) {
      const int32_t v = CurveValue(c, s.host_vars[i][c.variable]);
      if (c.target == 0) {
        scratch.level = LevelSum(scratch.level, v);
      } else {
        scratch.pitch = FixedMul16(scratch.pitch, v);
      }
    }
    scratch.level = LevelSum(scratch.level, s.child_level);
    s.host_playing[i].level = scratch.level;
    s.host_playing[i].updates = s.host_playing[i].updates + 1;
    GuestRef<SoundPlayParams>(s.host_record) = scratch;
    if (SoundMgrVoiceSetLevel(s.host_sounds[i], s.host_record, 0) == 0) s.program.Fail("a child's sound ended");
  }
  benchmark::DoNotOptimize(s.host_playing.data());
}

// What the manager's level call leaves of a sound: its playback record (its voice part's state,
// its timeline's position, its request).
SoundPlayback PlaybackOf(uint32_t sound) { return GuestRef<SoundPlayback>(sound); }

bool SamePlayback(const SoundPlayback& a, const SoundPlayback& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// The levels both sides stored and the sounds' playback records the manager's call left, after one
// pass of each (each side fails on a sound the call found ended).
void CheckSameLevels() {
  Setup& s = Shared();
  UpdateAll();
  std::vector<SoundPlayback> game_sounds;
  for (const uint32_t sound : s.host_sounds) game_sounds.push_back(PlaybackOf(sound));
  PlainUpdateAll();
  uint64_t differing = 0;
  for (uint32_t i = 0; i < kLayers; ++i) {
    if (GuestRef<SoundPlayingPlaylist>(ChildOf(s.slots[i])->voice).level != s.host_playing[i].level) ++differing;
    if (!SamePlayback(PlaybackOf(s.host_sounds[i]), game_sounds[i])) ++differing;
  }
  orvix::bench::RequireSameResult("sound slot level bench", "the children's levels and sounds", differing);
}

void Prepare() { Shared(); }
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, UpdateAll, kSoundInstanceSlots>)->Name("SoundSlotSetLevelLayers256");
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, PlainUpdateAll, kSoundInstanceSlots>)->Name("PlainLayerLevels256");

// Both sides make the manager's level call for every child (its lock, its check that the sound is
// still listed, its heap blocks and the slot's parameter block). The game's path adds to each layer
// the slot handles' checks, the type rows, a scratch record and the lookup of the child's playing
// record: a few checked loads and calls a layer, which a fast implementation keeps under half of
// the plain work it routes.
constexpr double kRatioGoal = 1.5;

void Report() {
  CheckSameLevels();
  // 128 layers a call: about 0.27 ms on the game's side and 0.19 ms on the plain one, so 4 and 6
  // calls make rounds of about a millisecond.
  const orvix::bench::PerCallMedians t = orvix::bench::AlternatedSecondsPerCall(UpdateAll, 4, PlainUpdateAll, 6);
  orvix::bench::PrintAgainstFloor("SoundSlotSetLevel over 128 layers and their 128 children", t.first,
                                  kSoundInstanceSlots, "slot", "the same levels in a plain loop", t.second);
  orvix::bench::ReportGoal("SoundSlotSetLevel of 256 layer slots / the same levels in a plain loop",
                           t.first / t.second, orvix::bench::Goal::kAtMost, kRatioGoal);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
