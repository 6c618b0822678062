// Parameter evaluation of 128 leaf instances, the engine's limit, each with an owner of its own
// whose callbacks answer every input (factor, level and pan), 25 indexed values, the flag query,
// the owner table and block, against the same work written plainly: the owner found in a host
// map, its callbacks called as host functions, the answers scaled and offset as the action says
// and converted to 16.16, and the owner's level and link value added into a host block. The
// evaluation pays guest calls and big-endian guest records where the plain pass has host ones;
// both sides' levels, factors, pans and indexed values are compared before timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instance_evaluate.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/core/sound_tree_map.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_voice_services.h"
#include "orvix/registration/guest_function.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace tarn::sound {

void SoundEvaluateBenchInputs(uint32_t, uint32_t, uint32_t factor, uint32_t pan, uint32_t level) {
  if (factor != 0) core::GuestRef<be<float>>(factor) = 0.75f;
  if (pan != 0) core::GuestRef<be<float>>(pan) = 40.0f;
  if (level != 0) core::GuestRef<be<float>>(level) = -0.25f;
}
TARN_GUEST_FUNCTION(SoundEvaluateBenchInputs);

uint32_t SoundEvaluateBenchIndexed(uint32_t key, uint32_t index, uint32_t) { return key + index; }
TARN_GUEST_FUNCTION(SoundEvaluateBenchIndexed);

uint32_t SoundEvaluateBenchFlag(uint32_t, uint32_t index, uint32_t) { return index & 1; }
TARN_GUEST_FUNCTION(SoundEvaluateBenchFlag);

uint32_t SoundEvaluateBenchAnswer(uint32_t, uint32_t) { return 1; }
TARN_GUEST_FUNCTION(SoundEvaluateBenchAnswer);

}  // namespace tarn::sound

namespace {

using namespace tarn::sound;
using orvix::be;
using tarn::core::GuestRef;

constexpr uint32_t kInstances = kSoundInstanceLimit;
constexpr uint32_t kActionBytes = 132;

// The plain pass's owner: the bench callbacks' answers as host functions, its level and link value.
struct PlainOwner {
  void (*inputs)(float& factor, float& pan, float& level);
  uint32_t (*indexed)(uint32_t key, uint32_t index);
  uint32_t (*flag)(uint32_t index);
  int32_t level;
  int32_t link;
};
// An input's scale and offset, 16.16, as the action's packed pair gives them.
struct PlainInput {
  int32_t scale = 0, offset = 0;
  int32_t Value(float cell) const {
    return int32_t(uint32_t(FixedMul16(SoundFixedFromFloat(cell), scale)) + uint32_t(offset));
  }
};
struct PlainScales {
  PlainInput factor, level, pan;
};

struct PlainBlock {
  int32_t factor, level;
  uint8_t pan;
  uint32_t flags;
  std::array<uint32_t, kSoundSwitchValues> indexed;
  int32_t key, owner;
};

void PlainInputs(float& factor, float& pan, float& level) {
  factor = 0.75f;
  pan = 40.0f;
  level = -0.25f;
}
uint32_t PlainIndexed(uint32_t key, uint32_t index) { return key + index; }
uint32_t PlainFlag(uint32_t index) { return index & 1; }
constexpr int32_t kUnitPitch = 0x10000;
constexpr int32_t kLevelFloor = -0x600000;
int32_t Floored(int32_t level, int32_t add) {
  const int32_t sum = int32_t(uint32_t(level) + uint32_t(add));
  return sum < kLevelFloor ? kLevelFloor : sum;
}

struct PlainWork {
  std::map<int32_t, PlainOwner> owners;
  std::vector<PlainBlock> blocks = std::vector<PlainBlock>(kInstances);
  PlainScales inputs;

  void Build() {
    for (uint32_t i = 0; i < kInstances; ++i) {
      owners[int32_t(i + 1)] = PlainOwner{PlainInputs, PlainIndexed, PlainFlag, -0x8000, 0x4000};
    }
  }
  void EvaluateAll() {
    for (uint32_t i = 0; i < kInstances; ++i) {
      const int32_t key = int32_t(i), handle = int32_t(i + 1);
      const PlainOwner& o = owners.at(handle);
      PlainBlock& b = blocks[i];
      float factor = 0, pan = 0, level = 0;
      o.inputs(factor, pan, level);
      const int32_t f = FixedMul16(inputs.factor.Value(factor), kUnitPitch);
      b.factor = f < 1 ? kUnitPitch : f;
      const int32_t base = Floored(0, o.level + o.link);
      const int32_t t = inputs.level.Value(level);
      b.level = t < kLevelFloor ? kLevelFloor : (t <= 0 ? Floored(base, t) : base);
      b.pan = uint8_t(std::clamp(inputs.pan.Value(pan) >> 16, 0, 128));
      b.flags = 0;
      for (uint32_t k = 0; k < kSoundSwitchValues; ++k) {
        b.indexed[k] = o.indexed(uint32_t(key), k);
        b.flags |= o.flag(k) << (k & 31);
      }
      b.key = key;
      b.owner = handle;
    }
  }
};

struct Setup {
  tarn::test::GuestProgram program{"sound instance evaluate bench"};
  uint32_t instances[kInstances] = {};
  uint32_t blocks = 0;
  PlainWork plain;

  Setup() {
    SoundTreeHeaderInit(SoundHandleMapHeader());
    const uint32_t handle = orvix::bench::GuestZeroed(program, 4, "the handle word");
    const uint32_t action = orvix::bench::GuestZeroed(program, kActionBytes, "the action");
    // Type 9: all three inputs as packed pairs, its record, indexed values and both flag masks.
    const uint32_t words[][2] = {{4, 9},          {12, 0x02000000}, {16, 0xFF00FF80}, {20, 0x01004000},
                                 {24, 0x8000},    {28, 0xFFFFFFFE}, {32, 0x20000},    {36, 0x30000},
                                 {60, 1},         {68, 1},          {88, 0x0000FFFF}, {92, 0x00FF0000},
                                 {96, 0x1FFFFFF}, {100, 0x1FFFFFF}};
    for (const auto& w : words) GuestRef<be<uint32_t>>(action + w[0]) = w[1];
    blocks = orvix::bench::GuestZeroed(program, kInstances * sizeof(SoundPlayParams), "the blocks");
    for (uint32_t i = 0; i < kInstances; ++i) {
      GuestRef<be<int32_t>>(handle) = int32_t(i + 1);
      const uint32_t element = SoundHandleMapFindOrAdd(SoundHandleMapHeader(), handle);
      if (element == 0) program.Fail("no owner element");
      SoundObjectEntry& e = GuestRef<SoundObjectEntry>(element);
      e.callbacks[3] = TARN_GUEST_ADDRESS(SoundEvaluateBenchInputs);
      e.callbacks[4] = TARN_GUEST_ADDRESS(SoundEvaluateBenchIndexed);
      e.callbacks[5] = TARN_GUEST_ADDRESS(SoundEvaluateBenchFlag);
      e.callbacks[6] = TARN_GUEST_ADDRESS(SoundEvaluateBenchAnswer);
      e.callbacks[7] = TARN_GUEST_ADDRESS(SoundEvaluateBenchAnswer);
      SoundObjectLevelSetNow(int32_t(i + 1), -0x8000);
      SoundLinkValueSetNow(int32_t(i), int32_t(i + 1), 0x4000);
      const uint32_t instance = SoundHeapAlloc(sizeof(SoundInstance));
      if (instance == 0) program.Fail("no instance");
      SoundMemFill(instance, 0, sizeof(SoundInstance));
      SoundInstance& in = GuestRef<SoundInstance>(instance);
      in.action = action;
      in.key = int32_t(i);
      in.owner = int32_t(i + 1);
      in.type = kSoundInstanceLeaf;
      in.word36 = 0x10000;
      instances[i] = instance;
    }
    plain.Build();
    // The plain pass's scales and offsets, split from the same action words by the game's routine.
    const uint32_t pair = orvix::bench::GuestZeroed(program, 8, "a pair");
    PlainInput* plain_inputs[3] = {&plain.inputs.factor, &plain.inputs.level, &plain.inputs.pan};
    for (uint32_t i = 0; i < 3; ++i) {
      SoundPackedPairSplit(GuestRef<be<uint32_t>>(action + 12 + 4 * i), pair, pair + 4);
      *plain_inputs[i] = {GuestRef<be<int32_t>>(pair), GuestRef<be<int32_t>>(pair + 4)};
    }
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void EvaluateAll() {
  Setup& s = Shared();
  for (uint32_t i = 0; i < kInstances; ++i) {
    const uint32_t block = s.blocks + i * uint32_t(sizeof(SoundPlayParams));
    // Each update hands the evaluation a fresh block, as a leaf's copy of its pass's block is: the
    // evaluation floors the owner's level into the level it finds, and asks for the indexed values
    // only when none are present.
    SoundPlayParams& p = GuestRef<SoundPlayParams>(block);
    p.level = 0;
    p.switches.present = 0;
    SoundInstanceEvaluate(s.instances[i], block);
  }
}

void PlainAll() {
  Setup& s = Shared();
  s.plain.EvaluateAll();
  benchmark::DoNotOptimize(s.plain.blocks.data());
}

// Both sides' blocks after one evaluation each: the level, the factor, the pan and every indexed value.
void CheckSameBlocks() {
  Setup& s = Shared();
  EvaluateAll();
  PlainAll();
  uint64_t levels = 0, factors = 0, pans = 0, indexed = 0;
  for (uint32_t i = 0; i < kInstances; ++i) {
    const SoundPlayParams& p = GuestRef<SoundPlayParams>(s.blocks + i * uint32_t(sizeof(SoundPlayParams)));
    const PlainBlock& b = s.plain.blocks[i];
    levels += int32_t(p.level) != b.level ? 1 : 0;
    factors += int32_t(p.pitch) != b.factor ? 1 : 0;
    pans += p.pan != b.pan ? 1 : 0;
    for (uint32_t k = 0; k < kSoundSwitchValues; ++k) indexed += uint32_t(p.switches.values[k]) != b.indexed[k] ? 1 : 0;
  }
  orvix::bench::RequireSameResult("sound instance evaluate bench", "the levels", levels);
  orvix::bench::RequireSameResult("sound instance evaluate bench", "the factors", factors);
  orvix::bench::RequireSameResult("sound instance evaluate bench", "the pans", pans);
  orvix::bench::RequireSameResult("sound instance evaluate bench", "the indexed values", indexed);
}

void Prepare() { Shared(); }
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, EvaluateAll, kInstances>)->Name("SoundInstanceEvaluate128");
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, PlainAll, kInstances>)->Name("PlainEvaluate128");

void Report() {
  CheckSameBlocks();
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians t = orvix::bench::AlternatedSecondsPerCall(EvaluateAll, 3, PlainAll, 120);
  const double evaluate = t.first, plain = t.second;
  orvix::bench::PrintAgainstFloor("SoundInstanceEvaluate, 128 instances", evaluate, kInstances, "instance",
                                  "the same evaluation written plainly", plain);
  // Guest calls through the indirect-call path for 52 answers an instance, against host calls.
  orvix::bench::ReportGoal("SoundInstanceEvaluate 128 / the plain evaluation of 128", evaluate / plain,
                           orvix::bench::Goal::kAtMost, 60.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
