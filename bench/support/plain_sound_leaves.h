// Live leaf instances whose voices are manager sounds, and their update written plainly over host
// records, for the benches of the instance pass and of the leaves' update: each leaf of its own key
// and owner (no owner callbacks), every other one fading out at a position that stands still; the
// plain update evaluates the leaf's copy of its pass's block in host words, adds the fade-out's gain
// from the same curve routines, stores the block into one guest record and hands it to the same
// slot level call, then consumes the owner's item changes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instance_evaluate.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_container_records.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/manager/sound_node_make.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/output/sound_out_requests.h"
#include "support/guest_blocks.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/support/guest_program.h"
#include "tests/support/sound_set_counter.h"
#include "tools/sound_data/sound_data_writer.h"

namespace tarn::bench {

namespace sound_leaves {

using namespace tarn::sound;
using orvix::be;
using tarn::core::GuestRef;

inline constexpr uint32_t kActionBytes = 96;
inline constexpr int32_t kLevelFloor = -0x600000;
inline constexpr int32_t kUnitPitch = 0x10000;
inline constexpr uint32_t kOverrides = kSoundSlotOverrideEntries;
// Every other leaf is fading out over four seconds, a second into its fade.
inline constexpr float kFadeSeconds = 4.0f;
inline constexpr int64_t kTicksPerSecond = 50'000'000;

using Record4 = std::array<int32_t, 4>;

// What the update reads of a play action.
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

inline int32_t Floored(int32_t level, int32_t add) {
  const int32_t sum = int32_t(uint32_t(level) + uint32_t(add));
  return sum < kLevelFloor ? kLevelFloor : sum;
}

inline int32_t ElapsedFixed(int64_t start) {
  int64_t now = 0, frequency = 0;
  g_sound_time_source.counter(now);
  g_sound_time_source.frequency(frequency);
  return SoundFixedFromFloat(float(double(now - start)) / float(double(frequency)));
}

// The pass's block for an object's sound: no provider vectors, the owner's records at their defaults.
inline PlainBlock PlainPassBlock(const PlainInstance& in, uint32_t listener_count) {
  PlainBlock b;
  b.listener_count = listener_count;
  b.key = in.key;
  b.owner = in.owner;
  b.instance_id = in.id;
  b.action_id = in.action->id;
  b.pan = 64;
  b.distance_override_count = kOverrides;
  for (Record4& r : b.distance_overrides) r = {-1, -1, -1, -1};
  b.distance = {-2, -2, -2, -2};
  return b;
}

// The leaf's own evaluation over its copy: the action's records and pitch, the owner's level.
inline void PlainLeafEvaluate(const PlainInstance& in, const PlainOwner& o, PlainBlock& b) {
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
inline bool PlainFadeOutStep(const PlainFade& f, PlainBlock& b) {
  if (!f.on) return true;
  const int32_t pos = int32_t(uint32_t(ElapsedFixed(f.start)) - uint32_t(f.offset));
  if (pos >= f.length) return false;
  const int32_t gain =
      SoundCurveLookup(SoundScaledRatioToInt(int32_t(uint32_t(f.length) - uint32_t(pos)), f.length), f.curve);
  b.level = Floored(b.level, gain);
  return true;
}

inline void PlainStore(const PlainBlock& b, uint32_t record) {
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

// The engine's live leaves in host records, with the guest record the plain update hands the
// manager, as a leaf's copy is handed.
struct PlainLeaves {
  std::vector<PlainAction> actions;
  std::vector<PlainInstance> instances;
  std::unordered_map<int32_t, PlainOwner> owners;
  uint32_t listener_count = 0;
  uint32_t record = 0;
  PlainBlock leaf_block;

  // One leaf's update from its pass's block: false once its fade-out has run (not in these fixtures).
  bool Update(const PlainInstance& in, const PlainBlock& pass_block) {
    const PlainOwner& o = owners.at(in.owner);
    leaf_block = pass_block;
    PlainLeafEvaluate(in, o, leaf_block);
    if (!PlainFadeOutStep(in.fade_out, leaf_block)) return false;
    if (in.pause_count > 0) return true;
    PlainStore(leaf_block, record);
    SoundSlotSetLevel(in.slot, record, g_sound_owner_flags.address(), o.items);
    SoundItemSet& items = GuestRef<SoundItemSet>(o.items);
    items.mode = 0;
    items.parameters_changed = 0;
    items.flag_changed = 0;
    return true;
  }

  // The records, copied from what the engine holds; the plain update has no start or pause fades,
  // ramps, owner callbacks or listeners, so a fixture with any ends the bench.
  void CopyFrom(test::GuestProgram& program, uint32_t action_address) {
    PlainAction& a = actions.emplace_back();
    const auto word = [&](uint32_t offset) { return uint32_t(GuestRef<be<uint32_t>>(action_address + offset)); };
    a = {word(0), word(4), word(56), word(68), word(76), word(60), word(88), word(92), int32_t(word(16)),
         {int32_t(word(28)), int32_t(word(32)), int32_t(word(36)), int32_t(word(40))}};
    listener_count = uint32_t(int32_t(*g_sound_core_listener_counter));
    if (g_sound_core_listener_list->first != 0 || a.indexed != 0 || a.flag_mask != 0 || a.bit_mask != 0) {
      program.Fail("a fixture the plain update lacks");
    }
    for (uint32_t i = g_sound_instance_list->first; i != 0; i = GuestRef<SoundInstance>(i).next) {
      const SoundInstance& in = GuestRef<SoundInstance>(i);
      if (in.type != kSoundInstanceLeaf || in.voice_kind != 0 || in.action != action_address ||
          in.start_fade_timer != kSoundNoTimer || in.pause_fade_state != 0 || in.resume_pending != 0) {
        program.Fail("an instance the plain update lacks");
      }
      PlainInstance& p = instances.emplace_back();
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
      if (e.ramp_state != 0 || e.level_word != 0 || e.first_link != 0) program.Fail("an owner the plain update lacks");
      owners[in.owner] = {e.level, SoundLinkValueNow(in.key, in.owner, 1),
                          element + uint32_t(offsetof(SoundHandleMapNode, entry) + offsetof(SoundObjectEntry, items))};
    }
    record = orvix::bench::GuestZeroed(program, sizeof(SoundPlayParams), "the plain update's record");
  }
};

// The engine started with its manager, and `count` leaves opened through the channel open, each of
// its own key and owner, whose voices are sounds of a voice node of an hour (each takes its leaf's
// parameters into its voice request); every other leaf is stopped with a fade, and the counter
// (which stands still but where this moves it) is a second into the fades. Answers the action.
inline uint32_t OpenFadingLeaves(test::GuestProgram& program, uint32_t count) {
  SoundLocksCreate();
  SoundUnlockB();
  SoundUnlockA();
  SoundTreeHeaderInit(SoundHandleMapHeader());
  *g_sound_engine_started = 1;
  *g_sound_initialised = 1;
  SoundOutputDeviceTablesInit();
  g_sound_engine_manager->record = SoundEngineManager{};
  if (SoundMgrStart(orvix::bench::GuestZeroed(program, 16, "the configuration")) != 1) {
    program.Fail("the manager did not start");
  }
  const uint32_t node = orvix::bench::GuestZeroed(program, sizeof(SoundBankNode), "the voice node");
  const tools::SoundNodeRecordBytes bytes = tools::WriteSoundVoiceNode(0, 0, 3600.0f);
  const uint32_t record = orvix::bench::GuestZeroed(program, tools::kSoundNodeRecordBytes, "its record");
  for (uint32_t i = 0; i < tools::kSoundNodeRecordBytes; ++i) GuestRef<uint8_t>(record + i) = bytes[i];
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
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t id = SoundEngineChannelOpen(int32_t(i), int32_t(i + 1), slot, 0, 0.0f, 0, 0);
    if (id == -1) program.Fail("no leaf");
    if (i % 2 == 1) SoundStopInstance(id, kFadeSeconds, 0);
  }
  test::SoundSetCounter::Advance(kTicksPerSecond);
  return action;
}

// The block a pass evaluates for the instance's key and owner, written into pass_block.
inline void EvaluatePassBlock(uint32_t instance, uint32_t pass_block) {
  const SoundInstance& in = GuestRef<SoundInstance>(instance);
  SoundPlayParams& p = GuestRef<SoundPlayParams>(pass_block);
  p.listener_count = uint32_t(int32_t(*g_sound_core_listener_counter));
  p.key = in.key;
  p.owner = in.owner;
  p.instance_id = in.id;
  p.action_id = GuestRef<be<uint32_t>>(in.action);
  SoundInstanceParamsEvaluate(in.event_id, in.key, in.owner, pass_block);
}

// The bytes that differ between the leaf's block as the engine's own steps make it from its
// pass's block (the copy, the leaf's evaluation and fade steps) and the plain update's record made
// from its host pass block. The manager's level call leaves no trace of a record in a voice of the
// fixtures' node, so the blocks are compared before the call. Scratch: a leaf block and a slot word.
inline uint64_t DifferingLeafBlock(test::GuestProgram& program, uint32_t instance, uint32_t pass_block,
                                   PlainLeaves& plain, const PlainInstance& plain_instance,
                                   const PlainBlock& plain_pass_block, uint32_t leaf_block, uint32_t slot) {
  SoundMemCopy(leaf_block, pass_block, sizeof(SoundPlayParams));
  SoundInstanceEvaluate(instance, leaf_block);
  SoundInstanceStartFadeStep(instance, leaf_block);
  SoundInstancePauseFadeStep(instance, leaf_block);
  SoundInstanceResumeFadeStep(instance, leaf_block);
  GuestRef<be<uint32_t>>(slot) = instance;
  if (SoundInstanceFadeStep(slot, leaf_block) == 0) program.Fail("a fade ended");
  PlainBlock host = plain_pass_block;
  PlainLeafEvaluate(plain_instance, plain.owners.at(plain_instance.owner), host);
  PlainFadeOutStep(plain_instance.fade_out, host);
  PlainStore(host, plain.record);
  const uint8_t* a = &GuestRef<const uint8_t>(leaf_block);
  const uint8_t* b = &GuestRef<const uint8_t>(plain.record);
  uint64_t differing = 0;
  for (size_t n = 0; n < sizeof(SoundPlayParams); ++n) differing += a[n] != b[n] ? 1 : 0;
  return differing;
}

// What the leaves' voices hold: each leaf's sound's playback record at the manager with its voice
// request and the request's entries, the leaf's continue word and its fade.
inline std::vector<uint8_t> LeavesResult() {
  std::vector<uint8_t> out;
  for (uint32_t i = g_sound_instance_list->first; i != 0; i = GuestRef<SoundInstance>(i).next) {
    const SoundInstance& in = GuestRef<SoundInstance>(i);
    const SoundInstanceSlot* slot = SoundSlotFromHandle(in.word32);
    const uint32_t sound = slot == nullptr ? 0 : uint32_t(slot->voice);
    const auto append = [&](uint32_t address, uint32_t size) {
      if (!core::GuestReadable(address, size)) return;
      const auto* bytes = &GuestRef<const uint8_t>(address);
      out.insert(out.end(), bytes, bytes + size);
    };
    append(sound, sizeof(SoundPlayback));
    // The voice request, which takes the settings the record makes, and its entries.
    const auto* playback = core::GuestRecordOrNull<const SoundPlayback>(sound);
    const auto* request =
        playback == nullptr ? nullptr : core::GuestRecordOrNull<const SoundOutVoiceRequest>(playback->request);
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

inline uint64_t DifferingBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  uint64_t differing = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) differing += a[i] != b[i] ? 1 : 0;
  return differing;
}

}  // namespace sound_leaves

}  // namespace tarn::bench
