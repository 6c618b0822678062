// Stopping instances: by key through the guest convention (paused ones at once, unfadeable ones
// marked, others faded out), fades re-targeted by a second stop, the fade step's attenuation
// and run-out, walks that restart after a release, and stop-all leaving the heap as it was.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_invoke.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/sound/sound_instance_fixture.h"

namespace tarn::sound {
namespace {

using bridge::ArgumentForm;

// Fixture that builds instances by hand instead of playing them. Make fills one in, Listed also
// appends it to the engine's global list, and Element with AddLink set up the per-owner link lists
// that stop-all must empty. The current instance is passed through slot_, a guest word holding its
// address.
class SoundInstanceStopTest : public SoundInstanceFixture {
 protected:
  void SetUp() override {
    SoundInstanceFixture::SetUp();
    SoundLocksCreate();
    // Both locks are let go straight after creation, B before A, so a test that needs A takes it
    // itself, as the stop-all test does.
    SoundUnlockB();
    SoundUnlockA();
    SoundTreeHeaderInit(SoundHandleMapHeader());
    fadeable_ = Action(1, 1);
    fixed_ = Action(1, 0);
    slot_ = orvix::console::GuestMalloc(4);
    accumulator_ = orvix::console::GuestMalloc(16);
  }
  void TearDown() override {
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    SoundInstanceFixture::TearDown();
  }
  // The block comes from the guest heap, not the sound heap, so actions do not show up in
  // g_sound_heap_bytes, which two tests compare after the release. The word at +52 is the sole
  // difference between fadeable_ and fixed_.
  uint32_t Action(uint32_t type, uint32_t fade_allowed) {
    const uint32_t a = orvix::console::GuestMalloc(96);
    SoundMemFill(a, 0, 96);
    At<be<uint32_t>>(a + 4) = type;
    At<be<uint32_t>>(a + 52) = fade_allowed;
    return a;
  }
  // Returns an instance that is on no list; an action of 0 means fadeable_. The timers get
  // kSoundNoTimer explicitly, as tests compare against it, and continue_word starts at 1 so that a
  // stop clearing it can be seen.
  uint32_t Make(int32_t type, int32_t key, int32_t owner, uint32_t action = 0) {
    // Must come from the sound heap: the release under test gives the block back, and the heap
    // byte checks depend on that.
    const uint32_t i = SoundHeapAlloc(sizeof(SoundInstance));
    SoundMemFill(i, 0, sizeof(SoundInstance));
    SoundInstance& in = I(i);
    in.type = type;
    in.key = key;
    in.owner = owner;
    in.action = action == 0 ? fadeable_ : action;
    in.word32 = type == kSoundInstanceLeaf ? kSoundNoVoice : 0;
    in.start_fade_timer = kSoundNoTimer;
    in.fade_out_timer = kSoundNoTimer;
    in.pause_fade_timer = kSoundNoTimer;
    in.continue_word = 1;
    return i;
  }
  // Appends at the tail, so the list order, and with it the order List() returns, is the order of
  // creation.
  uint32_t Listed(int32_t type, int32_t key, int32_t owner, uint32_t action = 0) {
    const uint32_t i = Make(type, key, owner, action);
    SoundInstanceList& l = *g_sound_instance_list;
    I(i).list = g_sound_instance_list.address();
    I(i).previous = l.last;
    if (l.last != 0) I(l.last).next = i; else l.first = i;
    l.last = i;
    l.count = l.count + 1;
    return i;
  }
  std::vector<uint32_t> List() {
    std::vector<uint32_t> out;
    // The bound of 200 ends the walk even if a broken next link forms a loop; the count check
    // below then reports the mismatch.
    for (uint32_t i = g_sound_instance_list->first; i != 0 && out.size() < 200; i = I(i).next) out.push_back(i);
    EXPECT_EQ(g_sound_instance_list->count, int32_t(out.size()));
    return out;
  }
  void StopKey(int32_t key, int32_t owner, float seconds, uint32_t curve) {
    bridge::GuestInvoke<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundStopKey), key, owner, seconds,
                                                         curve);
  }
  // The map is searched by a handle, a guest word that holds the owner, so each call allocates one
  // for the lookup.
  uint32_t Element(int32_t owner) {
    const uint32_t handle = orvix::console::GuestMalloc(4);
    At<be<int32_t>>(handle) = owner;
    return SoundHandleMapFindOrAdd(SoundHandleMapHeader(), handle);
  }
  void AddLink(uint32_t element, int32_t key) {
    SoundObjectEntry& e = At<SoundObjectEntry>(element);
    const uint32_t r = SoundHeapAlloc(sizeof(SoundLinkRecord));
    SoundMemFill(r, 0, sizeof(SoundLinkRecord));
    At<SoundLinkRecord>(r).key = key;
    At<SoundLinkRecord>(r).ramp_timer = SoundTimerCreate();
    // The back pointer names the list head embedded in the entry, at first_link, not the entry
    // itself.
    At<SoundLinkRecord>(r).list = element + uint32_t(offsetof(SoundObjectEntry, first_link));
    At<SoundLinkRecord>(r).previous = e.last_link;
    if (e.last_link != 0) At<SoundLinkRecord>(e.last_link).next = r; else e.first_link = r;
    e.last_link = r;
    e.link_count = e.link_count + 1;
  }

  uint32_t fadeable_ = 0, fixed_ = 0, slot_ = 0, accumulator_ = 0;
};

TEST_F(SoundInstanceStopTest, StopByKeyDecidesPerInstance) {
  // The paused head is released first: the walk starts again from the new head.
  const uint32_t paused = Listed(kSoundInstanceLeaf, 3, 9);
  // A nonzero pause count is what makes this instance paused, so the timed stop releases it
  // without a fade.
  I(paused).pause_count = 1;
  const uint32_t unfadeable = Listed(kSoundInstanceLeaf, 3, 9, fixed_);
  const uint32_t other_key = Listed(kSoundInstanceLeaf, 4, 9);
  const uint32_t fading = Listed(kSoundInstanceLeaf, 3, 9);
  Listed(kSoundInstanceHolder, 3, 9);  // a holder without a child is released at once
  const uint32_t bare_switch = Listed(kSoundInstanceSwitch, 3, 9);
  StopKey(3, 9, 0.5f, 7);
  // The paused leaf and the childless holder are gone. The switch has no child either, yet it
  // stays listed, marked as stopping, until the immediate stop below.
  EXPECT_EQ(List(), (std::vector<uint32_t>{unfadeable, other_key, fading, bare_switch}));
  EXPECT_EQ(I(unfadeable).stop_pending, 1);
  EXPECT_EQ(I(unfadeable).continue_word, 0);
  EXPECT_EQ(I(unfadeable).fade_out_timer, kSoundNoTimer);
  EXPECT_NE(I(fading).fade_out_timer, kSoundNoTimer);
  // Lengths are 16.16 fixed-point seconds: 0.5 s is 0x8000.
  EXPECT_EQ(I(fading).fade_out_length, 0x8000);
  EXPECT_EQ(I(fading).fade_out_offset, 0);
  EXPECT_EQ(I(fading).fade_out_curve, 7);
  for (uint32_t i : {unfadeable, fading, bare_switch}) EXPECT_EQ(I(i).stopping, 1);
  EXPECT_EQ(I(other_key).stopping, 0);
  // At once: every match goes, containers too.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundStopKeyNow), 3, 9);
  EXPECT_EQ(List(), (std::vector<uint32_t>{unfadeable, other_key})) << "the unfadeable one is only marked";
}

TEST_F(SoundInstanceStopTest, ASecondStopShortensAFadeOnlyWhenItEndsSooner) {
  const uint32_t leaf = Listed(kSoundInstanceLeaf, 1, 9);
  At<be<uint32_t>>(slot_) = leaf;
  SoundInstanceFadeOut(slot_, 0x20000, 2);  // 2 s
  // The fake clock counts milliseconds, so half of the 2 s fade has passed. Another 2 s fade would
  // end at 3 s, later than the running one, so just its curve is taken over.
  g_fake_now = 1000;                             // 1 s left
  SoundInstanceFadeOut(slot_, 0x20000, 5);
  EXPECT_EQ(I(leaf).fade_out_length, 0x20000) << "a longer fade keeps the running one";
  EXPECT_EQ(I(leaf).fade_out_offset, 0);
  EXPECT_EQ(I(leaf).fade_out_curve, 5);
  SoundInstanceFadeOut(slot_, 0x8000, 6);  // half a second
  // remaining 1 of 2 s: kept = 0.5 × 0.5 s; offset = 1 s - (0.5 - 0.25) s.
  EXPECT_EQ(I(leaf).fade_out_length, 0x4000);
  // In 16.16 the kept 0.25 s is 0x4000 and the offset of 0.75 s is 0xC000.
  EXPECT_EQ(I(leaf).fade_out_offset, 0xC000);
  EXPECT_EQ(I(leaf).fade_out_curve, 6);
  // A half or less of the old fade left: the next step runs it out.
  At<be<int32_t>>(accumulator_ + 4) = 0;
  // The clock has not moved: 0x10000 elapsed less the offset 0xC000 is 0x4000, the whole new
  // length, so the fade is over. The step then answers 0, clears the slot word and releases the
  // leaf.
  EXPECT_EQ(SoundInstanceFadeStep(slot_, accumulator_), 0u);
  EXPECT_EQ(At<be<uint32_t>>(slot_), 0u);
  EXPECT_TRUE(List().empty());
  // The leaf was the one instance taken from the sound heap, so zero bytes in use shows it was
  // freed and not merely unlinked.
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
}

TEST_F(SoundInstanceStopTest, FadeStepFloorsTheAttenuationAndUsesTheDefaults) {
  *g_sound_default_fade_out_length = 0x10000;
  *g_sound_default_fade_out_curve = 4;
  const uint32_t leaf = Listed(kSoundInstanceLeaf, 1, 9);
  At<be<uint32_t>>(slot_) = leaf;
  EXPECT_EQ(SoundInstanceFadeStep(slot_, accumulator_), 1u) << "no fade: plays on";
  // A negative length selects both defaults: the fade runs 0x10000 with curve 4, and the curve 1
  // passed here is ignored.
  SoundInstanceFadeOut(slot_, -0x10000, 1);
  g_fake_now = 250;
  // The level is the accumulator's second word. It goes in below the floor and comes out at
  // -0x600000.
  At<be<int32_t>>(accumulator_ + 4) = -0x700000;
  EXPECT_EQ(SoundInstanceFadeStep(slot_, accumulator_), 1u);
  EXPECT_EQ(At<be<int32_t>>(accumulator_ + 4), -0x600000);
  // Starting from 0 leaves the curve's own value as the result. After 250 ms of 1 s, 0xC000
  // remains, and 0xC000 >> 9 is entry 96.
  At<be<int32_t>>(accumulator_ + 4) = 0;
  EXPECT_EQ(SoundInstanceFadeStep(slot_, accumulator_), 1u);
  EXPECT_EQ(At<be<int32_t>>(accumulator_ + 4), kSoundCurveTable[4][0xC000 >> 9]) << "the remaining part";
  const uint32_t group = Listed(kSoundInstanceGroup, 1, 9);
  At<be<uint32_t>>(slot_) = group;
  EXPECT_EQ(SoundInstanceFadeStep(slot_, accumulator_), 0u) << "not a leaf";
}

TEST_F(SoundInstanceStopTest, StopByDescriptionFindsTheFirstInstancesOfTheAction) {
  const uint32_t target = Action(1, 1);
  const uint32_t group = Listed(kSoundInstanceGroup, 1, 9, Action(12, 1));
  const uint32_t a = Make(kSoundInstanceLeaf, 1, 9, target);
  const uint32_t b = Make(kSoundInstanceLeaf, 1, 9, fadeable_);
  I(a).next = b;
  // The children hang off the group through word28 and next and are not in the global list, so the
  // stop has to reach them through the group in slot_.
  I(group).word28 = a;
  const uint32_t word = orvix::console::GuestMalloc(4);
  // The description is a guest word holding the action's address; a matches it, while b has
  // another action and must not fade.
  At<be<uint32_t>>(word) = target;
  At<be<uint32_t>>(slot_) = group;
  SoundStopByDescription(word, 0x10000, 3, slot_);
  EXPECT_NE(I(a).fade_out_timer, kSoundNoTimer);
  EXPECT_EQ(I(b).fade_out_timer, kSoundNoTimer);
}

TEST_F(SoundInstanceStopTest, StopAllEmptiesTheListAndLinksAndLeavesTheHeapAsItWas) {
  const uint32_t e1 = Element(9), e2 = Element(4), e3 = Element(6);
  // Taken after the elements are made, since their map entries outlive the stop; the links and
  // instances added from here on must all be given back.
  const uint32_t before = *g_sound_heap_bytes;
  AddLink(e1, 3);
  AddLink(e2, 5);
  AddLink(e3, 5);  // owner 6 plays nothing: its links go when it is stopped
  AddLink(e3, 8);
  for (int k = 0; k < 3; ++k) Listed(kSoundInstanceLeaf, 3, 9);
  const uint32_t group = Listed(kSoundInstanceGroup, 3, 9);
  // This child is not in the global list, so its memory comes back only if releasing the group
  // releases it too.
  I(group).word28 = Make(kSoundInstanceLeaf, 3, 9);
  I(Listed(kSoundInstanceLeaf, 5, 4)).pause_count = 2;
  {
    // Stop-all is called here with lock A already held by the caller.
    SoundLockAScope lock;
    bridge::GuestInvoke<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundEngineStopAll), 0.0f, 0u);
  }
  EXPECT_TRUE(List().empty());
  EXPECT_EQ(At<SoundObjectEntry>(e1).link_count, 0u) << "the key's last stopping instance took its link";
  EXPECT_EQ(At<SoundObjectEntry>(e2).link_count, 0u);
  EXPECT_EQ(At<SoundObjectEntry>(e3).link_count, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, before);
}

// A stop by id fades an instance that may fade and ends one that may not at its next processing,
// as a stop by key does.
TEST_F(SoundInstanceStopTest, StopByIdFadesAFadeableInstanceAndEndsAnotherAtItsNextProcessing) {
  const uint32_t a = Listed(kSoundInstanceLeaf, 1, 9);
  I(a).id = 21;
  const uint32_t b = Listed(kSoundInstanceLeaf, 1, 9, fixed_);
  I(b).id = 22;
  I(b).continue_word = 1;
  bridge::GuestInvoke<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundStopInstance), 22, 1.0f, 2u);
  EXPECT_EQ(I(b).fade_out_timer, kSoundNoTimer) << "no fade";
  EXPECT_EQ(I(b).stop_pending, 1);
  EXPECT_EQ(I(b).continue_word, 0);
  bridge::GuestInvoke<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundStopInstance), 21, 1.0f, 2u);
  EXPECT_EQ(I(a).fade_out_length, 0x10000);
  // Unlike a stop by key, which sets stopping on the instances it fades or marks.
  EXPECT_EQ(I(a).stopping, 0) << "a stop by id marks nothing";
}

}  // namespace
}  // namespace tarn::sound
