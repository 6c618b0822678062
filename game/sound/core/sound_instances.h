// The engine's sound instances: the 156-byte record of a playing sound, the global list that
// holds every instance, their creation and their release. Callers hold mutex A; routines are
// given slots (the address of a word holding the instance) so that a release can clear them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

enum SoundInstanceType : int32_t {
  kSoundInstanceLeaf = 1,
  kSoundInstanceSwitch = 2,
  kSoundInstanceHolder = 3,
  kSoundInstanceGroup = 4,
};

struct SoundInstance {
  be<uint32_t> action;      // the action record that started it
  be<int32_t> event_id;     // requested at posting (-1 = new)
  be<int32_t> key;
  be<int32_t> owner;        // SoundHandle of the object it plays for
  be<int32_t> id;
  be<int32_t> pause_count;  // above 0 while paused
  be<int32_t> type;         // SoundInstanceType
  // Per type: leaf {sequence word, voice, random factor, action word +8}; switch {selected
  // value, child}; holder {member head, member tail, member count, child}; group {first child}.
  be<uint32_t> word28;
  be<uint32_t> word32;
  be<int32_t> word36;
  be<uint32_t> word40;
  be<uint32_t> word44;
  be<uint32_t> start_fade_timer;  // kSoundNoTimer for none
  be<int32_t> start_fade_length;  // -0x10000: the engine's default
  be<int32_t> start_fade_offset;
  be<int32_t> start_fade_curve;
  be<int32_t> start_fade_waiting;
  be<uint32_t> word68;
  be<uint32_t> fade_out_timer;  // kSoundNoTimer for none
  be<int32_t> fade_out_length;  // -0x10000: the engine's default
  be<int32_t> fade_out_offset;
  be<int32_t> fade_out_curve;
  be<uint32_t> word88;
  be<int32_t> voice_group;  // -1 for none
  be<int32_t> voice_kind;   // 0 voice node, 1 to 3 output voices, 4 and 5 no voice kept
  be<int32_t> pause_fade_state;
  be<uint32_t> pause_fade_timer;  // kSoundNoTimer for none
  be<int32_t> pause_fade_length;
  be<int32_t> pause_fade_offset;
  be<int32_t> pause_fade_curve;
  be<uint32_t> pause_fade_word;
  be<uint32_t> next;      // 0 = last; a group's children are chained by it too
  be<uint32_t> previous;  // 0 = first
  be<uint32_t> list;      // the header that holds it, 0 for none
  be<int32_t> stopping;
  be<int32_t> continue_word;
  be<int32_t> stop_pending;
  be<uint32_t> word148;
  be<int32_t> resume_pending;
};
static_assert(offsetof(SoundInstance, pause_count) == 20 && offsetof(SoundInstance, word28) == 28);
static_assert(offsetof(SoundInstance, start_fade_timer) == 48 && offsetof(SoundInstance, fade_out_timer) == 72);
static_assert(offsetof(SoundInstance, voice_group) == 92 && offsetof(SoundInstance, pause_fade_state) == 100);
static_assert(offsetof(SoundInstance, pause_fade_word) == 120 && offsetof(SoundInstance, next) == 124);
static_assert(offsetof(SoundInstance, stopping) == 136 && offsetof(SoundInstance, resume_pending) == 152);
static_assert(sizeof(SoundInstance) == 156);

struct SoundInstanceList {
  be<uint32_t> first;  // 0 when empty
  be<uint32_t> last;
  be<int32_t> count;
};
static_assert(sizeof(SoundInstanceList) == 12);

// A key's link value on its owner object (list in the object entry at +172).
struct SoundLinkRecord {
  be<int32_t> key;
  be<int32_t> ramp_start;
  be<int32_t> target;
  be<int32_t> ramp_state;  // 1 rising, 2 falling or equal
  be<uint32_t> ramp_timer;  // kSoundNoTimer for none
  be<int32_t> ramp_length;
  be<int32_t> ramp_offset;
  be<int32_t> ramp_curve;
  be<int32_t> ramp_word;
  be<uint32_t> next;      // 0 = last
  be<uint32_t> previous;  // 0 = first
  be<uint32_t> list;      // the element's header (element + 172)
};
static_assert(offsetof(SoundLinkRecord, ramp_timer) == 16 && offsetof(SoundLinkRecord, next) == 36);
static_assert(sizeof(SoundLinkRecord) == 48);

// The first words of a stop action (type 2) of the loaded sound data.
struct SoundStopActionWords {
  be<uint32_t> id;
  be<uint32_t> type;
  be<uint32_t> description;  // the action record whose instances it stops
  be<int32_t> length;
  be<uint32_t> curve;
};
static_assert(offsetof(SoundStopActionWords, description) == 8 && sizeof(SoundStopActionWords) == 20);

inline constexpr bridge::GuestGlobal<SoundInstanceList> g_sound_instance_list{0x8264E584};
inline constexpr bridge::GuestGlobal<be<int32_t>> g_sound_instance_id_counter{0x825D0BA4};
// The output layer's voice block that its voice routines are given.
inline constexpr uint32_t kSoundVoiceBlock = 0x8264F138;
inline constexpr int32_t kSoundInstanceLimit = 128;
inline constexpr uint32_t kSoundNoVoice = 0xFFFFFFFF;

// Releases the instance in the slot with its children, voice and timers, unlinks and frees it
// and clears the slot. An empty slot is left as it is.
void SoundInstanceRelease(uint32_t slot);
// Takes the instance out of the list that holds it (its neighbours and the list's ends and
// count); its own links are the caller's to set. Every instance leaving a list passes here.
void SoundInstanceUnlink(uint32_t instance);
// How many times an instance has left a list: a walk that finds it unchanged after a step knows
// that every instance it saw listed still is.
uint32_t SoundInstanceUnlinkCount();
// The release of an instance that no slot of the caller's holds, through a stack slot.
void SoundInstanceReleaseHeld(uint32_t instance);
void SoundEmptyRoutine();
// For an instance being released that carries the stopping mark: frees its owner's link record
// for its key once no other listed instance has that key and owner.
void SoundInstanceLinkCleanup(uint32_t instance);
// Frees a link record's timer, unlinks it from the list its +44 names and frees it.
void SoundLinkRecordRelease(uint32_t record);
// Releases the owner's first link record of the key; nothing when the map holds no such owner
// or link.
void SoundLinkCancel(int32_t key, int32_t owner);
// Releases a child holder's members (by id, those still listed) and its child.
void SoundHolderRelease(uint32_t slot);

}  // namespace tarn::sound

namespace tarn::sound {

// Creation: 0 when 128 or more instances are counted (reported) or no block can be had. The
// new instance is neither linked nor counted.
uint32_t SoundInstanceCreate(int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot);
// The id counter's value, which then moves on (to 1 where it would reach -1).
int32_t SoundInstanceIdTake();
uint32_t SoundInstanceInit(uint32_t block, int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot);
// The action's word +8 for the play action types (1, 5, 6, 7, 9), else 0.
uint32_t SoundActionWord8(uint32_t action_slot);
// The definition of the switch action's entry for id (reported and 0 when it does not resolve)
// or the action's default value, stored in result; returns result.
uint32_t SoundActionChildLookup(uint32_t result, uint32_t action_slot, int32_t id);
// 1 when the tree under instance holds a reusable leaf of key and owner (its sequence word then
// stored at counter); else 0, the largest sequence word seen raised into counter.
uint32_t SoundInstanceLeafSearch(int32_t key, int32_t owner, uint32_t instance, uint32_t counter);

}  // namespace tarn::sound

namespace tarn::sound {

// Walks of an instance tree: switches and holders lead to their child, groups to each child.
// Leaves without a voice are passed over.
void SoundInstancePauseLeaves(uint32_t instance);
void SoundInstanceResumeLeaves(uint32_t instance);
// The tree's leaf voice value; the unset marker for a switch without a child, a group or another
// type, zero for a holder without a child.
float SoundInstanceLeafValue(uint32_t instance);
uint32_t SoundInstanceIsFadeable(uint32_t instance);
// 1 while the tree still plays: a leaf whose continue word and action word +56 are set, a switch
// or holder through its child (its own continue word without one), a group through any child.
uint32_t SoundInstanceAlive(uint32_t instance);
// One update of a leaf's start fade: its curve's attenuation added to the accumulator's +4.
void SoundInstanceStartFadeStep(uint32_t leaf, uint32_t accumulator);
// Member nodes for the listed instances of the holder's key and owner that its action takes;
// 1 when any was added, 0 otherwise or (members freed, reported) when a node cannot be had.
uint32_t SoundHolderCollect(uint32_t holder);
// 1 while a member of the holder names an instance still listed.
uint32_t SoundHolderWaiting(uint32_t holder);
// Frees the holder's member nodes; the list ends empty.
void SoundHolderWaitRelease(uint32_t holder);
// The action's start-fade curve (0 without a length) and length words by its type.
uint32_t SoundActionStartFadeCurve(uint32_t action_slot);
uint32_t SoundActionStartFadeLength(uint32_t action_slot);

}  // namespace tarn::sound

namespace tarn::sound {

// Stops (mutex A taken by the entries with seconds; the others under the caller's).
void SoundStopKey(int32_t key, int32_t owner, float seconds, uint32_t curve);
void SoundStopKeyNow(int32_t key, int32_t owner);
void SoundStopKeyFade(int32_t key, int32_t owner, int32_t length, uint32_t curve);
// Sets the stopping mark of every listed instance of key and owner; with none listed, the
// owner's link record of the key is released at once.
void SoundMarkKeyStopping(int32_t key, int32_t owner);
void SoundInstanceStopOne(uint32_t slot, int32_t length, uint32_t curve);
void SoundStopByDescription(uint32_t action_word, int32_t length, uint32_t curve, uint32_t slot);
// The stop action (type 2): every listed instance of key and owner stopped where the definition
// that reference_word holds started it, with the fade length and curve given.
void SoundStopKeyByDescription(int32_t key, int32_t owner, uint32_t reference_word, int32_t length,
                               uint32_t curve);
void SoundInstanceFadeOut(uint32_t slot, int32_t length, uint32_t curve);
// 1 while the leaf plays on, 0 once released or for another type.
uint32_t SoundInstanceFadeStep(uint32_t slot, uint32_t accumulator);
void SoundStopInstance(int32_t id, float seconds, uint32_t curve);
void SoundMarkOwnerStopping(int32_t owner);
void SoundStopOwner(int32_t owner, float seconds, uint32_t curve);
void SoundEngineStopAll(float seconds, uint32_t curve);

}  // namespace tarn::sound
