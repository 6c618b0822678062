/*
 * Keeps a heap record for one voice and answers the voice calls from it. Creation clears the
 * record and stamps its kind and node; later calls only set flags, raise counters or keep their
 * last arguments. Of the functions here only SoundVoiceHalt sets finished, and the state queries
 * are worked out from that word. Apart from creation, each call needs the address of a live
 * object, since none checks for 0.
 */
#include "game/sound/output/sound_voice_object.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

SoundVoiceObject& Object(uint32_t object) { return GuestRef<SoundVoiceObject>(object); }

// Answers 0 for success, the reverse of the start calls below. The out word is cleared first, so a
// failed allocation leaves 0 there and not an old address.
uint32_t Create(uint32_t out, uint32_t kind, uint32_t node) {
  be<uint32_t>& word = GuestRef<be<uint32_t>>(out);
  word = 0;
  const uint32_t object = SoundHeapAlloc(sizeof(SoundVoiceObject));
  if (object == 0) return 1;
  SoundVoiceObject& o = Object(object);
  // Overwrites whatever the heap block held, so that counters and flags start at 0.
  o = SoundVoiceObject{};
  o.kind = kind;
  o.node = node;
  o.deferred_argument = object;
  // 0 is a real start kind, so none needs a value of its own.
  o.start_kind = -1;
  word = object;
  return 0;
}

uint32_t ApplyStart(uint32_t object, int32_t kind) {
  Object(object).start_kind = kind;
  return 1;
}

}  // namespace

uint32_t SoundVoiceCreateSingle(uint32_t out, uint32_t, uint32_t node, uint32_t) { return Create(out, 0, node); }

// Kind 2 is what SoundVoiceQueryThird tests for; only the second node is kept.
uint32_t SoundVoiceCreateMulti(uint32_t out, uint32_t, uint32_t second, uint32_t, uint32_t) {
  return second == 0 ? 1 : Create(out, 2, second);
}

void SoundVoiceSetMultiOption(uint32_t object, uint32_t option) { Object(object).option = option; }

// A refusal leaves the object as it was. A start does not clear finished, so a halted object still
// answers as ended.
uint32_t SoundVoiceObjectStart(uint32_t object, uint32_t, uint32_t, uint32_t) {
  if (SoundOutputVoiceStartRefused()) return 0;
  Object(object).started = 1;
  return 1;
}

float SoundVoiceObjectTime(uint32_t object) { return Object(object).time; }

// Also 1 before the start, because only finished is looked at.
uint32_t SoundVoiceQueryFirst(uint32_t object) { return Object(object).finished == 0 ? 1 : 0; }
uint32_t SoundVoiceQuerySecond(uint32_t object) { return SoundVoiceQueryFirst(object); }
uint32_t SoundVoiceQueryThird(uint32_t object) { return Object(object).kind == 2 ? SoundVoiceQueryFirst(object) : 0; }

void SoundVoiceApplyRecordA(uint32_t object, uint32_t record) {
  Object(object).records_a = Object(object).records_a + 1;
  Object(object).last_record = record;
}

void SoundVoiceApplyRecordB(uint32_t object, uint32_t record) {
  Object(object).records_b = Object(object).records_b + 1;
  Object(object).last_record = record;
}

uint32_t SoundVoiceApplyStart0(uint32_t object, uint32_t) { return ApplyStart(object, 0); }
uint32_t SoundVoiceApplyStart1(uint32_t object, uint32_t) { return ApplyStart(object, 1); }
uint32_t SoundVoiceApplyStart2(uint32_t object, uint32_t) { return ApplyStart(object, 2); }

// Any mode but 1 leaves the memory allocated and the object readable.
void SoundVoiceObjectDestroy(uint32_t object, uint32_t mode) {
  if (mode == 1) SoundHeapFree(object);
}

uint32_t SoundVoiceObjectFinished(uint32_t object) { return Object(object).finished != 0 ? 1 : 0; }

// Keeps the address of the parameters, not their contents; a later call replaces both last words.
void SoundVoiceObjectSetSlotParams(uint32_t object, uint32_t params, uint32_t slot) {
  SoundVoiceObject& o = Object(object);
  o.slot_params_count = o.slot_params_count + 1;
  o.last_slot = slot;
  o.last_params = params;
}

// After three calls notify_count is 3 and the words are those of the third.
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

}  // namespace tarn::sound
