#include "game/sound/manager/sound_voice_services.h"

#include "game/sound/core/sound_instance_evaluate.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_mgr_chain_sound.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_playback_start.h"
#include "game/sound/output/sound_voice_chain_sends.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

void SoundVoicePoolReturn(uint32_t voice);

void SoundVoiceOutputRelease(uint32_t, uint32_t voice) { SoundVoicePoolReturn(voice); }

}  // namespace tarn::sound

#include "orvix/console/crt_random.h"

namespace tarn::sound {

int32_t SoundRandomUpTo(int32_t maximum) {
  const int32_t fraction = SoundScaledRatioToInt(orvix::console::GuestRand(), 0x7FFF);
  return SoundFixedMulCoarse(fraction, maximum);
}

}  // namespace tarn::sound

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_param_quads.h"

namespace tarn::sound {

namespace {

// An output voice's manager sound (+16) while its state word (+4) is 0, else 0.
uint32_t OutputSound(uint32_t voice) {
  const SoundPoolVoiceRecord* v = SoundVoicePoolRecord(voice);
  if (v == nullptr || v->state != 0) return 0;
  return v->output_id;
}

// The same, without a report for a sound that has gone.
bool SoundOutputSoundListed(uint32_t sound) {
  const SoundLockBScope lock;
  const uint32_t manager = SoundEngineManagerRecordAddress();
  return lock && core::GuestRef<SoundEngineManager>(manager).started != 0 && SoundPlaybackStillListed(manager, sound);
}

// Whether the running manager still lists the sound (a stopped one's list is not walked).
bool SoundListed(uint32_t sound) {
  if (sound == 0) return false;
  const SoundLockBScope lock;
  const uint32_t manager = SoundEngineManagerRecordAddress();
  return lock && core::GuestRef<SoundEngineManager>(manager).started != 0 && SoundPlaybackIsListed(manager, sound);
}

// Each value number is the voice's one value: its sound's time, unset while it has none.
float OutputValue(uint32_t voice) {
  const uint32_t sound = OutputSound(voice);
  return sound == 0 ? kSoundUnsetMarker : SoundMgrPlaybackTimeEntry(sound);
}

}  // namespace

uint32_t SoundVoiceBlockGet() { return 0x8264F138; }

uint32_t SoundVoiceStateWord(uint32_t voice) { return core::GuestRef<be<uint32_t>>(voice + 4); }

float SoundVoiceOutputValue0(uint32_t, uint32_t voice) { return OutputValue(voice); }
float SoundVoiceOutputValue1(uint32_t, uint32_t voice) { return OutputValue(voice); }
float SoundVoiceOutputValue2(uint32_t, uint32_t voice) { return OutputValue(voice); }

}  // namespace tarn::sound

#include "game/math/float_util.h"
#include "game/sound/core/sound_timer.h"

namespace tarn::sound {

uint32_t SoundVoicePoolPlaying(uint32_t voice) {
  SoundPoolVoiceRecord* v = SoundVoicePoolRecord(voice);
  if (v == nullptr) return 0;
  // The manager destroys a sound whose update finds it ended: the voice forgets it then.
  if (v->output_id != 0 && SoundMgrPlaybackUpdateEntry(v->output_id, SoundNoRequestPair()) == 0) {
    v->output_id = 0;
    v->word0 = 1;
  }
  if (v->word0 == 0) return 1;
  // An ended voice is the manager's to end: its record goes back once it has been asked.
  SoundVoicePoolReturn(voice);
  return 0;
}

void SoundVoiceOutputPause(uint32_t, uint32_t voice) {
  if (const uint32_t sound = OutputSound(voice)) SoundMgrInstancePauseEntry(sound);
}

void SoundVoiceOutputResume(uint32_t, uint32_t voice) {
  if (const uint32_t sound = OutputSound(voice)) SoundMgrInstanceResumeEntry(sound);
}

int32_t SoundDefaultStartFadeLength() { return *g_sound_default_start_fade_length; }
int32_t SoundDefaultStartFadeCurve() { return *g_sound_default_start_fade_curve; }

int32_t SoundTimeToInt(float seconds) {
  if (seconds == kSoundUnsetMarker) return -0x10000;
  if (seconds == kSoundEndMarker) return -0x20000;
  return SoundFixedFromFloat(seconds);
}

float SoundTimeToFloat(int32_t time) {
  if (time == -0x10000) return kSoundUnsetMarker;
  if (time == -0x20000) return kSoundEndMarker;
  return float(time) * (1.0f / kSoundFixedScale);
}

}  // namespace tarn::sound

namespace tarn::sound {

int32_t SoundDefaultFadeOutLength() { return *g_sound_default_fade_out_length; }
int32_t SoundDefaultFadeOutCurve() { return *g_sound_default_fade_out_curve; }

}  // namespace tarn::sound

namespace tarn::sound {

namespace {

// The refresh may go on while the voice's sound is still the manager's.
uint32_t SoundPresent(uint32_t voice) { return SoundListed(OutputSound(voice)) ? 1 : 0; }

// The owner's voice data buffer holds a whole send record.
static_assert(sizeof(SoundOutSendABRecord) <= kSoundVoiceDataBytes);
static_assert(sizeof(SoundOutSendCRecord) <= kSoundVoiceDataBytes);
static_assert(sizeof(SoundOutSendDRecord) <= kSoundVoiceDataBytes);

// The send's update of the voice's chain sound: the manager's answer (1 for a sound without a
// chain, 0 once the sound has gone).
uint32_t SoundVoiceChainSend(uint32_t voice, uint32_t part, uint32_t record) {
  const uint32_t sound = OutputSound(voice);
  if (sound == 0) return 0;
  return SoundMgrChainSoundSend(SoundEngineManagerRecordAddress(), sound, part, record);
}

}  // namespace

uint32_t SoundVoiceCheck(uint32_t, uint32_t voice) { return SoundPresent(voice); }

// The caller's words and the owner's voice data have no reader here: each step succeeds while the
// voice's sound is there.
uint32_t SoundVoiceUpdate(uint32_t, uint32_t voice, uint32_t, uint32_t) { return SoundPresent(voice); }

// The voice data of leaf kinds 2 and 3 is the record of send C or D of a chain sound, handed on
// at every refresh; any other sound only has to be there.
uint32_t SoundVoiceApplyData2(uint32_t, uint32_t voice, uint32_t data) {
  return SoundVoiceChainSend(voice, kSoundMgrChainSendC, data);
}

uint32_t SoundVoiceApplyData3(uint32_t, uint32_t voice, uint32_t data) {
  return SoundVoiceChainSend(voice, kSoundMgrChainSendD, data);
}

void SoundPackedPairSplit(uint32_t packed, uint32_t high, uint32_t low) {
  if (high != 0) core::GuestRef<be<int32_t>>(high) = int32_t(int16_t(packed >> 16)) * 256;
  if (low != 0) core::GuestRef<be<int32_t>>(low) = int32_t(int16_t(packed & 0xFFFF)) * 256;
}

}  // namespace tarn::sound

#include "bridge/guest_global.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

bridge::PlacedGuestGlobal<SoundPoolVoiceRecord[kSoundVoicePoolSize]> g_sound_voice_pool{"sound.voice_pool"};

}  // namespace

// The pool's record at voice, or nullptr for any other handle (the range test cannot wrap).
SoundPoolVoiceRecord* SoundVoicePoolRecord(uint32_t voice) {
  const uint32_t base = g_sound_voice_pool.address();
  const uint32_t bytes = sizeof(SoundPoolVoiceRecord) * kSoundVoicePoolSize;
  if (base == 0 || voice < base || voice - base >= bytes || (voice - base) % sizeof(SoundPoolVoiceRecord) != 0) {
    return nullptr;
  }
  return &(*g_sound_voice_pool)[(voice - base) / sizeof(SoundPoolVoiceRecord)];
}

namespace {

uint32_t PoolTake(int32_t kind, int32_t group) {
  for (uint32_t i = 0; i < kSoundVoicePoolSize; ++i) {
    SoundPoolVoiceRecord& v = (*g_sound_voice_pool)[i];
    if (v.in_use != 0) continue;
    v = SoundPoolVoiceRecord{};
    v.in_use = 1;
    v.kind = kind;
    v.group = group;
    return g_sound_voice_pool.address() + i * uint32_t(sizeof(SoundPoolVoiceRecord));
  }
  ORVIX_LOG_REPEATED_WARN(orvix::log::core(), "sound voices: all {} voices are in use; no voice is made",
                          kSoundVoicePoolSize);
  return kSoundNoVoice;
}

}  // namespace

void SoundVoicePoolReturn(uint32_t voice) {
  SoundPoolVoiceRecord* v = SoundVoicePoolRecord(voice);
  if (v == nullptr) return;
  // A sound that ended by itself was destroyed by its update: only a listed one is stopped.
  if (SoundListed(v->output_id)) SoundMgrVoiceStop(v->output_id);
  v->output_id = 0;
  v->in_use = 0;
}

namespace {

uint32_t WordAt(uint32_t address) {
  const auto* word = core::GuestRecordOrNull<be<uint32_t>>(address);
  return word == nullptr ? 0 : uint32_t(*word);
}

}  // namespace

void SoundVoiceParamsApply(uint32_t voice, uint32_t block) {
  SoundPoolVoiceRecord* v = SoundVoicePoolRecord(voice);
  if (v == nullptr || core::GuestRecordOrNull<SoundPlayParams>(block) == nullptr) return;
  const uint32_t sound = OutputSound(voice);
  if (sound == 0) return;
  // A sound that played to its end was ended by the manager's own update, which its playing
  // leaf (a sound that plays on) does not ask: the voice has ended with it.
  if (!SoundOutputSoundListed(sound)) {
    v->output_id = 0;
    v->word0 = 1;
    return;
  }
  SoundMgrVoiceSetLevel(sound, block, 0);
}

uint32_t SoundVoiceCreateDirect(uint32_t leaf_word40, uint32_t leaf_word28, uint32_t block, uint32_t action_word48,
                                uint32_t action_word84, uint32_t globals, uint32_t items) {
  // The node starts as the containers start their children: its type's start routine behind a
  // slot whose operations dispatch on the type.
  if (SoundNodeTypeChecked(leaf_word40) == 0) {
    ORVIX_LOG_REPEATED_WARN(orvix::log::core(), "sound node at {:08X}: unreadable or of no type; no voice is made",
                            leaf_word40);
    return kSoundNoVoice;
  }
  return SoundNodePlay(leaf_word40, leaf_word28, block, action_word48, action_word84, globals, items);
}

namespace {

// An output voice of the kind: a voice record whose word +16 is the manager's sound of the node,
// started with the leaf's parameter block. No sound, no voice (the manager has logged why).
uint32_t OutputVoiceStart(int32_t kind, int32_t group, uint32_t node, uint32_t block) {
  if (node == 0) {
    ORVIX_LOG_REPEATED_WARN(orvix::log::core(), "sound voices: a kind {} voice has no node to play", kind);
    return kSoundNoVoice;
  }
  const uint32_t voice = PoolTake(kind, group);
  if (voice == kSoundNoVoice) return voice;
  const uint32_t sound = SoundMgrVoiceStart(node, block, 0, 0, 0);
  if (sound == kSoundStartFailed || sound == 0) {
    ORVIX_LOG_REPEATED_WARN(orvix::log::core(), "sound node at {:08X}: the manager did not play it; no voice is made",
                            node);
    SoundVoicePoolReturn(voice);
    return kSoundNoVoice;
  }
  SoundVoicePoolRecord(voice)->output_id = sound;
  return voice;
}

uint32_t LeafNode(uint32_t leaf) { return WordAt(leaf + uint32_t(offsetof(SoundInstance, word40))); }

}  // namespace

// The manager plays the leaf's node with the leaf's block; only a chain sound reads the owner's
// record or voice data, whose sends start from it at once: A and B (kind 1) get no later record,
// and a send C or D that fails here is retried by the next refresh.
uint32_t SoundVoiceCreateKind0(uint32_t, int32_t group, uint32_t leaf_word40, uint32_t block, uint32_t record,
                               uint32_t, uint32_t, uint32_t) {
  const uint32_t voice = OutputVoiceStart(1, group, WordAt(leaf_word40), block);
  if (voice != kSoundNoVoice) SoundVoiceChainSend(voice, kSoundMgrChainSendsAB, record);
  return voice;
}

uint32_t SoundVoiceCreateKind1(uint32_t, int32_t group, uint32_t leaf, uint32_t block, uint32_t data) {
  const uint32_t voice = OutputVoiceStart(2, group, LeafNode(leaf), block);
  if (voice != kSoundNoVoice) SoundVoiceChainSend(voice, kSoundMgrChainSendC, data);
  return voice;
}

uint32_t SoundVoiceCreateKind2(uint32_t, int32_t group, uint32_t leaf, uint32_t block, uint32_t data) {
  const uint32_t voice = OutputVoiceStart(3, group, LeafNode(leaf), block);
  if (voice != kSoundNoVoice) SoundVoiceChainSend(voice, kSoundMgrChainSendD, data);
  return voice;
}

// The idle leaf keeps its voice: a caller may rely on 1, never on the voice being touched.
uint32_t SoundVoiceTakeBack(uint32_t, uint32_t) { return 1; }

uint32_t SoundVoicesInUse() {
  uint32_t n = 0;
  for (uint32_t i = 0; i < kSoundVoicePoolSize; ++i) n += (*g_sound_voice_pool)[i].in_use != 0 ? 1 : 0;
  return n;
}

}  // namespace tarn::sound
