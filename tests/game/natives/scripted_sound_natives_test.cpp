// The scripted sound natives through the VM's native call: requests of level sets with their
// sign-extended bytes, the layer activation and the refresh of the active layers below from the
// top down, the cue triggers by event (one-shot, all ten slots of a set, kinds that start
// nothing), the sound-set natives' conditions and a set's references that name no record; the sound
// lock is free after every call.
#include "game/natives/scripted_sound_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/objects/sound_records.h"
#include "game/sound/cues/sound_cues.h"
#include "game/sound/object_sound_cues.h"
#include "game/sound/sound_object_emitters.h"
#include "tests/game/natives/sound_native_fixture.h"

namespace tarn::natives {
namespace {

using objects::SoundLevelSet;
using sound::SoundCueScript;

// Builds level sets and cues by hand in zeroed guest memory, hooks them to the manager or the
// current object's sound data, and judges each native by the fields it changed. Most tests end
// with ExpectLockFree, because an early return that kept the sound lock would otherwise go
// unnoticed.
class ScriptedSoundNativesTest : public SoundNativeTest {
 protected:
  void SetUp() override {
    SoundNativeTest::SetUp();
    M().channel_count = 0;  // the sets' levels reach no channel
  }
  // Returns the guest address of a set that starts neither active nor suspended, since its memory
  // is zeroed; S turns the address into a reference.
  uint32_t Set(uint8_t layer) {
    const uint32_t s = NewZeroed(sizeof(SoundLevelSet));
    At<SoundLevelSet>(s).layer = layer;
    At<SoundLevelSet>(s).count = 1;
    return s;
  }
  SoundLevelSet& S(uint32_t s) { return At<SoundLevelSet>(s); }
  // A script cue of event whose request is a fresh set on layer.
  uint32_t ScriptCue(uint8_t event, uint8_t one_shot = 0, uint8_t layer = 1) {
    const uint32_t c = NewZeroed(sizeof(SoundCueScript));
    SoundCueScript& cue = At<SoundCueScript>(c);
    cue.header.cue_kind = sound::kSoundCueKindScript;
    cue.header.event = event;
    cue.header.one_shot = one_shot;
    cue.request = Set(layer);
    return c;
  }
  SoundCueScript& Cue(uint32_t c) { return At<SoundCueScript>(c); }
  // Whether the cue's request was issued since the last look; the set is withdrawn again.
  bool Requested(uint32_t c) {
    // Looking also resets: the active flag and the set's layer slot are cleared, so a second look
    // without a new trigger gives false. That lets one cue be checked after several triggers in a
    // row.
    SoundLevelSet& s = S(Cue(c).request);
    const bool issued = s.active != 0;
    s.active = 0;
    M().layers[s.layer] = 0;
    return issued;
  }
  void Activate(uint32_t set, float time, uint32_t flags) {
    Call(TARN_GUEST_ADDRESS(NativeActivateScriptedSoundLayer), {set, time, flags});
  }
};

// The third argument ends up in release_mode, the fourth in release_fade and the fifth in
// hold_time, so the values differ to expose a swapped pair.
TEST_F(ScriptedSoundNativesTest, ARequestPassesItsArgumentsWithTheBytesSignExtended) {
  Call(TARN_GUEST_ADDRESS(NativeRequestScriptedSound), {0u, 1.0f, 0u, 2.0f, 3.0f, 0u});
  ExpectLockFree("record 0");
  const uint32_t s = Set(1);
  Call(TARN_GUEST_ADDRESS(NativeRequestScriptedSound), {s, 0.5f, 0xFFu, 2.0f, 3.0f, 0x1FFu});
  EXPECT_EQ(S(s).active, 1);
  EXPECT_EQ(M().layers[1], s);
  EXPECT_EQ(float(S(s).hold_time), 3.0f) << "c";
  EXPECT_EQ(float(S(s).release_fade), 2.0f) << "a";
  // Sign extension turns 0xFF into -1, and storing that in the byte field gives 0xFF again.
  EXPECT_EQ(S(s).release_mode, 0xFF) << "b, -1 from its low byte";
  ExpectLockFree("request");

  Call(TARN_GUEST_ADDRESS(NativeEndScriptedSound), {s});
  EXPECT_EQ(S(s).active, 0);
  Call(TARN_GUEST_ADDRESS(NativeEndScriptedSound), {0u});
  Call(TARN_GUEST_ADDRESS(NativeReapplyScriptedSound), {0u});
  // An address near the top of the 32-bit range stands for a set that cannot be read; the call
  // must come back with the lock released, as it does for 0.
  Call(TARN_GUEST_ADDRESS(NativeEndScriptedSound), {0xFFFFFF00u});
  ExpectLockFree("end");
}

TEST_F(ScriptedSoundNativesTest, TheCurrentSetIsRequestedOnlyWhenTheManagerHasOne) {
  // The manager has no default set yet, so this call has nothing to request and just has to
  // return.
  Call(TARN_GUEST_ADDRESS(NativeRequestCurrentScriptedSound), {});
  const uint32_t s = Set(0);
  M().default_set = s;
  Call(TARN_GUEST_ADDRESS(NativeRequestCurrentScriptedSound), {});
  EXPECT_EQ(S(s).active, 1);
  *sound::g_sound_manager = 0;
  // With no manager at all, the native must return before it looks for a default set.
  Call(TARN_GUEST_ADDRESS(NativeRequestCurrentScriptedSound), {});
  ExpectLockFree("current set");
}

TEST_F(ScriptedSoundNativesTest, ActivationStampsOnceAndRefreshesTheActiveLowerLayersFromTheTopDown) {
  const uint32_t r = Set(3);
  // Already suspended, so the activation with time 0 must leave the stamp of 42 alone.
  S(r).suspended = 1;
  S(r).pause_time = 42.0;
  const uint32_t lower[3] = {Set(0), Set(1), Set(2)};
  for (uint32_t k = 0; k < 3; ++k) M().layers[k] = lower[k];
  S(lower[1]).suspended = 1;
  S(lower[2]).suspended = 1;  // layer 0's set is not active
  // The walk starts only when the activated set's layer equals top_layer, here 3. It then goes
  // down: layer 2 sets top_layer to 2, layer 1 sets it to 1, and layer 0 is passed over because
  // its set is not suspended.
  M().top_layer = 3;
  Activate(r, 0.0f, 0);
  EXPECT_EQ(double(S(r).pause_time), 42.0) << "an active set keeps its time";
  EXPECT_EQ(M().top_layer, 1) << "layers 2 then 1 refreshed, each making itself the top";

  M().top_layer = 3;
  // This set is on layer 2 while top_layer is 3, so it becomes suspended but the lower layers are
  // left as they are.
  const uint32_t other = Set(2);
  Activate(other, 0.0f, 0);
  EXPECT_EQ(S(other).suspended, 1);
  EXPECT_EQ(M().top_layer, 3) << "a layer other than the count refreshes nothing";

  // Layer and top_layer agree at 200, far past the layer array. The walk must begin inside the
  // five slots, not at 199; as layer 0's set is now suspended too, it ends with top_layer at 0.
  const uint32_t deep = Set(200);
  M().top_layer = 200;
  S(lower[0]).suspended = 1;
  Activate(deep, 0.0f, 0);
  EXPECT_EQ(M().top_layer, 0) << "only the manager's five slots are walked";
  // Neither a null set nor, after it, a missing manager may crash the native or leave the lock
  // held.
  Activate(0, 0.0f, 0);
  *sound::g_sound_manager = 0;
  Activate(Set(0), 0.0f, 0);
  ExpectLockFree("activation");
}

TEST_F(ScriptedSoundNativesTest, CueTriggersStartTheCuesOfTheirEventOnly) {
  const uint32_t c = ScriptCue(0);
  D().channel = c;
  // This trigger stands for event 1 and the plain one for event 0, so a cue of event 0 must ignore
  // it.
  Call(TARN_GUEST_ADDRESS(NativeFireObjectSoundCuesB), {});
  EXPECT_FALSE(Requested(c));
  Call(TARN_GUEST_ADDRESS(NativeFireObjectSoundCues), {});
  EXPECT_TRUE(Requested(c));
  Call(TARN_GUEST_ADDRESS(NativeFireObjectSoundCues), {});
  EXPECT_TRUE(Requested(c)) << "not one-shot: every trigger";
  // Two matching triggers give 2; the earlier trigger of the other event was not counted.
  EXPECT_EQ(uint32_t(Cue(c).header.start_count), 2u);

  const uint32_t two = ScriptCue(2);
  D().channel = two;
  Call(TARN_GUEST_ADDRESS(NativeFireObjectSoundCues), {});
  Call(TARN_GUEST_ADDRESS(NativeFireObjectSoundCuesB), {});
  EXPECT_FALSE(Requested(two));
  // Only the low byte of the argument counts: 0x102 becomes event 2, which neither of the fixed
  // triggers reaches.
  Call(TARN_GUEST_ADDRESS(NativeFireObjectSoundCuesNumbered), {0x102u});
  EXPECT_TRUE(Requested(two)) << "the event is a byte";
  ExpectLockFree("triggers");
}

TEST_F(ScriptedSoundNativesTest, AOneShotCuePlaysOnceAndACueSetHasAllTenSlotsScanned) {
  // The three cues use layers 2, 3 and 0, so their requests do not compete for one layer slot.
  const uint32_t once = ScriptCue(1, 1, 2);
  const uint32_t last = ScriptCue(1, 0, 3);
  const uint32_t set = NewZeroed(sizeof(sound::SoundCueSet));
  // The count says 2, yet slots 0, 4 and 9 are filled. The cue in slot 9 starts only if the scan
  // covers the whole array and also steps over the empty slots.
  At<sound::SoundCueSet>(set).member_count = 2;
  At<sound::SoundCueSet>(set).members[0] = once;
  At<sound::SoundCueSet>(set).members[9] = last;
  const uint32_t other_kind = ScriptCue(1, 0, 0);
  Cue(other_kind).header.cue_kind = 6;
  At<sound::SoundCueSet>(set).members[4] = other_kind;
  // Kind 1 makes the triggers take their cues from channel_set, where the earlier tests used the
  // single cue in channel.
  D().channel_kind = 1;
  D().channel_set = set;
  int once_played = 0;
  for (int i = 0; i < 3; ++i) {
    Call(TARN_GUEST_ADDRESS(NativeFireObjectSoundCuesB), {});
    once_played += Requested(once) ? 1 : 0;
    EXPECT_TRUE(Requested(last)) << "slot 9, past the member count";
    EXPECT_FALSE(Requested(other_kind)) << "kind 6 starts nothing";
  }
  EXPECT_EQ(once_played, 1);
  // The count rises on each trigger, even on the two that a one-shot cue does not play, so it
  // tells triggers and not sounds.
  EXPECT_EQ(uint32_t(Cue(once).header.start_count), 3u);
  // Kind 1 with no set, and then no current object: both triggers have nothing to start and must
  // still leave the lock free.
  D().channel_set = 0;
  Call(TARN_GUEST_ADDRESS(NativeFireObjectSoundCuesB), {});
  SetCurrent(0);
  Call(TARN_GUEST_ADDRESS(NativeFireObjectSoundCues), {});
  ExpectLockFree("cue set");
}

TEST_F(ScriptedSoundNativesTest, AnObjectCueCountsEveryStartButAppliesNothingWithoutItsObjectsSoundPart) {
  const uint32_t c = NewZeroed(sizeof(sound::SoundCueObject));
  sound::SoundCueObject& cue = At<sound::SoundCueObject>(c);
  cue.header.cue_kind = sound::kSoundCueKindObject;
  cue.header.one_shot = 1;
  // A placed object without a sound part, so the start finds nothing to apply its parameters to.
  // The count still reaches 2, though the cue is one-shot.
  cue.object = NewObject(objects::ObjectTypeBits::kPlaced);
  D().channel = c;
  for (int i = 0; i < 2; ++i) Call(TARN_GUEST_ADDRESS(NativeFireObjectSoundCues), {});
  EXPECT_EQ(uint32_t(cue.header.start_count), 2u);
  ExpectLockFree("object cue");
}

TEST_F(ScriptedSoundNativesTest, AnObjectCueAppliesItsOverridesOverItsObjectsTemplateOrItsOwnParameters) {
  M().host_registered = 1;
  const uint32_t templ = objects::StreamRecord264Create();
  At<objects::StreamRecord264>(templ).started = 1;
  At<objects::StreamRecord264>(templ).f132 = 0.25f;
  D().record_b = templ;
  const uint32_t entry = NewZeroed(sizeof(sound::SoundObjectEmitterEntry));
  At<sound::SoundObjectEmitterEntry>(entry).object = current_;
  // The emitter entry has to be in the manager's list for a start to reach it; its level is what
  // the rest of the test watches.
  ASSERT_TRUE(core::ShortArrayPushWord(core::GuestFieldAddress<sound::SoundManager>(manager_, M().object_emitters), entry));
  auto level = [&] { return float(At<sound::SoundObjectEmitterEntry>(entry).level); };
  const uint32_t c = NewZeroed(sizeof(sound::SoundCueObject));
  sound::SoundCueObject& cue = At<sound::SoundCueObject>(c);
  cue.header.cue_kind = sound::kSoundCueKindObject;
  cue.object = current_;
  // Override 6 replaces f132, the level, when bit 6 of the mask is set. 0x41 and 0x40 have that
  // bit and give 0.75; 0x01 lacks it, and 0xBF has every bit but that one, so both keep the
  // template's 0.25.
  cue.overrides[6] = 0.75f;
  struct {
    uint8_t mask;
    float expected;
  } cases[] = {{0x41, 0.75f}, {0x01, 0.25f}, {0xBF, 0.25f}, {0x40, 0.75f}};
  for (const auto& k : cases) {
    cue.override_mask = k.mask;
    // Resetting to -1 each round keeps a level left by the previous case from passing as this
    // one's.
    At<sound::SoundObjectEmitterEntry>(entry).level = -1.0f;
    sound::SoundCueObjectStart(c);
    EXPECT_EQ(level(), k.expected) << int(k.mask);
  }
  const uint32_t own = objects::StreamRecord264Create();
  At<objects::StreamRecord264>(own).f132 = 0.5f;
  // The mask is still 0x40 from the last case, yet the result is 0.5 and not 0.75: the overrides
  // are laid over the object's template, not over the cue's own parameters.
  cue.parameters = own;
  sound::SoundCueObjectStart(c);
  EXPECT_EQ(level(), 0.5f) << "the cue's own parameter object";
  cue.header.one_shot = 1;
  At<sound::SoundObjectEmitterEntry>(entry).level = -1.0f;
  sound::SoundCueObjectStart(c);
  EXPECT_EQ(level(), -1.0f) << "a one-shot cue that started before";
  // Four mask cases, one start with own parameters and the refused one-shot start make six, so a
  // refused start counts as well.
  EXPECT_EQ(uint32_t(cue.header.start_count), 6u);
  ExpectLockFree("object cue start");
}

TEST_F(ScriptedSoundNativesTest, TheSoundSetNativesNeedTheObjectKindItsSoundRecordAndItsTemplate) {
  M().host_registered = 1;
  const uint32_t templ = objects::StreamRecord264Create();
  At<objects::StreamRecord264>(templ).started = 1;
  D().record_b = templ;
  const uint32_t entry = NewZeroed(sizeof(sound::SoundObjectEmitterEntry));
  At<sound::SoundObjectEmitterEntry>(entry).object = current_;
  ASSERT_TRUE(core::ShortArrayPushWord(core::GuestFieldAddress<sound::SoundManager>(manager_, M().object_emitters), entry));
  const uint32_t set = objects::StreamRecord264Create();
  auto level = [&] { return float(At<sound::SoundObjectEmitterEntry>(entry).level); };
  struct Case {
    const char* name;
    uint8_t kind;
    // Each failing row takes away one condition and keeps the other two, so a level that changes
    // points to the check that let it through.
    bool record, templ, applies;
  } cases[] = {
      {"all there", kSoundSetObjectKind, true, true, true},
      {"another kind", 3, true, true, false},
      {"no sound record", kSoundSetObjectKind, false, true, false},
      {"no template", kSoundSetObjectKind, true, false, false},
  };
  float next = 1.0f;
  for (const Case& c : cases) {
    Object(current_).kind = c.kind;
    Object(current_).type = c.record ? Object(current_).type | kSoundBits : Object(current_).type & ~kSoundBits;
    D().record_b = c.templ ? templ : 0u;
    // Read afresh each round, because the apply call that ends a round may change the level too.
    const float before = level();
    Call(TARN_GUEST_ADDRESS(NativeSetObjectSoundSetLevel), {set, next, 0.0f, 0u});
    EXPECT_EQ(level(), c.applies ? next : before) << c.name;
    Call(TARN_GUEST_ADDRESS(NativeApplyObjectSoundSet), {set});
    ExpectLockFree(c.name);
    // A new level for each case, 1 to 4, so that a value from an earlier round cannot be taken for
    // this one's.
    next += 1.0f;
  }
  // The last case left the object without a template. All three conditions are restored so that
  // the unreadable set is the one reason left for the level not to change.
  Object(current_).type = Object(current_).type | kSoundBits;
  D().record_b = templ;
  Object(current_).kind = kSoundSetObjectKind;
  Call(TARN_GUEST_ADDRESS(NativeSetObjectSoundSetLevel), {0xFFFFFF00u, 9.0f, 0.0f, 0u});
  EXPECT_NE(level(), 9.0f) << "a set that cannot be read is not passed on";
  SetCurrent(0);
  Call(TARN_GUEST_ADDRESS(NativeApplyObjectSoundSet), {set});
  ExpectLockFree("no object");
}

// A set a script hands over names its curve and its zones by reference words of its own: one that
// names an unmapped page is no reference, so the set is applied without the curve and, its single
// zone missing, the update ends at the entry; a list of zones sends the missing one's id as none.
TEST_F(ScriptedSoundNativesTest, ASetsReferencesThatNameNoRecordAreTakenAsNone) {
  M().host_registered = 1;
  const uint32_t templ = objects::StreamRecord264Create();
  At<objects::StreamRecord264>(templ).started = 1;
  D().record_b = templ;
  Object(current_).kind = kSoundSetObjectKind;
  const uint32_t entry = NewZeroed(sizeof(sound::SoundObjectEmitterEntry));
  At<sound::SoundObjectEmitterEntry>(entry).object = current_;
  ASSERT_TRUE(core::ShortArrayPushWord(core::GuestFieldAddress<sound::SoundManager>(manager_, M().object_emitters), entry));
  // Both the curve word and the zone word get this address, so neither reference can be resolved.
  constexpr uint32_t kUnmapped = 0xFFFF0000;
  const uint32_t set = NewZeroed(sizeof(objects::StreamRecord264));
  objects::StreamRecord264& p = At<objects::StreamRecord264>(set);
  // The level that must still arrive at the emitter although the set's references lead nowhere.
  p.f132 = 0.5f;
  p.extra_item = kUnmapped;
  p.item_count = 1;
  p.items[0] = kUnmapped;
  for (const uint8_t mode : {sound::kSoundZoneSingle, sound::kSoundZoneList}) {
    p.byte48 = mode;
    // Without this reset the second zone mode would pass on the 0.5 left by the first.
    At<sound::SoundObjectEmitterEntry>(entry).level = -1.0f;
    Call(TARN_GUEST_ADDRESS(NativeApplyObjectSoundSet), {set});
    EXPECT_EQ(float(At<sound::SoundObjectEmitterEntry>(entry).level), 0.5f) << "zone mode " << int(mode);
    ExpectLockFree("references to an unmapped page");
  }
}

}  // namespace
}  // namespace tarn::natives
