#include "game/sound/output/sound_voice_object.h"

#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

SoundVoiceObject& Object(uint32_t object) { return GuestRef<SoundVoiceObject>(object); }

}  // namespace

uint32_t SoundVoiceCreateSingle(uint32_t out, uint32_t, uint32_t node, uint32_t) {
  be<uint32_t>& word = GuestRef<be<uint32_t>>(out);
  word = 0;
  const uint32_t object = SoundHeapAlloc(sizeof(SoundVoiceObject));
  if (object == 0) return 1;
  SoundVoiceObject& o = Object(object);
  o = SoundVoiceObject{};
  o.node = node;
  o.deferred_argument = object;
  word = object;
  return 0;
}

void SoundVoiceObjectDestroy(uint32_t object, uint32_t mode) {
  if (mode == 1) SoundHeapFree(object);
}

uint32_t SoundVoiceObjectFinished(uint32_t object) { return Object(object).finished != 0 ? 1 : 0; }

void SoundVoiceObjectSetSlotParams(uint32_t object, uint32_t params, uint32_t slot) {
  SoundVoiceObject& o = Object(object);
  o.slot_params_count = o.slot_params_count + 1;
  o.last_slot = slot;
  o.last_params = params;
}

void SoundVoiceObjectNotify(uint32_t object, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  SoundVoiceObject& o = Object(object);
  o.notify_count = o.notify_count + 1;
  const uint32_t words[kSoundVoiceNotifyWords] = {a, b, c, d, e};
  for (uint32_t i = 0; i < kSoundVoiceNotifyWords; ++i) o.notify_words[i] = words[i];
}

void SoundVoiceObjectPause(uint32_t object) { Object(object).paused = 1; }
void SoundVoiceObjectResume(uint32_t object) { Object(object).paused = 0; }

void SoundVoiceHalt(uint32_t object) {
  SoundVoiceObject& o = Object(object);
  o.halted = 1;
  o.finished = 1;
}

void SoundVoiceResetPartA(uint32_t object) { Object(object).resets_a = Object(object).resets_a + 1; }
void SoundVoiceResetPartB(uint32_t object) { Object(object).resets_b = Object(object).resets_b + 1; }

void SoundOutputVoiceStop(int32_t) {}
uint32_t SoundOutputVoiceIsPlaying(int32_t) { return 0; }
uint32_t SoundOutputVoiceSetParams(int32_t, uint32_t, uint32_t) { return 0; }

}  // namespace tarn::sound
