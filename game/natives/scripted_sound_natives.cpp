/*
 * Answers script calls that drive sound sets, by request to the sound front end, by cue events and
 * by changes to the current object's emitters. An address from a script is range-checked before
 * the set behind it is used, and one that fails makes the call do nothing. The current-object
 * natives share one gate, SoundSetObject, which runs after the sound lock is taken. The manager
 * pointer is read afresh on each call, so nothing is kept here between calls.
 */
#include "game/natives/scripted_sound_natives.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/sound_record_natives.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/sound_records.h"
#include "game/sound/object_sound_cues.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_object_emitters.h"

namespace tarn::natives {

using core::GuestRef;
using objects::SoundLevelSet;
using sound::SoundLockScope;

namespace {

// A level set a script names: 0 for none or one that cannot be written whole.
uint32_t ScriptSet(uint32_t set) { return GuestWritable(set, sizeof(SoundLevelSet)) ? set : 0u; }

// Widens the low byte as a signed value: 0x7F stays 0x7F, 0x80 becomes 0xFFFFFF80, and higher bits
// of v are dropped.
uint32_t SignExtendedByte(uint32_t v) { return uint32_t(int32_t(int8_t(uint8_t(v)))); }

// Step 3: the current object when it may take a sound set (its kind, its sound record and the
// record's template), else 0. The caller holds the sound lock.
uint32_t SoundSetObject() {
  const uint32_t object = CurrentObject();
  const uint32_t d = CurrentSoundRecord();
  // The test for a missing sound record comes first, so the object's kind is not looked at without
  // one.
  if (d == 0 || Object(object).kind != kSoundSetObjectKind) return 0;
  return GuestRef<objects::SoundEmitter>(d).record_b != 0 ? object : 0u;
}

// A sound set a script names, 0 passed on (the front end then does nothing); false for one that
// cannot be read whole.
bool SoundSetReadable(uint32_t set) { return set == 0 || GuestReadable(set, sizeof(objects::StreamRecord264)); }

}  // namespace

// The set is checked and handed on under one hold of the sound lock; a set that fails ScriptSet
// drops the request silently.
void NativeRequestScriptedSound(uint32_t set, float time, uint32_t flags, float a, float c, uint32_t b) {
  SoundLockScope lock;
  if (const uint32_t r = ScriptSet(set); r != 0) {
    // The floats change order here: c goes before a. The flags keep their sign-extended word,
    // while b is cut back to a byte, so 0x1FF arrives as 0xFF.
    objects::SoundScriptRequest(r, time, c, a, SignExtendedByte(flags), uint8_t(SignExtendedByte(b)));
  }
}
// Bound by position because floats stand between the integers: set, flags and b are parameters 0,
// 2 and 5.
TARN_GUEST_FUNCTION_POSITIONAL(NativeRequestScriptedSound, 820F8F50);

void NativeEndScriptedSound(uint32_t set) {
  SoundLockScope lock;
  if (const uint32_t r = ScriptSet(set); r != 0) objects::SoundScriptRequestBB(r);
}
TARN_GUEST_FUNCTION(NativeEndScriptedSound, 820F8FD0);

void NativeReapplyScriptedSound(uint32_t set) {
  if (const uint32_t r = ScriptSet(set); r != 0) objects::SoundScriptRequestC(r, 0, objects::kSoundZeroConstant);
}
TARN_GUEST_FUNCTION(NativeReapplyScriptedSound, 820F90F0);

void NativeRequestCurrentScriptedSound() {
  const uint32_t manager = *sound::g_sound_manager;
  if (manager == 0) return;
  SoundLockScope lock;
  // Read under the lock that also covers the request, so the set found here is the one requested.
  // With no current set nothing is sent.
  const uint32_t current = GuestRef<sound::SoundManager>(manager).default_set;
  if (current == 0) return;
  constexpr float kZero = objects::kSoundZeroConstant;
  objects::SoundScriptRequest(current, kZero, kZero, kZero, 0, 0);
}
TARN_GUEST_FUNCTION(NativeRequestCurrentScriptedSound, 820F9110);

// Works in two steps: mark the set, then refresh lower layers. The mark stays even when the second
// step is skipped for want of a manager or because the layer differs.
void NativeActivateScriptedSoundLayer(uint32_t set, float time, uint32_t flags) {
  const uint32_t r = ScriptSet(set);
  if (r == 0) return;
  const uint32_t manager = *sound::g_sound_manager;
  SoundLockScope lock;
  SoundLevelSet& s = GuestRef<SoundLevelSet>(r);
  // A set already marked keeps its first pause_time; stamping it again would move that time
  // forward on each repeated call.
  if (s.suspended == 0) {
    s.pause_time = double(core::GameClockElapsedFloat());
    s.suspended = 1;
  }
  const sound::SoundManager* m = core::GuestRecordOrNull<sound::SoundManager>(manager);
  if (m == nullptr || m->top_layer != s.layer) return;
  // Only the manager's layer slots are walked, whatever the count says.
  for (uint32_t k = std::min<uint32_t>(m->top_layer, sound::kSoundLayerCount); k-- > 0;) {
    // Slots run downwards from just below the top: with top_layer 3 they are 2, 1, 0. With
    // top_layer 0 the loop body never runs, and empty slots or sets not marked suspended are
    // passed over.
    const uint32_t x = m->layers[k];
    if (x != 0 && GuestRef<SoundLevelSet>(x).suspended != 0) objects::SoundLevelSetReapply(x, uint8_t(flags), time);
  }
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeActivateScriptedSoundLayer, 820F9028);

// The three cue natives differ in the trigger alone: two have an entry point of their own, the
// third takes a number from the script.
void NativeFireObjectSoundCues() { sound::SoundCueTriggerEvent0(*sound::g_sound_manager, CurrentObject()); }
TARN_GUEST_FUNCTION(NativeFireObjectSoundCues, 820F8C20);

void NativeFireObjectSoundCuesB() { sound::SoundCueTriggerEvent1(*sound::g_sound_manager, CurrentObject()); }
TARN_GUEST_FUNCTION(NativeFireObjectSoundCuesB, 820F8C38);

void NativeFireObjectSoundCuesNumbered(uint32_t trigger) {
  // The trigger is cut to its low byte, so 0x102 fires the same cue event as 2.
  sound::SoundCueTriggerEvent(*sound::g_sound_manager, CurrentObject(), uint8_t(trigger));
}
TARN_GUEST_FUNCTION(NativeFireObjectSoundCuesNumbered, 820F8C50);

void NativeApplyObjectSoundSet(uint32_t set) {
  SoundLockScope lock;
  const uint32_t object = SoundSetObject();
  // A set of 0 passes this test and reaches the front end; a nonzero address that cannot be read
  // in full stops here.
  if (object == 0 || !SoundSetReadable(set)) return;
  sound::SoundObjectParamsApply(*sound::g_sound_manager, object, set, 0, 0, objects::kSoundZeroConstant);
}
TARN_GUEST_FUNCTION(NativeApplyObjectSoundSet, 820F8D40);

void NativeSetObjectSoundSetLevel(uint32_t set, float level, float time, uint32_t flags) {
  SoundLockScope lock;
  const uint32_t object = SoundSetObject();
  if (object == 0 || !SoundSetReadable(set)) return;
  // The script's order is level, time, flags, but the front end takes flags before the two floats.
  sound::SoundObjectLevelSet(*sound::g_sound_manager, object, set, 0, 0, flags, level, time);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetObjectSoundSetLevel, 820F8E48);

}  // namespace tarn::natives
