/*
 * Turns an object event into sound requests. The three triggers pass their event byte to one
 * routine, which takes the sound lock, finds the object's sound component and compares the event
 * with its single cue or with the members of its set. A match goes by cue kind to a script request
 * or to a parameter change on the cue's own object. Both kinds of start count themselves in the
 * cue's header, which one-shot cues depend on across events.
 */
#include "game/sound/object_sound_cues.h"

#include <cstddef>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/sound_records.h"
#include "game/sound/cues/sound_cues.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_object_emitters.h"

namespace tarn::sound {

using core::GuestRef;
using objects::StreamRecord264;

namespace {

constexpr uint8_t kTriggerEvent0 = 0;
constexpr uint8_t kTriggerEvent1 = 1;

// The parameter fields an object cue may override, in the order of its mask bits.
constexpr uint32_t kOverrideFields[kSoundCueOverrideCount] = {
    offsetof(StreamRecord264, f120), offsetof(StreamRecord264, f124), offsetof(StreamRecord264, word128),
    offsetof(StreamRecord264, f116), offsetof(StreamRecord264, f112), offsetof(StreamRecord264, f20),
    offsetof(StreamRecord264, f132)};

// The count goes up before the test, so a one-shot cue's first start sees 1 and goes through,
// while a second sees 2 and returns with the count still raised.
void ScriptCueStart(uint32_t cue) {
  SoundCueScript& c = GuestRef<SoundCueScript>(cue);
  c.header.start_count = c.header.start_count + 1;
  if (c.header.one_shot != 0 && int32_t(uint32_t(c.header.start_count)) > 1) return;
  objects::SoundScriptRequest(c.request, c.values[0], c.values[1], c.values[2], c.request_a, c.request_b);
}

void CueStart(uint32_t cue) {
  switch (GuestRef<SoundCueRecord>(cue).cue_kind) {
    case kSoundCueKindScript:
      ScriptCueStart(cue);
      return;
    case kSoundCueKindObject:
      SoundCueObjectStart(cue);
      return;
    default:
      return;  // no start of its own
  }
}

void StartIfEvent(uint32_t cue, uint8_t event) {
  if (cue != 0 && GuestRef<SoundCueRecord>(cue).event == event) CueStart(cue);
}

// The lock is held for the whole walk, which SoundCueObjectStart requires of its caller. A
// channel_kind of 0 means one cue in channel; any other value leads to channel_set.
void CuesFire(uint32_t object, uint8_t event) {
  SoundLockScope lock;
  const uint32_t component = objects::ObjectSoundComponentGet(object);
  if (component == 0) return;
  const objects::SoundEmitter& e = GuestRef<objects::SoundEmitter>(component);
  if (e.channel_kind == 0) {
    StartIfEvent(e.channel, event);
    return;
  }
  if (e.channel_set == 0) return;
  for (uint32_t k = 0; k < kSoundCueSetMemberCount; ++k) {
    // A start may change the object's sound component: it is fetched again for every slot.
    const uint32_t now = objects::ObjectSoundComponentGet(object);
    const uint32_t set = now != 0 ? uint32_t(GuestRef<objects::SoundEmitter>(now).channel_set) : 0u;
    if (set != 0) StartIfEvent(GuestRef<SoundCueSet>(set).members[k], event);
  }
}

}  // namespace

void SoundCueTriggerEvent0(uint32_t, uint32_t object) { CuesFire(object, kTriggerEvent0); }
TARN_GUEST_FUNCTION(SoundCueTriggerEvent0, 821E0140);

void SoundCueTriggerEvent1(uint32_t, uint32_t object) { CuesFire(object, kTriggerEvent1); }
TARN_GUEST_FUNCTION(SoundCueTriggerEvent1, 821E04F8);

void SoundCueTriggerEvent(uint32_t, uint32_t object, uint32_t event) { CuesFire(object, uint8_t(event)); }
TARN_GUEST_FUNCTION(SoundCueTriggerEvent, 821E08E0);

void SoundCueObjectStart(uint32_t cue) {
  SoundCueObject& c = GuestRef<SoundCueObject>(cue);
  c.header.start_count = c.header.start_count + 1;
  if (c.header.one_shot != 0 && int32_t(uint32_t(c.header.start_count)) > 1) return;
  const uint32_t object = c.object;
  const uint32_t component = objects::ObjectSoundComponentGet(object);
  if (component == 0) return;
  const uint32_t templ = GuestRef<objects::SoundEmitter>(component).record_b;
  if (templ == 0) return;
  const uint32_t manager = *g_sound_manager;
  // A cue with its own parameter object hands it over as it is; the overrides, start_byte and
  // start_value matter only for a fresh record.
  if (c.parameters != 0) {
    SoundObjectParamsApply(manager, object, c.parameters, 0, 0, objects::kSoundZeroConstant);
    return;
  }
  const uint32_t fresh = objects::StreamRecord264Create();
  if (fresh == 0) return;
  // This reference holds the fresh record through the apply; the release below gives it back.
  GuestRef<StreamRecord264>(fresh).count = GuestRef<StreamRecord264>(fresh).count + 1;
  // A set bit takes the override word, a clear bit the template's: a mask of 0x5 takes overrides 0
  // and 2 for f120 and word128 and the template's words for the rest. The words are copied as raw
  // bits, whatever the field's type.
  for (uint32_t n = 0; n < kSoundCueOverrideCount; ++n) {
    const uint32_t from = (c.override_mask >> n) & 1 ? GuestRef<orvix::be<uint32_t>>(
                                                             cue + uint32_t(offsetof(SoundCueObject, overrides)) + 4 * n)
                                                       : GuestRef<orvix::be<uint32_t>>(templ + kOverrideFields[n]);
    GuestRef<orvix::be<uint32_t>>(fresh + kOverrideFields[n]) = from;
  }
  SoundObjectParamsApply(manager, object, fresh, 0, c.start_byte, c.start_value);
  objects::RefCounted16ReleaseD(fresh);
}

}  // namespace tarn::sound
