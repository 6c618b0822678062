// The manager's playback records: one per playing sound on the manager's playback list, tying the
// node played to its output voice and, for nodes with a voice part, to a voice object with one
// route and one mix cache per parameter slot. Pointers to playbacks that come from outside the
// list (slots, registry entries, output callbacks) are checked against the list before use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_stack_frame.h"
#include "game/sound/manager/sound_mix_level.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundRouteThroughDevice = 0;
inline constexpr uint32_t kSoundRouteThroughVoice = 1;
inline constexpr uint32_t kSoundRouteNoSend = 0xFFFF;       // a device route's empty handle
inline constexpr uint32_t kSoundRouteNoHandle = 0xFFFFFFFF;  // a voice route's empty handle

struct SoundSlotRoute {
  be<uint32_t> through_voice;
  be<uint32_t> handle;
};
static_assert(sizeof(SoundSlotRoute) == 8);

// Voice part states.
inline constexpr uint32_t kSoundVoicePartIdle = 0;
inline constexpr uint32_t kSoundVoicePartStarted = 1;
inline constexpr uint32_t kSoundVoicePartFinished = 2;

struct SoundPlaybackVoice {
  be<uint32_t> state;
  be<uint32_t> kind;  // 0 or 1 single voice, 2 multi-part (type 5), 3 type 9
  be<uint32_t> paused;
  be<uint32_t> voice_object;  // output-layer voice object, or 0
  be<uint32_t> slot_count;
  be<uint32_t> routes;       // slot_count SoundSlotRoute
  be<uint32_t> mix_records;  // slot_count SoundSlotMixRecord
  be<uint32_t> direct_slot_count;  // slots played through the playback's voice request (its entries)
};
static_assert(offsetof(SoundPlaybackVoice, voice_object) == 12 && sizeof(SoundPlaybackVoice) == 32);

inline constexpr uint32_t kSoundPlaybackNoRequest = 0xFFFFFFFF;

struct SoundPlayback {
  be<uint32_t> request;  // its voice request (SoundOutVoiceRequest), kSoundPlaybackNoRequest when none
  be<uint32_t> has_voice_part;
  SoundPlaybackVoice voice;
  be<uint32_t> node;
  be<uint32_t> timeline_flag;
  be<int32_t> timeline_position;
  be<uint32_t> group;  // the registry's key group of a general start, else 0
  be<uint32_t> next;
  be<uint32_t> previous;
  be<uint32_t> owner;  // the manager's playback list, 0 once unlinked
};
static_assert(offsetof(SoundPlayback, voice) == 8 && offsetof(SoundPlayback, node) == 40);
static_assert(offsetof(SoundPlayback, next) == 56 && sizeof(SoundPlayback) == 68);

// A new record at the tail of the manager's list for the node held at node_ref, its slots routed
// by the request; 0 when memory runs out (the list is unchanged).
uint32_t SoundPlaybackCreate(uint32_t manager, uint32_t node_ref, uint32_t request);
// Unlinks and frees the record held in the word at slot (the word is not cleared).
void SoundPlaybackDestroy(uint32_t manager, uint32_t slot);
// A heap array of one parameter record per slot of the playback, or 0; the caller frees it.
uint32_t SoundPlayParamsBuild(uint32_t manager, uint32_t request, uint32_t playback);
// Under lock B, when started: records a under key c at position b. The playback objects take no
// notifications, so d and e reach nothing.
void SoundPlaybackBroadcast(uint32_t manager, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
// Under lock B, while started: see SoundMgrVoiceSwitchNode.
uint32_t SoundPlaybackSwitchNode(uint32_t manager, uint32_t playback, uint32_t node);
// True when playback is a record of the manager's list; a stale or foreign pointer is logged.
bool SoundPlaybackIsListed(uint32_t manager, uint32_t playback);
// The same for a caller that expects a sound it holds to have ended: nothing is logged.
bool SoundPlaybackStillListed(uint32_t manager, uint32_t playback);
// The parameter record a playback's voice request takes: record when set, else an empty item set
// in the frame.
uint32_t SoundPlaybackRequestParams(bridge::GuestStackFrame& frame, uint32_t record);
// A node with a voice part (types 1, 5, 6, 8, 9) is played by the output layer's playback object,
// reached through its class table: for types 1, 6 and 8 the one SoundMgrBindingBuild makes, a
// sequence's (type 5) a sequence player, a type-9 node's a voice chain.
bool SoundPlaybackObjectIsOutput(const SoundPlayback& p);
// Under lock B, while started: the three words to the voice object of every listed playback
// that has one, through its set-play-position slot (position, two words passed on).
void SoundMgrNotifyVoices(uint32_t manager, uint32_t a, uint32_t b, uint32_t c);

}  // namespace tarn::sound
