/*
 * Forwards pause, resume and next-node requests to a sound's playback object. Hold and unhold
 * share one helper that works on the binding alone and relies on its caller for lock B.
 * SoundMgrValueSet takes the lock itself and tests manager, sound, node and binding in turn, so
 * the sequence player is reached only when all of them pass.
 */
#include "game/sound/manager/sound_mgr_voice_ops.h"

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_playback_voice.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_seq_player.h"
#include "game/sound/output/sound_voice_chain.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// The binding kind whose playback object is a sequence player.
constexpr uint32_t kBindingSequencePlayer = 2;
constexpr uint32_t kRefusalChannel = 32;

void HoldOrUnhold(uint32_t binding, uint32_t slot, uint32_t held) {
  SoundPlaybackVoice& b = GuestRef<SoundPlaybackVoice>(binding);
  const uint32_t object = b.voice_object;
  if (object == 0) return;
  SoundOutVoiceCall(object, slot);
  // b refers to the guest record itself, so this write reaches the binding; it follows the call.
  b.paused = held;
}

}  // namespace

void SoundMgrBindingHold(uint32_t, uint32_t binding) { HoldOrUnhold(binding, kSoundOutVoiceSlotHold, 1); }

void SoundMgrBindingUnhold(uint32_t, uint32_t binding) { HoldOrUnhold(binding, kSoundOutVoiceSlotUnhold, 0); }

void SoundMgrVoiceResumeEntry(uint32_t state, uint32_t sound) { SoundMgrInstanceResume(state, sound); }

uint32_t SoundMgrValueSet(uint32_t state, uint32_t sound, uint32_t node_slot) {
  const SoundLockBScope lock;
  if (!lock || GuestRef<SoundEngineManager>(state).started == 0 || sound == 0) return 0;
  if (!SoundPlaybackIsListed(state, sound)) return 0;
  const uint32_t node = GuestRef<be<uint32_t>>(node_slot);
  const SoundMgrNodeType1* n = core::GuestRecordOrNull<SoundMgrNodeType1>(node);
  if (n == nullptr) return 0;
  // Only a type-1 node is tested for something to play; nodes of other types go straight on to the
  // binding tests.
  if (n->h.type == kSoundMgrNodeSegmentType1 && n->playable == 0) {
    // The identity's two halves, its low half first.
    const uint16_t low = GuestRef<be<uint16_t>>(node + 2);
    // Guest words are big-endian: an identity of 0x00120034 has 0x0034 at offset 2 and 0x0012 at
    // offset 0, and the message shows it as 0034:0012.
    const uint16_t high = GuestRef<be<uint16_t>>(node);
    SoundOutTraceChannel(kRefusalChannel, "sound node %04X:%04X has nothing to play", low, high);
    return 0;
  }
  const SoundPlaybackVoice& b = GuestRef<SoundPlayback>(sound).voice;
  if (b.voice_object == 0) return 0;
  // Only a sequence player takes a next node; any other object would be written as one.
  if (b.kind != kBindingSequencePlayer) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound manager: playback {:08X} of kind {} takes no next node", sound,
                   uint32_t(b.kind));
    return 0;
  }
  // The slot's address is handed on, not the node read from it above.
  return SoundOutSeqSetNext(b.voice_object, node_slot);
}

}  // namespace tarn::sound
