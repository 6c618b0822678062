#include "game/sound/manager/sound_playback_start.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_mgr_bindings.h"
#include "game/sound/manager/sound_mgr_chain_sound.h"
#include "game/sound/manager/sound_mgr_sequence_sound.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/manager/sound_node_queries.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_playback_voice.h"
#include "game/sound/manager/sound_settings_convert.h"
#include "game/sound/output/sound_out_requests.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kParamsBytes = sizeof(SoundPlayParams);
constexpr int32_t kUnitPitch = 0x10000;
constexpr uint8_t kCentrePan = 64;
constexpr uint32_t kMultiPartKind = 2;
constexpr uint32_t kSoundNoWaveCategory = 32;

SoundEngineManager& Manager(uint32_t manager) { return GuestRef<SoundEngineManager>(manager); }
SoundPlayback& Playback(uint32_t playback) { return GuestRef<SoundPlayback>(playback); }
uint32_t VoicePartOf(uint32_t playback) { return playback + uint32_t(offsetof(SoundPlayback, voice)); }
uint32_t VoiceManagerOf(uint32_t manager) { return manager + uint32_t(offsetof(SoundEngineManager, scheduler)); }
uint32_t NodeOf(uint32_t node_ref) { return node_ref != 0 ? uint32_t(GuestRef<be<uint32_t>>(node_ref)) : 0; }

bool Direct(const SoundPlaybackVoice& v, uint32_t slot) {
  return GuestRef<SoundSlotRoute>(v.routes + slot * uint32_t(sizeof(SoundSlotRoute))).through_voice == 0;
}

// A direct slot's record plays unchanged: unit pitch, level 0, centre pan.
void ResetDirectRecord(uint32_t record) {
  SoundPlayParams& r = GuestRef<SoundPlayParams>(record);
  r.pitch = kUnitPitch;
  r.level = 0;
  r.pan = kCentrePan;
}

void ResetDirectRecords(const SoundPlaybackVoice& v, uint32_t records) {
  for (uint32_t i = 0; i < v.slot_count; ++i) {
    if (Direct(v, i)) ResetDirectRecord(records + i * kParamsBytes);
  }
}

// A voice request of the scheduler for the playback over count records: the records go in as
// settings blocks, the start flag is its priority, arg_a its may-virtualise flag and arg_b its
// parameter record (an empty one when 0). The request is kept at the playback's request word.
bool RequestVoice(uint32_t manager, uint32_t playback, uint32_t records, uint32_t count, uint32_t start_flag,
                  uint32_t arg_a, uint32_t arg_b) {
  SoundPlayback& p = Playback(playback);
  p.request = kSoundPlaybackNoRequest;
  const uint32_t blocks = SoundSettingsFromPlayParamsRun(records, count);
  if (blocks == 0) return false;
  bridge::GuestStackFrame frame;
  p.request = SoundOutRequestCreate(VoiceManagerOf(manager), p.node, playback, count, blocks, int32_t(start_flag),
                                    arg_a, SoundPlaybackRequestParams(frame, arg_b));
  SoundHeapFree(blocks);
  return p.request != kSoundPlaybackNoRequest;
}

// Starts the output side of a playback whose slot records are built: true when it runs.
bool OutputStart(uint32_t manager, uint32_t playback, uint32_t node_ref, uint32_t records, uint32_t start_flag,
                 uint32_t arg_a, uint32_t arg_b) {
  SoundPlayback& p = Playback(playback);
  const uint32_t n = p.voice.direct_slot_count;
  if (n == 0) return SoundPlaybackVoiceStart(manager, VoicePartOf(playback), node_ref, 0, start_flag) != 0;
  const uint32_t run = SoundHeapAlloc(n * kParamsBytes);
  if (run == 0) return false;
  uint32_t at = 0;
  for (uint32_t i = 0; i < p.voice.slot_count && at < n; ++i) {
    if (!Direct(p.voice, i)) continue;
    GuestRef<SoundPlayParams>(run + at * kParamsBytes) = GuestRef<SoundPlayParams>(records + i * kParamsBytes);
    ++at;
  }
  const bool ok = RequestVoice(manager, playback, run, n, start_flag, arg_a, arg_b);
  SoundHeapFree(run);
  return ok;
}

// One voice request with the request as its only record, for a node without a voice part.
uint32_t StartWithoutVoicePart(uint32_t manager, uint32_t playback, uint32_t request, uint32_t start_flag,
                               uint32_t arg_a, uint32_t arg_b) {
  return RequestVoice(manager, playback, request, 1, start_flag, arg_a, arg_b) ? playback : kSoundStartFailed;
}

// The output layer's playback object of a playback, built from its slot records as settings
// templates: by the binding's kind a node's voice or stream player, a sequence player or a voice chain.
bool BuildObject(uint32_t manager, uint32_t playback, uint32_t node_ref, uint32_t records) {
  SoundPlayback& p = Playback(playback);
  if (!SoundPlaybackObjectIsOutput(p)) return false;
  const uint32_t templates = SoundSettingsFromPlayParamsRun(records, p.voice.slot_count);
  if (templates == 0) return false;
  bool built = false;
  switch (uint32_t(p.voice.kind)) {
    case kSoundMgrBindingSequence: built = SoundMgrSequenceSoundBuild(manager, playback, templates) != 0; break;
    case kSoundMgrBindingChain: built = SoundMgrChainVoiceBuild(manager, playback, node_ref, templates) != 0; break;
    default: built = SoundMgrBindingBuild(manager, VoicePartOf(playback), node_ref, templates) != 0; break;
  }
  SoundHeapFree(templates);
  return built;
}

uint32_t DestroyAndFail(uint32_t manager, uint32_t playback) {
  const uint32_t slot = SoundHeapAlloc(4);
  if (slot != 0) {
    GuestRef<be<uint32_t>>(slot) = playback;
    SoundPlaybackDestroy(manager, slot);
    SoundHeapFree(slot);
  }
  return kSoundStartFailed;
}

// A playback object takes its settings at its build, so a start record of a known kind has
// nothing left to hand it, except to a voice chain: the kind names the sends its body starts. A
// send that cannot be had yet does not fail the start: the next update of that send retries what
// is missing.
static_assert(kSoundStartRecordKinds == kSoundMgrChainParts);

uint32_t ApplyStartRecord(const SoundPlayback& p, uint32_t record) {
  const SoundStartRecord& r = GuestRef<SoundStartRecord>(record);
  if (p.voice.voice_object == 0) return 0;
  if (r.kind < kSoundStartRecordKinds) {
    if (p.voice.kind == kSoundMgrBindingChain) {
      SoundMgrChainSendUpdate(p.voice.voice_object, r.kind, record + uint32_t(offsetof(SoundStartRecord, body)));
    }
    return 1;
  }
  ORVIX_LOG_ERROR(orvix::log::core(), "sound manager: start record kind {} is refused", uint32_t(r.kind));
  return 0;
}

// A type-1 node's wave data is its payload; one without it has nothing to play (reported).
bool PartNodeReady(uint32_t node, const char* which) {
  if (node == 0) return true;
  const SoundBankNode& n = GuestRef<SoundBankNode>(node);
  if (n.word(2) != 1 || n.word(4) != 0) return true;
  ORVIX_LOG_ERROR(orvix::log::core(), "sound manager: the {} node {:04X}:{:04X} has no wave data", which,
                  n.word(1) >> 16, n.word(1) & 0xFFFF);
  SoundSlotFlagSettle(kSoundNoWaveCategory);
  return false;
}

}  // namespace

uint32_t SoundPlaybackCreateWithVoice(uint32_t manager, uint32_t node_ref, uint32_t params, uint32_t) {
  // A chain sound is made with its voice chain.
  const uint32_t node = NodeOf(node_ref);
  if (node != 0 && GuestRef<SoundBankNode>(node).word(2) == kSoundMgrNodeChainType) {
    return SoundMgrChainSoundCreate(manager, node_ref, params, params);
  }
  const uint32_t playback = SoundPlaybackCreate(manager, node_ref, params);
  if (playback == 0) return 0;
  SoundPlayback& p = Playback(playback);
  if (p.has_voice_part == 0) return playback;
  const uint32_t records = SoundPlayParamsBuild(manager, params, playback);
  const bool built = records != 0 && BuildObject(manager, playback, node_ref, records);
  SoundHeapFree(records);
  if (built) return playback;
  DestroyAndFail(manager, playback);
  return 0;
}

uint32_t SoundPlaybackVoiceStart(uint32_t manager, uint32_t voice_part, uint32_t node_ref, uint32_t,
                                 uint32_t start_flag) {
  SoundPlaybackVoice& v = GuestRef<SoundPlaybackVoice>(voice_part);
  if (v.voice_object == 0) return 0;
  // Played by its object alone: its streams are connected now, not when a voice is granted.
  if (SoundMgrBindingAcquire(manager, voice_part, node_ref, 0, start_flag) != 0) return 1;
  SoundPlaybackVoiceRelease(manager, voice_part);
  return 0;
}

void SoundPlaybackStopAndDestroy(uint32_t manager, uint32_t playback) {
  const SoundLockBScope lock;
  if (!lock || Manager(manager).started == 0 || playback == 0) return;
  // A sound played by its playback object has no request; the destruction stops any other's.
  DestroyAndFail(manager, playback);
}

uint32_t SoundPlaybackStart(uint32_t manager, uint32_t existing, uint32_t node_ref, uint32_t start_flag,
                            uint32_t request, uint32_t record, uint32_t group, uint32_t arg_a, uint32_t arg_b) {
  const SoundLockBScope lock;
  if (!lock || Manager(manager).started == 0) return kSoundStartFailed;
  const bool fresh = existing == kSoundStartFailed;
  if (!fresh && !SoundPlaybackIsListed(manager, existing)) return kSoundStartFailed;
  const uint32_t local = SoundHeapAlloc(kParamsBytes);
  if (local == 0) return kSoundStartFailed;
  GuestRef<SoundPlayParams>(local) = GuestRef<SoundPlayParams>(request);
  const uint32_t playback = fresh ? SoundPlaybackCreateWithVoice(manager, node_ref, local, start_flag) : existing;
  SoundHeapFree(local);
  if (playback == 0) return kSoundStartFailed;
  SoundPlayback& p = Playback(playback);
  p.group = group;
  if (p.has_voice_part == 0) {
    if (!fresh) return playback;  // nothing of a voice part to restart
    const uint32_t started = StartWithoutVoicePart(manager, playback, request, start_flag, arg_a, arg_b);
    return started != kSoundStartFailed ? started : DestroyAndFail(manager, playback);
  }
  const uint32_t records = SoundPlayParamsBuild(manager, request, playback);
  if (records == 0) return DestroyAndFail(manager, playback);
  if (!fresh) ResetDirectRecords(p.voice, records);
  if (p.voice.voice_object == 0) {
    // Only an existing playback gets here; on failure it stays for its next update to end it.
    if (!BuildObject(manager, playback, node_ref, records)) {
      SoundHeapFree(records);
      return kSoundStartFailed;
    }
  }
  bool ok = ApplyStartRecord(p, record) != 0;
  if (ok && fresh) ok = OutputStart(manager, playback, node_ref, records, start_flag, arg_a, arg_b);
  SoundHeapFree(records);
  if (ok) return playback;
  return fresh ? DestroyAndFail(manager, playback) : kSoundStartFailed;
}

uint32_t SoundPlaybackVoiceBuildMulti(uint32_t manager, uint32_t playback, uint32_t ref1, uint32_t ref2,
                                      uint32_t ref3, uint32_t request, uint32_t) {
  SoundPlayback& p = Playback(playback);
  if (p.has_voice_part == 0 || p.voice.kind != kMultiPartKind || NodeOf(ref1) == 0) return 0;
  const uint32_t records = SoundPlayParamsBuild(manager, request, playback);
  if (records == 0) return 0;
  ResetDirectRecords(p.voice, records);
  // The sequence player plays the two nodes given; the caller hands it the ones after them.
  const uint32_t templates = SoundSettingsFromPlayParamsRun(records, p.voice.slot_count);
  SoundHeapFree(records);
  const uint32_t result = templates != 0 ? SoundMgrSequenceVoiceCreate(manager, playback, ref2, ref3, templates,
                                                                       kSoundMgrSequenceNoFeed)
                                         : 0;
  SoundHeapFree(templates);
  return result;
}

uint32_t SoundPlaybackStartMulti(uint32_t manager, uint32_t ref1, uint32_t ref2, uint32_t ref3, uint32_t request,
                                 uint32_t start_flag, uint32_t arg_a, uint32_t option, uint32_t arg_b) {
  const SoundLockBScope lock;
  if (!lock || Manager(manager).started == 0) return kSoundStartFailed;
  if (NodeOf(ref2) == 0 || !PartNodeReady(NodeOf(ref2), "second") || !PartNodeReady(NodeOf(ref3), "third")) {
    return kSoundStartFailed;
  }
  const uint32_t playback = SoundPlaybackCreate(manager, ref1, request);
  if (playback == 0) return kSoundStartFailed;
  // A node without a voice part has no slots to build records for.
  if (Playback(playback).has_voice_part == 0) return DestroyAndFail(manager, playback);
  const uint32_t records = SoundPlayParamsBuild(manager, request, playback);
  if (records == 0) return DestroyAndFail(manager, playback);
  bool ok = SoundPlaybackVoiceBuildMulti(manager, playback, ref1, ref2, ref3, request, option) != 0;
  if (ok) ok = OutputStart(manager, playback, ref2, records, start_flag, arg_a, arg_b);
  SoundHeapFree(records);
  return ok ? playback : DestroyAndFail(manager, playback);
}

uint32_t SoundPlaybackVoiceBuildGroup(uint32_t manager, uint32_t voice_part, uint32_t node_ref, uint32_t records) {
  return BuildObject(manager, voice_part - uint32_t(offsetof(SoundPlayback, voice)), node_ref, records) ? 1 : 0;
}

uint32_t SoundPlaybackStartGroup(uint32_t manager, uint32_t node_ref, uint32_t request, uint32_t start_flag,
                                 uint32_t arg_a, uint32_t arg_b) {
  const SoundLockBScope lock;
  if (!lock || Manager(manager).started == 0) return kSoundStartFailed;
  const uint32_t playback = SoundPlaybackCreate(manager, node_ref, request);
  if (playback == 0) return kSoundStartFailed;
  SoundPlayback& p = Playback(playback);
  if (p.has_voice_part == 0) {
    const uint32_t started = StartWithoutVoicePart(manager, playback, request, start_flag, arg_a, arg_b);
    return started != kSoundStartFailed ? started : DestroyAndFail(manager, playback);
  }
  const uint32_t records = SoundPlayParamsBuild(manager, request, playback);
  if (records == 0) return DestroyAndFail(manager, playback);
  bool ok = SoundPlaybackVoiceBuildGroup(manager, VoicePartOf(playback), node_ref, records) != 0;
  if (ok) ok = OutputStart(manager, playback, node_ref, records, start_flag, arg_a, arg_b);
  if (ok && p.voice.direct_slot_count != 0) p.voice.state = kSoundVoicePartFinished;
  SoundHeapFree(records);
  return ok ? playback : DestroyAndFail(manager, playback);
}

}  // namespace tarn::sound
