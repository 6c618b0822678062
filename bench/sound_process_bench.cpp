// The instance pass over 128 live leaves, the engine's limit, each of its own key and owner (so
// every leaf is evaluated), half of them fading out, posted through the channel open: owners asked
// to continue, alive tests, parameter blocks evaluated, each leaf's own evaluation and fade steps,
// its block handed to its voice through the manager's level call, and the manager's frame; against
// the same pass written plainly over host records (a host list of instances, owners in a host map,
// the blocks in host words, stored into one guest record for the same manager call and frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/core/sound_instance_evaluate.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/output/sound_out_requests.h"
#include "game/sound/manager/sound_container_records.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_node_make.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/manager/sound_node_copies.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/support/guest_program.h"
#include "tests/support/sound_set_counter.h"
#include "tools/sound_data/sound_data_writer.h"

namespace {

using namespace tarn::sound;
using orvix::be;
using tarn::core::GuestRef;

constexpr uint32_t kInstances = kSoundInstanceLimit;
constexpr uint32_t kActionBytes = 96;
constexpr int32_t kLevelFloor = -0x600000;
constexpr int32_t kUnitPitch = 0x10000;
constexpr int32_t kNoKey = -1;
constexpr uint32_t kOverrides = kSoundSlotOverrideEntries;
// Every other leaf is fading out over four seconds, a second into its fade.
constexpr float kFadeSeconds = 4.0f;
constexpr int64_t kTicksPerSecond = 50'000'000;

using Record4 = std::array<int32_t, 4>;

// What the pass reads of a play action.
struct PlainAction {
  uint32_t id = 0, type = 0, alive = 0, word68 = 0, word76 = 0, indexed = 0, flag_mask = 0, bit_mask = 0;
  int32_t offset = 0;
  Record4 record{};
};
// An owner without callbacks: its continue, provider and table answers are the defaults.
struct PlainOwner {
  int32_t level = 0, link = 0;
  uint32_t items = 0;  // its item set, which the manager reads with each level change
};
struct PlainFade {
  bool on = false;
  int64_t start = 0;
  int32_t offset = 0, length = 0;
  uint32_t curve = 0;
};
struct PlainInstance {
  int32_t event_id = 0, key = 0, owner = 0, id = 0;
  int32_t continue_word = 1, word36 = 0, pause_count = 0;
  uint32_t slot = 0;  // the voice's slot at the manager
  const PlainAction* action = nullptr;
  PlainFade fade_out;
};

// The parameter block in host words: every field the evaluation writes.
struct PlainBlock {
  int32_t pitch = 0, level = 0;
  uint8_t pan = 0;
  uint32_t flags = 0, listener_count = 0, play_word = 0;
  uint32_t mix_override_count = 0, distance_override_count = 0;
  Record4 distance{};
  Record4 distance_overrides[kOverrides]{};
  int32_t key = 0, owner = 0, instance_id = 0;
  uint32_t action_id = 0;
};

int32_t Floored(int32_t level, int32_t add) {
  const int32_t sum = int32_t(uint32_t(level) + uint32_t(add));
  return sum < kLevelFloor ? kLevelFloor : sum;
}

int32_t ElapsedFixed(int64_t start) {
  int64_t now = 0, frequency = 0;
  g_sound_time_source.counter(now);
  g_sound_time_source.frequency(frequency);
  return SoundFixedFromFloat(float(double(now - start)) / float(double(frequency)));
}

struct PlainPass {
  std::vector<PlainAction> actions;
  std::vector<PlainInstance> instances;
  std::unordered_map<int32_t, PlainOwner> owners;
  uint32_t listener_count = 0;
  PlainBlock pass_block, leaf_block;
  uint32_t record = 0;  // the guest record handed to the manager, as the leaf's copy is

  // The block for an object's sound: no provider vectors, the owner's records at their defaults.
  void ParamsEvaluate(const PlainInstance& in) {
    PlainBlock& b = pass_block;
    b = PlainBlock{};
    b.listener_count = listener_count;
    b.key = in.key;
    b.owner = in.owner;
    b.instance_id = in.id;
    b.action_id = in.action->id;
    b.pan = 64;
    b.distance_override_count = kOverrides;
    for (Record4& r : b.distance_overrides) r = {-1, -1, -1, -1};
    b.distance = {-2, -2, -2, -2};
  }

  // The leaf's own evaluation over its copy: the action's records and pitch, the owner's level.
  void LeafEvaluate(const PlainInstance& in, const PlainOwner& o) {
    PlainBlock& b = leaf_block;
    const PlainAction& a = *in.action;
    b.distance_override_count = kOverrides;
    for (Record4& r : b.distance_overrides) {
      for (int32_t& w : r) w = w == -1 ? -2 : w;
    }
    if (a.type == 1 && std::any_of(a.record.begin(), a.record.end(), [](int32_t w) { return w != -2; })) {
      for (Record4& r : b.distance_overrides) r = a.record;
      b.flags |= kSoundParamsFromRecords;
      b.distance = a.record;
    }
    if (a.word68 == 0) b.flags |= 0x2;
    if (a.word76 == 0) b.flags |= 0x1;
    if (o.level != 0 || o.link != 0) b.level = Floored(b.level, int32_t(uint32_t(o.level) + uint32_t(o.link)));
    b.pitch = in.word36;
    if (a.type == 1 && a.offset != kUnitPitch) b.pitch = FixedMul16(a.offset, in.word36);
    b.mix_override_count = kOverrides;
  }

  // The fade-out's gain at its position, added to the level; false once it has run its length.
  static bool FadeOutStep(const PlainFade& f, PlainBlock& b) {
    if (!f.on) return true;
    const int32_t pos = int32_t(uint32_t(ElapsedFixed(f.start)) - uint32_t(f.offset));
    if (pos >= f.length) return false;
    const int32_t gain = SoundCurveLookup(SoundScaledRatioToInt(int32_t(uint32_t(f.length) - uint32_t(pos)), f.length),
                                          f.curve);
    b.level = Floored(b.level, gain);
    return true;
  }

  void Store(const PlainBlock& b) const {
    SoundPlayParams& p = GuestRef<SoundPlayParams>(record);
    p.pitch = b.pitch;
    p.level = b.level;
    p.pan = b.pan;
    p.flags = b.flags;
    p.listener_count = b.listener_count;
    p.play_word = b.play_word;
    for (uint32_t w = 0; w < 4; ++w) p.distance.words[w] = b.distance[w];
    p.mix_override_count = b.mix_override_count;
    p.distance_override_count = b.distance_override_count;
    for (uint32_t k = 0; k < kOverrides; ++k) {
      p.mix_overrides[k].slot = k < b.mix_override_count ? k : 0;
      p.distance_overrides[k].slot = k;
      for (uint32_t w = 0; w < 4; ++w) p.distance_overrides[k].model.words[w] = b.distance_overrides[k][w];
    }
    p.key = b.key;
    p.owner = b.owner;
    p.instance_id = b.instance_id;
    p.action_id = b.action_id;
  }

  void Run() {
    const SoundLockAScope lock;
    bool evaluated = false;
    const PlainInstance* last = nullptr;
    for (PlainInstance& in : instances) {
      const PlainOwner& o = owners.at(in.owner);
      if (in.continue_word != 0 && in.key != kNoKey) in.continue_word = 1;  // no continue callback
      if (in.continue_word == 0 || in.action->alive == 0) continue;     // finished: not in this fixture
      if (!evaluated || last->event_id != in.event_id || last->key != in.key || last->owner != in.owner) {
        ParamsEvaluate(in);
        evaluated = true;
        last = &in;
      }
      leaf_block = pass_block;
      LeafEvaluate(in, o);
      if (!FadeOutStep(in.fade_out, leaf_block)) continue;
      if (in.pause_count > 0) continue;
      Store(leaf_block);
      SoundSlotSetLevel(in.slot, record, g_sound_owner_flags.address(), o.items);
      SoundItemSet& items = GuestRef<SoundItemSet>(o.items);
      items.mode = 0;
      items.parameters_changed = 0;
      items.flag_changed = 0;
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
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    SoundTreeHeaderInit(SoundHandleMapHeader());
    *g_sound_engine_started = 1;
    *g_sound_initialised = 1;
    // Each leaf's voice is a sound of the manager: a voice node of an hour, whose sound takes each
    // leaf's parameters into its voice request.
    SoundOutputDeviceTablesInit();
    g_sound_engine_manager->record = SoundEngineManager{};
    if (SoundMgrStart(orvix::bench::GuestZeroed(program, 16, "the configuration")) != 1) {
      program.Fail("the manager did not start");
    }
    const uint32_t node = orvix::bench::GuestZeroed(program, sizeof(SoundBankNode), "the voice node");
    const tarn::tools::SoundNodeRecordBytes bytes = tarn::tools::WriteSoundVoiceNode(0, 0, 3600.0f);
    const uint32_t record = orvix::bench::GuestZeroed(program, tarn::tools::kSoundNodeRecordBytes, "its record");
    for (uint32_t i = 0; i < tarn::tools::kSoundNodeRecordBytes; ++i) GuestRef<uint8_t>(record + i) = bytes[i];
    SoundNodeArraySet(0, 0, node, 1);
    if (SoundNodeMake(record, node, SoundBlob{0, 0}, SoundBlob{0, 0}) != 1) program.Fail("the voice node was not made");
    const uint32_t action = orvix::bench::GuestZeroed(program, kActionBytes, "the action");
    GuestRef<be<uint32_t>>(action + 4) = 1;
    GuestRef<be<uint32_t>>(action + 8) = node;
    GuestRef<be<uint32_t>>(action + 16) = uint32_t(kUnitPitch);
    GuestRef<be<uint32_t>>(action + 52) = 1;  // may fade
    GuestRef<be<uint32_t>>(action + 56) = 1;
    GuestRef<be<uint32_t>>(action + 72) = 1;
    const uint32_t slot = orvix::bench::GuestZeroed(program, 4, "the action slot");
    GuestRef<be<uint32_t>>(slot) = action;
    for (uint32_t i = 0; i < kInstances; ++i) {
      const int32_t id = SoundEngineChannelOpen(int32_t(i), int32_t(i + 1), slot, 0, 0.0f, 0, 0);
      if (id == -1) program.Fail("no leaf");
      if (i % 2 == 1) SoundStopInstance(id, kFadeSeconds, 0);
    }
    tarn::test::SoundSetCounter::Advance(kTicksPerSecond);  // a second into the fades
    CopyToPlain(action);
  }

  // The plain pass's records, copied from what the engine holds; it has no start or pause fades,
  // ramps, owner callbacks or listeners, so a fixture with any ends the bench.
  void CopyToPlain(uint32_t action_address) {
    PlainAction& a = plain.actions.emplace_back();
    const auto word = [&](uint32_t offset) { return uint32_t(GuestRef<be<uint32_t>>(action_address + offset)); };
    a = {word(0), word(4), word(56), word(68), word(76), word(60), word(88), word(92), int32_t(word(16)),
         {int32_t(word(28)), int32_t(word(32)), int32_t(word(36)), int32_t(word(40))}};
    plain.listener_count = uint32_t(int32_t(*g_sound_core_listener_counter));
    if (g_sound_core_listener_list->first != 0 || a.indexed != 0 || a.flag_mask != 0 || a.bit_mask != 0) {
      program.Fail("a fixture the plain pass lacks");
    }
    for (uint32_t i = g_sound_instance_list->first; i != 0; i = GuestRef<SoundInstance>(i).next) {
      const SoundInstance& in = GuestRef<SoundInstance>(i);
      if (in.type != kSoundInstanceLeaf || in.voice_kind != 0 || in.action != action_address ||
          in.start_fade_timer != kSoundNoTimer || in.pause_fade_state != 0 || in.resume_pending != 0) {
        program.Fail("an instance the plain pass lacks");
      }
      PlainInstance& p = plain.instances.emplace_back();
      p = {in.event_id, in.key, in.owner, in.id, in.continue_word, in.word36, in.pause_count, in.word32, &a, {}};
      if (in.fade_out_timer != kSoundNoTimer) {
        const SoundTimer& t = GuestRef<SoundTimer>(in.fade_out_timer);
        if (t.state != kSoundTimerRunning) program.Fail("a held fade");
        p.fade_out = {true, t.start, in.fade_out_offset, in.fade_out_length, uint32_t(int32_t(in.fade_out_curve))};
      }
      const uint32_t header = SoundHandleMapHeader();
      const uint32_t element = SoundTreeFindInt(header, in.owner);
      if (element == header) program.Fail("an owner without an element");
      const SoundObjectEntry& e = GuestRef<SoundHandleMapNode>(element).entry;
      if (e.ramp_state != 0 || e.level_word != 0 || e.first_link != 0) program.Fail("an owner the plain pass lacks");
      plain.owners[in.owner] = {e.level, SoundLinkValueNow(in.key, in.owner, 1),
                                element + uint32_t(offsetof(SoundHandleMapNode, entry) + offsetof(SoundObjectEntry, items))};
    }
    plain.record = orvix::bench::GuestZeroed(program, sizeof(SoundPlayParams), "the plain pass's record");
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

// What a pass leaves: each leaf's sound's playback record at the manager with its voice request
// and the request's entries, the leaf's continue word and its fade.
std::vector<uint8_t> PassResult() {
  std::vector<uint8_t> out;
  for (uint32_t i = g_sound_instance_list->first; i != 0; i = GuestRef<SoundInstance>(i).next) {
    const SoundInstance& in = GuestRef<SoundInstance>(i);
    const SoundInstanceSlot* slot = SoundSlotFromHandle(in.word32);
    const uint32_t sound = slot == nullptr ? 0 : uint32_t(slot->voice);
    const auto append = [&](uint32_t address, uint32_t size) {
      if (!tarn::core::GuestReadable(address, size)) return;
      const auto* bytes = &GuestRef<const uint8_t>(address);
      out.insert(out.end(), bytes, bytes + size);
    };
    append(sound, sizeof(SoundPlayback));
    // The voice request, which takes the settings the record makes, and its entries.
    const auto* playback = tarn::core::GuestRecordOrNull<const SoundPlayback>(sound);
    const auto* request = playback == nullptr ? nullptr : tarn::core::GuestRecordOrNull<const SoundOutVoiceRequest>(playback->request);
    if (request != nullptr) {
      append(playback->request, sizeof(SoundOutVoiceRequest));
      append(request->entries, request->entry_count * kSoundOutEntryBytes);
    }
    for (const int32_t w : {int32_t(in.continue_word), int32_t(in.fade_out_length), int32_t(in.fade_out_offset)}) {
      for (uint32_t k = 0; k < 4; ++k) out.push_back(uint8_t(uint32_t(w) >> (8 * k)));
    }
  }
  return out;
}

uint64_t DifferingBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  uint64_t differing = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) differing += a[i] != b[i] ? 1 : 0;
  return differing;
}

// Each leaf's block as the pass's own steps make it (the evaluation of its key and owner, the
// leaf's copy with its own evaluation and fade steps), byte for byte against the plain pass's: the
// manager's level call leaves no trace of a record in a voice of this node, so the blocks are
// compared before the call.
uint64_t DifferingBlocks() {
  Setup& s = Shared();
  const uint32_t pass_block = orvix::bench::GuestZeroed(s.program, sizeof(SoundPlayParams), "a pass block");
  const uint32_t leaf_block = orvix::bench::GuestZeroed(s.program, sizeof(SoundPlayParams), "a leaf block");
  const uint32_t slot = orvix::bench::GuestZeroed(s.program, 4, "a leaf slot");
  PlainPass& plain = s.plain;
  uint64_t differing = 0;
  size_t k = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0; i = GuestRef<SoundInstance>(i).next, ++k) {
    const SoundInstance& in = GuestRef<SoundInstance>(i);
    SoundPlayParams& p = GuestRef<SoundPlayParams>(pass_block);
    p.listener_count = uint32_t(int32_t(*g_sound_core_listener_counter));
    p.key = in.key;
    p.owner = in.owner;
    p.instance_id = in.id;
    p.action_id = GuestRef<be<uint32_t>>(in.action);
    SoundInstanceParamsEvaluate(in.event_id, in.key, in.owner, pass_block);
    SoundMemCopy(leaf_block, pass_block, sizeof(SoundPlayParams));
    SoundInstanceEvaluate(i, leaf_block);
    SoundInstanceStartFadeStep(i, leaf_block);
    SoundInstancePauseFadeStep(i, leaf_block);
    SoundInstanceResumeFadeStep(i, leaf_block);
    GuestRef<be<uint32_t>>(slot) = i;
    if (SoundInstanceFadeStep(slot, leaf_block) == 0) s.program.Fail("a fade ended");
    const PlainInstance& pi = plain.instances.at(k);
    plain.ParamsEvaluate(pi);
    plain.leaf_block = plain.pass_block;
    plain.LeafEvaluate(pi, plain.owners.at(pi.owner));
    PlainPass::FadeOutStep(pi.fade_out, plain.leaf_block);
    plain.Store(plain.leaf_block);
    const uint8_t* a = &GuestRef<const uint8_t>(leaf_block);
    const uint8_t* b = &GuestRef<const uint8_t>(plain.record);
    for (size_t n = 0; n < sizeof(SoundPlayParams); ++n) differing += a[n] != b[n] ? 1 : 0;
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
  const std::vector<uint8_t> pass = PassResult();
  PlainAll();
  const std::vector<uint8_t> plain = PassResult();
  ProcessAll();
  if (g_sound_instance_list->count != int32_t(kInstances)) s.program.Fail("the leaves did not stay");
  orvix::bench::RequireSameResult("sound process bench", "two passes' results", DifferingBytes(pass, PassResult()));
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
