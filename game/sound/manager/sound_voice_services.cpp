#include "game/sound/manager/sound_voice_services.h"

#include "game/core/least_form_calls.h"
#include "game/sound/output/sound_output_mixer.h"

namespace tarn::sound {

void SoundVoicePoolReturn(uint32_t voice);

void SoundVoiceOutputRelease(uint32_t block, uint32_t voice) {
  core::LeastFormCallRecord("SoundVoiceOutputRelease", block, voice);
  SoundVoicePoolReturn(voice);
}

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

float OutputValue(std::string_view routine, uint32_t block, uint32_t voice) {
  core::LeastFormCallRecord(routine, block, voice);
  return kSoundUnsetMarker;
}

}  // namespace

uint32_t SoundVoiceBlockGet() { return 0x8264F138; }

uint32_t SoundVoiceStateWord(uint32_t voice) { return core::GuestRef<be<uint32_t>>(voice + 4); }

float SoundVoiceOutputValue0(uint32_t block, uint32_t voice) {
  return OutputValue("SoundVoiceOutputValue0", block, voice);
}
float SoundVoiceOutputValue1(uint32_t block, uint32_t voice) {
  return OutputValue("SoundVoiceOutputValue1", block, voice);
}
float SoundVoiceOutputValue2(uint32_t block, uint32_t voice) {
  return OutputValue("SoundVoiceOutputValue2", block, voice);
}

}  // namespace tarn::sound

#include "game/math/float_util.h"
#include "game/sound/core/sound_timer.h"

namespace tarn::sound {

namespace {

void MixerPause(uint32_t voice, bool pause) {
  const SoundPoolVoiceRecord* v = SoundVoicePoolRecord(voice);
  if (v == nullptr || v->mixer_voice == 0) return;
  if (pause) {
    SoundOutputMixer().Pause(v->mixer_voice, 0);
  } else {
    SoundOutputMixer().Resume(v->mixer_voice, 0);
  }
}

}  // namespace

void SoundVoicePoolPause(uint32_t voice) {
  core::LeastFormCallRecord("SoundVoicePoolPause", voice);
  MixerPause(voice, true);
}

void SoundVoicePoolResume(uint32_t voice) {
  core::LeastFormCallRecord("SoundVoicePoolResume", voice);
  MixerPause(voice, false);
}

void SoundVoicePoolStop(uint32_t voice) {
  core::LeastFormCallRecord("SoundVoicePoolStop", voice);
  SoundVoicePoolReturn(voice);
}

uint32_t SoundVoicePoolPlaying(uint32_t voice) {
  SoundPoolVoiceRecord* v = SoundVoicePoolRecord(voice);
  if (v == nullptr) return 0;
  if (v->mixer_voice != 0 && SoundOutputMixer().State(v->mixer_voice) == orvix::audio::VoiceState::kStopped) {
    v->word0 = 1;
  }
  if (v->word0 == 0) return 1;
  // An ended voice is the manager's to end: its record (and its mixer voice) goes back once it
  // has been asked.
  SoundVoicePoolReturn(voice);
  return 0;
}

float SoundVoicePoolValue(uint32_t voice) {
  core::LeastFormCallRecord("SoundVoicePoolValue", voice);
  return kSoundUnsetMarker;
}

namespace {

// An output voice answers while its state word (+4) is 0.
void OutputPause(uint32_t voice, bool pause) {
  const SoundPoolVoiceRecord* v = SoundVoicePoolRecord(voice);
  if (v == nullptr || v->state != 0 || v->mixer_voice == 0) return;
  if (pause) {
    SoundOutputMixer().Pause(v->mixer_voice, 0);
  } else {
    SoundOutputMixer().Resume(v->mixer_voice, 0);
  }
}

}  // namespace

void SoundVoiceOutputPause(uint32_t block, uint32_t voice) {
  core::LeastFormCallRecord("SoundVoiceOutputPause", block, voice);
  OutputPause(voice, true);
}

void SoundVoiceOutputResume(uint32_t block, uint32_t voice) {
  core::LeastFormCallRecord("SoundVoiceOutputResume", block, voice);
  OutputPause(voice, false);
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

uint32_t SoundVoiceCheck(uint32_t block, uint32_t voice) {
  core::LeastFormCallRecord("SoundVoiceCheck", block, voice);
  return 1;
}

// The block is always the engine voice block: the voice and the caller's words are recorded.
uint32_t SoundVoiceUpdate(uint32_t, uint32_t voice, uint32_t a, uint32_t b) {
  core::LeastFormCallRecord("SoundVoiceUpdate", voice, a, b);
  return 1;
}

uint32_t SoundVoiceApplyData2(uint32_t block, uint32_t voice, uint32_t data) {
  core::LeastFormCallRecord("SoundVoiceApplyData2", block, voice, data);
  return 1;
}

uint32_t SoundVoiceApplyData3(uint32_t block, uint32_t voice, uint32_t data) {
  core::LeastFormCallRecord("SoundVoiceApplyData3", block, voice, data);
  return 1;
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
    v.state = kind == 0 ? 1 : 0;
    v.output_id = i;
    return g_sound_voice_pool.address() + i * uint32_t(sizeof(SoundPoolVoiceRecord));
  }
  ORVIX_LOG_WARN(orvix::log::core(), "sound voices: all {} voices are in use; no voice is made", kSoundVoicePoolSize);
  return kSoundNoVoice;
}

}  // namespace

void SoundVoicePoolReturn(uint32_t voice) {
  SoundPoolVoiceRecord* v = SoundVoicePoolRecord(voice);
  if (v == nullptr) return;
  if (v->mixer_voice != 0) SoundOutputMixer().Release(v->mixer_voice);
  v->mixer_voice = 0;
  v->in_use = 0;
}

namespace {

// The new voice's mixer voice for the node, started at the block's gain and pan.
uint32_t MixerStart(uint32_t voice, uint32_t node, uint32_t block) {
  SoundPoolVoiceRecord* v = SoundVoicePoolRecord(voice);
  if (v == nullptr) return voice;
  const uint32_t mixer = SoundOutputVoiceCreate(node);
  if (mixer == 0) return voice;
  v->mixer_voice = mixer;
  if (const auto* b = core::GuestRecordOrNull<SoundParamBlock>(block)) {
    SoundOutputMixer().SetParams(mixer, SoundOutputVoiceParams(*b));
  }
  SoundOutputMixer().Play(mixer);
  return voice;
}

// A node whose wave was refused gets no voice, rather than one that plays nothing.
bool Refused(uint32_t node) {
  if (!SoundOutputWaveRefused(node)) return false;
  ORVIX_LOG_WARN(orvix::log::core(), "sound node at {:08X}: its wave was refused; no voice is made", node);
  return true;
}

uint32_t WordAt(uint32_t address) {
  const auto* word = core::GuestRecordOrNull<be<uint32_t>>(address);
  return word == nullptr ? 0 : uint32_t(*word);
}

}  // namespace

void SoundVoiceParamsApply(uint32_t voice, uint32_t block) {
  if (const SoundInstanceSlot* s = SoundSlotFromHandle(voice)) voice = s->voice;
  const SoundPoolVoiceRecord* v = SoundVoicePoolRecord(voice);
  const auto* b = core::GuestRecordOrNull<SoundParamBlock>(block);
  if (v == nullptr || v->mixer_voice == 0 || b == nullptr) return;
  SoundOutputMixer().SetParams(v->mixer_voice, SoundOutputVoiceParams(*b));
}

uint32_t SoundVoiceCreateDirect(uint32_t leaf_word40, uint32_t leaf_word28, uint32_t block, uint32_t action_word48,
                                uint32_t action_word84, uint32_t globals, uint32_t items) {
  core::LeastFormCallRecord("SoundVoiceCreateDirect", leaf_word40, leaf_word28, block);
  (void)action_word48, (void)action_word84, (void)globals, (void)items;
  if (Refused(leaf_word40)) return kSoundNoVoice;
  // The slot's operations reach the voice through its node's type: a node that is not a voice
  // node would be read and dispatched on later, so it gets no voice.
  const uint32_t type = SoundNodeTypeChecked(leaf_word40);
  if (type != 1 && type != 6 && type != 8) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound node at {:08X}: type {} is not a voice node; no voice is made",
                   leaf_word40, type);
    return kSoundNoVoice;
  }
  const uint32_t slot = SoundSlotAlloc();
  if (slot == kSoundNoSlot) return kSoundNoVoice;
  const uint32_t voice = PoolTake(0, -1);
  if (voice == kSoundNoVoice) {
    SoundSlotRelease(slot);
    return kSoundNoVoice;
  }
  SoundSlotStarted(slot, MixerStart(voice, leaf_word40, block), leaf_word40, 0);
  return slot;
}

uint32_t SoundVoiceCreateKind0(uint32_t voice_block, int32_t group, uint32_t leaf_word40, uint32_t block,
                               uint32_t record, uint32_t action_word48, uint32_t action_word84, uint32_t items) {
  core::LeastFormCallRecord("SoundVoiceCreateKind0", uint32_t(group), leaf_word40, record);
  (void)voice_block, (void)action_word48, (void)action_word84, (void)items;
  if (Refused(WordAt(leaf_word40))) return kSoundNoVoice;
  const uint32_t voice = PoolTake(1, group);
  return voice == kSoundNoVoice ? voice : MixerStart(voice, WordAt(leaf_word40), block);
}

uint32_t SoundVoiceCreateKind1(uint32_t voice_block, int32_t group, uint32_t leaf, uint32_t block, uint32_t data) {
  core::LeastFormCallRecord("SoundVoiceCreateKind1", uint32_t(group), leaf, data);
  (void)voice_block, (void)block;
  return PoolTake(2, group);
}

uint32_t SoundVoiceCreateKind2(uint32_t voice_block, int32_t group, uint32_t leaf, uint32_t block, uint32_t data) {
  core::LeastFormCallRecord("SoundVoiceCreateKind2", uint32_t(group), leaf, data);
  (void)voice_block, (void)block;
  return PoolTake(3, group);
}

uint32_t SoundVoiceTakeBack(uint32_t voice_block, uint32_t voice) {
  core::LeastFormCallRecord("SoundVoiceTakeBack", voice_block, voice);
  return 1;
}

uint32_t SoundVoicesInUse() {
  uint32_t n = 0;
  for (uint32_t i = 0; i < kSoundVoicePoolSize; ++i) n += (*g_sound_voice_pool)[i].in_use != 0 ? 1 : 0;
  return n;
}

}  // namespace tarn::sound
