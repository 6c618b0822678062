// One animation tick of 300 characters on the standard tree (a cross-fade root over five layered
// groups of five clip nodes, one clip playing) through AnimPassCharacter with one half's work and
// evaluation records, against a memcpy of the bytes of each character's node states, leaf states
// and link cells, which the pass reads and writes. Both sides are timed in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/characters/anim_events.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_pass.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/anim_record_ops.h"
#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/clip_start.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/guest_ref.h"
#include "game/objects/anim_sets.h"
#include "game/objects/game_object.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn::characters;
using orvix::be;
using tarn::core::GuestRef;

// This one number is also the bank's base index in Bank() and the clip passed to AnimTreePlay, so
// all three must change together; with them equal, the clip sits in part slot 0.
constexpr uint32_t kCharacters = 300;
constexpr uint16_t kClip = 40;
constexpr uint16_t kClipFrames = 60;
constexpr uint8_t kFramesPerSecond = 30;
constexpr float kStep = 1.0f / 60;
constexpr uint8_t kEveryTick = 0x10;

struct Setup {
  // Declared first, so that it is constructed before the members and the constructor body that
  // allocate through it, and destroyed after them.
  tarn::test::GuestProgram program{"anim pass bench"};
  // Guest addresses, zero until the constructor fills them. Every character is ticked with these
  // same three records.
  uint32_t work = 0, eval_record = 0, output = 0;
  // Parallel lists: objects[i] is the game object whose anim field holds records[i], and Tick
  // passes the two as a pair.
  std::vector<uint32_t> objects, records;
  std::vector<uint8_t> source, copy;  // the floor's bytes

  uint32_t Zeroed(uint32_t size, const char* what) { return orvix::bench::GuestZeroed(program, size, what); }

  // A bank holding one clip of one segment, two seconds long.
  uint32_t Bank() {
    const uint32_t clip = Zeroed(sizeof(AnimChain) + sizeof(AnimChainEntry), "the clip");
    AnimChain& c = GuestRef<AnimChain>(clip);
    c.count = 1;
    c.length = kClipFrames;
    c.entry_count = 1;
    c.next = 0;
    AnimChainEntry& e = GuestRef<AnimChainEntry>(AnimChainEntryAt(clip, 0));
    e.repeat = 1;
    e.frames_per_second = kFramesPerSecond;
    e.next_step = tarn::objects::kAnimStepChainEnd;
    e.resource = Zeroed(sizeof(AnimSegment), "the segment");
    GuestRef<AnimSegment>(e.resource).frame_count = kClipFrames;
    // The four extra bytes are the room for the single part slot, which receives the clip's
    // address below.
    const uint32_t bank = Zeroed(sizeof(tarn::objects::AnimSequence) + 4, "the bank");
    tarn::objects::AnimSequence& b = GuestRef<tarn::objects::AnimSequence>(bank);
    b.base_index = kClip;
    b.part_count = 1;
    GuestRef<be<uint32_t>>(tarn::objects::AnimSequencePartSlot(bank, 0)) = clip;
    // Writes 301 into the first halfword of the bank, one more than the number of records the
    // constructor hands this bank to. It follows kCharacters and needs no edit when that changes.
    GuestRef<be<uint16_t>>(bank) = uint16_t(kCharacters + 1);
    return bank;
  }

  Setup() {
    // Has to run before the standard tree is read: the check below stops the bench if the startup
    // left no tree, since every character plays on it.
    AnimPlaybackStartup();
    if (*g_anim_standard_tree == 0) program.Fail("no standard tree");
    work = Zeroed(sizeof(AnimPassWork), "the work record");
    AnimPassWorkInit(work);
    eval_record = Zeroed(sizeof(CharacterEvalRecord), "the evaluation record");
    // Linked after AnimPassWorkInit, so nothing the initialisation writes to the work record can
    // replace the address.
    GuestRef<AnimPassWork>(work).eval_record = eval_record;
    output = Zeroed(sizeof(EventList), "the event list");
    // One bank serves all the characters; they differ only in the value given to AnimTreePlay.
    const uint32_t bank = Bank();
    for (uint32_t i = 0; i < kCharacters; ++i) {
      const uint32_t record = AnimRecordCreate();
      if (record == 0) program.Fail("no animation record");
      const uint32_t object = Zeroed(sizeof(tarn::objects::GameObject), "a character");
      tarn::objects::GameObject& o = GuestRef<tarn::objects::GameObject>(object);
      // Always evaluated, without a render object: the pass's own work and the stages, no pose
      // application to a model.
      o.type = tarn::objects::ObjectTypeBits::kAnimation | kTypeAlwaysEvaluated;
      o.anim = record;
      AnimRecordSetBank(record, bank);
      GuestRef<AnimRecord>(record).state_flags = kEveryTick;
      // AnimTreePlay names a tree but no record, so the record is selected on the shared tree just
      // before it. Swapping the two calls would leave the play without this character's record
      // selected.
      ManagerF4Select(*g_anim_standard_tree, record);
      // The last argument cycles through 0, 0.25, 0.5 and 0.75 with the index (character 6 gets
      // 0.5), so neighbouring characters do not all start alike.
      AnimTreePlay(*g_anim_standard_tree, kClip, 0.25f * float(i % 4));
      objects.push_back(object);
      records.push_back(record);
    }
    // The sizes come from the first record alone and are multiplied by the number of characters.
    // That holds while every record is set up on the same tree; a mixed population would need a
    // sum over the records.
    const AnimPlaybackRecord& p = GuestRef<AnimRecord>(records[0]).playback;
    const uint32_t bytes = uint32_t(p.node_states.count * sizeof(AnimNodeState) +
                                    p.leaf_states.count * sizeof(AnimLeafState) +
                                    p.link_params.count * sizeof(AnimLinkCell));
    // Both buffers are filled here, so their pages are already touched when the copy is timed.
    source.assign(size_t(bytes) * kCharacters, 1);
    copy.assign(source.size(), 0);
  }

  // Can be const because the state it advances lives in guest memory. Successive calls continue
  // the playback from where the last one ended; nothing rewinds it between rounds.
  void Tick() const {
    for (uint32_t i = 0; i < kCharacters; ++i) AnimPassCharacter(records[i], 0, work, objects[i], 1, output, kStep);
  }
  void Floor() { std::memcpy(copy.data(), source.data(), source.size()); }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_AnimPassTick(benchmark::State& state) {
  const Setup& s = Shared();
  for (auto _ : state) {
    s.Tick();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AnimPassTick);

void BM_MemcpyOfTheTouchedStates(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    s.Floor();
    // Exposes the destination to the optimiser, and the clobber after it counts as a read of that
    // memory. Without them the copy could be dropped, as nothing else reads its result.
    benchmark::DoNotOptimize(s.copy.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyOfTheTouchedStates);

void Report() {
  Setup& s = Shared();
  // Rounds of about a millisecond on each side.
  const auto floor_call = [&] {
    s.Floor();
    benchmark::DoNotOptimize(s.copy.data());
  };
  // One tick is set against 200 copies to give the two sides rounds of similar length. The medians
  // are per call, so these counts do not enter the ratio.
  const orvix::bench::PerCallMedians timed =
      orvix::bench::AlternatedSecondsPerCall([&] { s.Tick(); }, 1, floor_call, 200);
  // The order follows the arguments above: first is the tick, second the copy. Swapping them would
  // invert the ratio that is checked against the bound.
  const double tick = timed.first, floor = timed.second;
  char work[96];
  std::snprintf(work, sizeof(work), "one tick of %u standard-tree characters", kCharacters);
  char floor_name[96];
  std::snprintf(floor_name, sizeof(floor_name), "memcpy of their %zu state bytes", s.source.size());
  orvix::bench::PrintAgainstFloor(work, tick, kCharacters, "character", floor_name, floor);
  // regression bound: no goal was set
  orvix::bench::ReportBound("animation: standard-tree tick of 300 characters / memcpy of their states", tick / floor,
                            orvix::bench::Goal::kAtMost, 220.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
