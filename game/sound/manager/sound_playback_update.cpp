/*
 * Polls running playbacks, moves their timelines forward and hands them changed parameters. An
 * update or parameter change first learns whether the playback still lives, from its voice object
 * or its output request, then either steps the timeline to the current time or runs it to the end
 * and destroys the playback. Markers passed on the way go out through SoundMgrMarkersDeliver. The
 * entry points take lock B themselves and call one another while holding it, so the lock has to
 * nest. A playback address must not be used again after an update or parameter change has answered
 * 0.
 */
#include "game/sound/manager/sound_playback_update.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_marker_delivery.h"
#include "game/sound/manager/sound_mgr_chain_sound.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_playback_voice.h"
#include "game/sound/manager/sound_slot_params.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/manager/sound_settings_convert.h"
#include "game/sound/output/sound_out_requests.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kParamsBytes = sizeof(SoundPlayParams);
constexpr uint32_t kTimelineFailureCategory = 0;
// The mode word given to the marker delivery: 1 when the timeline is run to its end, 4 for an
// ordinary step.
constexpr uint32_t kRunToEnd = 1;
constexpr uint32_t kStep = 4;

SoundEngineManager& Manager(uint32_t manager) { return GuestRef<SoundEngineManager>(manager); }
SoundPlayback& Playback(uint32_t playback) { return GuestRef<SoundPlayback>(playback); }
// The voice part lies inside the playback, so this address is good only as long as the playback
// is.
uint32_t VoicePartOf(uint32_t playback) { return playback + uint32_t(offsetof(SoundPlayback, voice)); }
uint32_t VoiceManagerOf(uint32_t manager) { return manager + uint32_t(offsetof(SoundEngineManager, scheduler)); }
bool Started(uint32_t manager) { return Manager(manager).started != 0; }

// 1 while the playback's request lives; one that has gone is forgotten.
uint32_t RequestPoll(uint32_t manager, uint32_t playback) {
  SoundPlayback& p = Playback(playback);
  if (p.request == kSoundPlaybackNoRequest) return 0;
  const uint32_t alive = SoundOutRequestPoll(VoiceManagerOf(manager), p.request);
  // Clearing the stored request makes later polls and updates answer 0 without asking the output
  // side about a request that has gone.
  if (alive == 0) p.request = kSoundPlaybackNoRequest;
  return alive;
}

// The playback's request takes count records as its new entries: 1 while it lives; 0 once it has
// gone, when it is forgotten.
uint32_t RequestUpdate(uint32_t manager, uint32_t playback, uint32_t records, uint32_t count, uint32_t arg) {
  SoundPlayback& p = Playback(playback);
  if (p.request == kSoundPlaybackNoRequest) return 0;
  const uint32_t blocks = SoundSettingsFromPlayParamsRun(records, count);
  // Without converted settings nothing is sent. The answer is then a plain poll, so that a lack of
  // memory is not taken for an ended playback.
  if (blocks == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound manager: no room for the settings of playback {:08X}", playback);
    return RequestPoll(manager, playback);
  }
  bridge::GuestStackFrame frame;
  const uint32_t alive =
      SoundOutRequestUpdate(VoiceManagerOf(manager), p.request, blocks, SoundPlaybackRequestParams(frame, arg));
  // The converted run belongs to this function and is freed whether or not the request still
  // lives.
  SoundHeapFree(blocks);
  if (alive == 0) p.request = kSoundPlaybackNoRequest;
  return alive;
}

// The item list that a type-1 or type-6 node keeps in its own words, else 0.
uint32_t NodeBlock(uint32_t node) {
  if (node == 0) return 0;
  switch (GuestRef<SoundBankNode>(node).word(2)) {
    // For type 1 the item address is at byte 96 and the count at byte 100; for type 6 they are at
    // bytes 64 and 68. The result can therefore be read as a SoundTimelineBlock.
    case 1: return node + 24 * 4;  // words 25 and 26
    case 6: return node + 16 * 4;  // words 17 and 18
    default: return 0;
  }
}

// A node counts as played only while the voice object exists; after its release this gives 0.
uint32_t PlayedNode(const SoundPlayback& p) {
  return p.voice.voice_object != 0 ? uint32_t(p.node) : 0;
}

void SetPosition(uint32_t manager, uint32_t playback, int32_t position) {
  if (Started(manager)) Playback(playback).timeline_position = position;
}

void ReportTimelineFailure() { SoundSlotFlagSettle(kTimelineFailureCategory); }

// Ends a playback found not alive: its timeline runs to the end and it is destroyed.
void End(uint32_t manager, uint32_t playback, uint32_t request, uint32_t block) {
  // The timeline runs first because the advance still reads and writes the playback. A failed
  // delivery is reported but does not hold up the destruction.
  if (SoundPlaybackTimelineAdvance(manager, playback, request, block, kSoundEndMarker) == 0) ReportTimelineFailure();
  // SoundPlaybackDestroy is given the address of a word that holds the playback, not the playback
  // itself, so a word is borrowed from the sound heap for the call.
  const uint32_t slot = SoundHeapAlloc(4);
  if (slot == 0) return;
  GuestRef<be<uint32_t>>(slot) = playback;
  SoundPlaybackDestroy(manager, slot);
  SoundHeapFree(slot);
}

void Step(uint32_t manager, uint32_t playback, uint32_t request, uint32_t block) {
  // The time may be the unset marker, for instance when no request is left. The advance then puts
  // the position back to 0 instead of delivering markers.
  const float t = SoundPlaybackCurrentTime(manager, playback);
  if (SoundPlaybackTimelineAdvance(manager, playback, request, block, t) == 0) ReportTimelineFailure();
}

uint32_t BlockFor(uint32_t manager, uint32_t playback, int32_t selector) {
  // With selector -1 the block is 0, and the advance then returns 1 without moving the position.
  return selector != -1 ? SoundPlaybackParamBlock(manager, playback) : 0;
}

// The slot deliveries of a parameter change for a playback with a voice part; false when the run
// cannot be had (nothing was delivered).
bool DeliverSlots(uint32_t manager, uint32_t playback, uint32_t params, uint32_t arg, uint32_t& result) {
  const SoundPlayback& p = Playback(playback);
  const uint32_t n = p.voice.direct_slot_count;
  // The direct slots' records are packed in one run for a single request update, while the one
  // local record is refilled for each through-voice slot.
  const uint32_t run = n != 0 ? SoundHeapAlloc(n * kParamsBytes) : 0;
  const uint32_t local = SoundHeapAlloc(kParamsBytes);
  if ((n != 0 && run == 0) || local == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound manager: no room for the parameters of playback {:08X}", playback);
    SoundHeapFree(run);
    SoundHeapFree(local);
    return false;
  }
  uint32_t at = 0;
  for (uint32_t i = 0; i < p.voice.slot_count; ++i) {
    const SoundSlotRoute& r = GuestRef<SoundSlotRoute>(p.voice.routes + i * uint32_t(sizeof(SoundSlotRoute)));
    if (r.through_voice == 0) {
      // The run is indexed by at and the parameters by slot number. With slots direct,
      // through-voice, direct, n is 2: slot 0 fills record 0 and slot 2 fills record 1. The test
      // against n keeps writes inside the run if more routes are direct than were counted.
      if (at < n) SoundParamBlockFill(manager, params, p.node, i, run + at++ * kParamsBytes);
      continue;
    }
    SoundParamBlockFill(manager, params, p.node, i, local);
    // For a through-voice slot this call only polls the voice, which may release it. One living
    // answer is enough to set result, and no later slot clears it.
    if (SoundPlaybackSlotApply(manager, VoicePartOf(playback), local, i) != 0) result = 1;
  }
  if (n != 0 && RequestUpdate(manager, playback, run, n, arg) != 0) result = 1;
  SoundHeapFree(run);
  SoundHeapFree(local);
  return true;
}

}  // namespace

int32_t SoundPlaybackGetPosition(uint32_t manager, uint32_t playback) {
  const SoundLockBScope lock;
  // The playback is not looked up on the manager's list here, so the caller must pass one that
  // still exists.
  if (!lock || !Started(manager) || playback == 0) return kSoundNoTime;
  return Playback(playback).timeline_position;
}

uint32_t SoundPlaybackParamBlock(uint32_t manager, uint32_t playback) {
  const SoundLockBScope lock;
  if (!lock || !Started(manager) || playback == 0) return 0;
  const SoundPlayback& p = Playback(playback);
  const uint32_t node = p.node;
  if (node != 0 && GuestRef<SoundBankNode>(node).word(2) == 5) return NodeBlock(PlayedNode(p));
  return NodeBlock(node);
}

uint32_t SoundPlaybackTimelineAdvance(uint32_t manager, uint32_t playback, uint32_t request, uint32_t block,
                                      float seconds) {
  const SoundLockBScope lock;
  if (!lock || !Started(manager)) return 0;
  SoundPlayback& p = Playback(playback);
  // Having no timeline or no items counts as success, and the position stays as it was.
  if (p.timeline_flag == 0 || block == 0 || GuestRef<SoundTimelineBlock>(block).count == 0) return 1;
  // The old position has to be read before the new one is stored, since it is the start of the
  // span whose markers are delivered.
  const int32_t old = SoundPlaybackGetPosition(manager, playback);
  float target = seconds;
  uint32_t mode = kStep;
  if (seconds == kSoundEndMarker) {
    target = kSoundTimelineEndFloat;
    mode = kRunToEnd;
  } else if (seconds == kSoundUnsetMarker) {
    SetPosition(manager, playback, 0);
    return 1;
  }
  // The time passed in is stored, not the target: an advance to the end stores the end value.
  SetPosition(manager, playback, SoundTimeToInt(seconds));
  // Markers go out only when time moves forward. From 2.0 to 2.5 seconds the span between is
  // delivered with mode 4; from 2.0 back to 1.0 only the new position is stored.
  if (target > SoundTimeToFloat(old)) {
    const uint32_t mode_word = SoundHeapAlloc(4);
    if (mode_word == 0) return 0;
    GuestRef<be<uint32_t>>(mode_word) = mode;
    const uint32_t r = SoundMgrMarkersDeliver(manager, block, old, SoundTimeToInt(target), mode_word, request);
    SoundHeapFree(mode_word);
    if (r == 0) {
      ReportTimelineFailure();
      return 0;
    }
  }
  return 1;
}

uint32_t SoundPlaybackTimelineFlush(uint32_t manager, uint32_t playback, uint32_t request) {
  const SoundLockBScope lock;
  if (!lock || !Started(manager) || !SoundPlaybackIsListed(manager, playback)) return 0;
  SoundPlayback& p = Playback(playback);
  if (p.timeline_flag == 0) return 1;
  const uint32_t node = PlayedNode(p);
  if (node == 0) return 0;
  const uint32_t type = GuestRef<SoundBankNode>(node).word(2);
  // A type-8 node has no item list here, so its flush is just the return to position 0.
  if (type == 8) {
    p.timeline_position = 0;
    return 1;
  }
  if (type != 1 && type != 6) return 0;
  const uint32_t mode_word = SoundHeapAlloc(4);
  if (mode_word == 0) return 0;
  GuestRef<be<uint32_t>>(mode_word) = kRunToEnd;
  const int32_t old = SoundPlaybackGetPosition(manager, playback);
  const uint32_t r = SoundMgrMarkersDeliver(manager, NodeBlock(node), old, kSoundFlushEnd, mode_word, request);
  SoundHeapFree(mode_word);
  // A failed delivery leaves the position where it was; only a completed flush sets it back to 0.
  if (r == 0) {
    ReportTimelineFailure();
    return 0;
  }
  p.timeline_position = 0;
  return 1;
}

uint32_t SoundPlaybackUpdate(uint32_t manager, uint32_t playback, uint32_t request) {
  const SoundLockBScope lock;
  if (!lock || !Started(manager) || !SoundPlaybackIsListed(manager, playback)) return 0;
  // The block is fetched before the poll, because the poll may release the voice object and End
  // still needs the block.
  const uint32_t block = BlockFor(manager, playback, GuestRef<SoundRequestPair>(request).block_selector);
  const SoundPlayback& p = Playback(playback);
  // The voice object answers only when no slot is direct. A voice part with, say, two direct slots
  // is played by an output request, as is a playback without a voice part, so the request is
  // polled.
  const uint32_t alive = p.has_voice_part != 0 && p.voice.direct_slot_count == 0
                             ? SoundPlaybackVoicePoll(manager, VoicePartOf(playback))
                             : RequestPoll(manager, playback);
  if (alive == 0) {
    End(manager, playback, request, block);
  } else {
    Step(manager, playback, request, block);
  }
  return alive;
}

uint32_t SoundPlaybackSetParams(uint32_t manager, uint32_t playback, uint32_t params, uint32_t arg) {
  const SoundLockBScope lock;
  if (!lock || !Started(manager) || !SoundPlaybackIsListed(manager, playback)) return 0;
  const SoundPlayParams& record = GuestRef<SoundPlayParams>(params);
  const uint32_t request = SoundHeapAlloc(sizeof(SoundRequestPair));
  if (request == 0) return 0;
  SoundRequestPair& pair = GuestRef<SoundRequestPair>(request);
  // The record supplies the request pair itself: its owner becomes the block selector, where -1
  // means no block, and its key the timeline word.
  pair.block_selector = record.owner;
  pair.timeline_word = uint32_t(record.key);
  const uint32_t block = BlockFor(manager, playback, pair.block_selector);
  const SoundPlayback& p = Playback(playback);
  uint32_t result = 0;
  // A chain sound turns toward its new position before its slots are polled (which may end it).
  SoundMgrChainSoundPosition(manager, playback, params);
  if (p.has_voice_part == 0) {
    result = RequestUpdate(manager, playback, params, 1, arg);
  } else if (!DeliverSlots(manager, playback, params, arg, result)) {
    // This 0 means that nothing was delivered for lack of memory; the playback has not been ended,
    // unlike in the case below.
    SoundHeapFree(request);
    return 0;
  }
  if (result == 0) {
    End(manager, playback, request, block);
  } else {
    Step(manager, playback, request, block);
  }
  SoundHeapFree(request);
  return result;
}

uint32_t SoundPlaybackSetParamsThunk(uint32_t manager, uint32_t playback, uint32_t params, uint32_t arg) {
  return SoundPlaybackSetParams(manager, playback, params, arg);
}

namespace {

// The playback objects take their settings at their build, so the record has no one to go to,
// except in a voice chain: the record updates the chain's part (its send C or D). The answer is
// the playback's alive state, whatever the send's.
uint32_t UpdateApply(uint32_t manager, uint32_t playback, uint32_t part, uint32_t record) {
  const SoundLockBScope lock;
  if (!lock || playback == 0) return 0;
  const uint32_t request = SoundHeapAlloc(sizeof(SoundRequestPair));
  if (request == 0) return 0;
  GuestRef<SoundRequestPair>(request) = SoundRequestPair{};
  // Selector -1 turns the update into a poll that leaves a living playback's timeline alone. The
  // update also checks the list, so only a null playback is refused above.
  GuestRef<SoundRequestPair>(request).block_selector = -1;
  const uint32_t alive = SoundPlaybackUpdate(manager, playback, request);
  SoundHeapFree(request);
  // A playback found ended is gone by now.
  if (alive != 0 && record != 0) {
    if (const uint32_t chain = SoundMgrChainOf(manager, playback)) SoundMgrChainSendUpdate(chain, part, record);
  }
  return alive;
}

}  // namespace

// With record 0 this is only a poll of the playback; the same holds for the B form.
uint32_t SoundPlaybackUpdateApplyA(uint32_t manager, uint32_t playback, uint32_t record) {
  return UpdateApply(manager, playback, kSoundMgrChainSendC, record);
}

uint32_t SoundPlaybackUpdateApplyB(uint32_t manager, uint32_t playback, uint32_t record) {
  return UpdateApply(manager, playback, kSoundMgrChainSendD, record);
}

}  // namespace tarn::sound
