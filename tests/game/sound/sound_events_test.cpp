// Playing sounds: the play action's start fades, voices by kind and voice groups, refused voices
// that leave nothing counted; event posting's ids, bypass and stop marks; the dispatcher's
// action types; switch containers, groups and the per-update dispatch.
#include "game/sound/core/sound_events.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_invoke.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instance_play.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_voice_services.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/sound/sound_instance_fixture.h"
#include "tests/game/sound/sound_manager_running_fixture.h"

namespace tarn::sound {

// Plays, posts and updates sounds against a running manager, then checks the instances, the
// manager's sounds and the bytes taken from the sound heap. An action is a block of guest memory
// filled word by word; its address is passed in a slot, and the instance made comes back in a
// second slot. The registered callbacks count their calls in g_play_owner and take the switch
// value from it, so a test can steer a switch between updates. Instances must be released before
// the manager stops, and heap baselines are read after the set-up has made its own allocations.
struct PlayOwner {
  int32_t switch_value = 1;
  uint32_t switch_calls = 0;
  uint32_t record_calls = 0;
  uint32_t data_calls = 0;
};
// Global because the callbacks are free functions that get two plain words; SetUp resets it, so
// counts do not carry over between tests.
PlayOwner g_play_owner;

int32_t SoundPlayTestSwitch(uint32_t, uint32_t) {
  ++g_play_owner.switch_calls;
  return g_play_owner.switch_value;
}
TARN_GUEST_FUNCTION(SoundPlayTestSwitch);

// The 0 it returns does not refuse the voice: the kind 1 post in the voice group test still makes
// its leaf.
uint32_t SoundPlayTestVoiceRecord(uint32_t, uint32_t) {
  ++g_play_owner.record_calls;
  return 0;
}
TARN_GUEST_FUNCTION(SoundPlayTestVoiceRecord);

uint32_t SoundPlayTestVoiceData(uint32_t, uint32_t) {
  ++g_play_owner.data_calls;
  return 0;
}
TARN_GUEST_FUNCTION(SoundPlayTestVoiceData);

namespace {


constexpr int32_t kKey = 7;
constexpr int32_t kOwner = 11;
// Covers the highest word the tests write, at +80, which ends at byte 84.
constexpr uint32_t kActionBytes = 96;

class SoundEventsTest : public SoundInstanceFixture {
 protected:
  void SetUp() override {
    SoundInstanceFixture::SetUp();
    g_play_owner = PlayOwner{};
    SoundTreeHeaderInit(SoundHandleMapHeader());
    *g_sound_instance_id_counter = 1;
    *g_sound_engine_started = 1;
    *g_sound_initialised = 1;
    *g_sound_event_bypass = 0;
    *g_sound_voice_group_counter = 40;
    // One block serves as two slots: the input word at +0 and the output word at +4.
    slot_ = orvix::console::GuestMalloc(8);
    out_ = slot_ + 4;
    running_.Start();
    // Read after the start, because the running manager holds sound-heap bytes itself; a play that
    // makes nothing must come back to this number, not to 0.
    manager_heap_ = *g_sound_heap_bytes;
  }
  void TearDown() override {
    // The address is 0 if the manager did not start. Otherwise the instances go first, since their
    // voices are sounds of the manager.
    if (running_.Address() != 0) {
      ReleaseAll();
      running_.Stop();
    }
    *g_sound_engine_started = 0;
    *g_sound_initialised = 0;
    SoundInstanceFixture::TearDown();
  }
  // Finds or adds the owner's entry, keyed by the number in a guest word. Calling it again with
  // the same owner reaches the same entry, which lets tests set callbacks after an earlier call. A
  // new entry takes sound-heap bytes, so call it before reading a baseline.
  SoundObjectEntry& Owner(int32_t owner = kOwner) {
    const uint32_t handle = orvix::console::GuestMalloc(4);
    At<be<int32_t>>(handle) = owner;
    return At<SoundObjectEntry>(SoundHandleMapFindOrAdd(SoundHandleMapHeader(), handle));
  }
  // An action of the type that may run, its id and sound reference set.
  uint32_t Action(uint32_t type, uint32_t id = 0xAC7) {
    const uint32_t a = orvix::console::GuestMalloc(kActionBytes);
    // Clears the block so that a word no test sets reads as 0: no length, no fade, no child.
    SoundMemFill(a, 0, kActionBytes);
    Word(a, 0) = id;
    Word(a, 4) = type;
    Word(a, 8) = tarn::test::SoundSilenceNode();
    // The word at +72 lets the action run; tests set it to 0 to have the action refused.
    Word(a, 72) = 1;
    return a;
  }
  be<uint32_t>& Word(uint32_t record, uint32_t offset) { return At<be<uint32_t>>(record + offset); }
  // Calls the play action directly. The leaf made is reported in the output slot but not linked
  // into the instance list, so ReleaseAll does not find it and the caller must release it.
  uint32_t Play(uint32_t action, float seconds = 0, uint32_t curve = 0, int32_t kind = 0, int32_t key = kKey) {
    Word(slot_, 0) = action;
    return SoundActionPlay(-1, key, kOwner, slot_, 0, seconds, curve, 0x4095, kind, 0, out_, 0);
  }
  // Posts an event, which links the instance it makes into the list and answers its id, or -1 when
  // refused.
  int32_t Post(uint32_t action, int32_t kind = 0, int32_t key = kKey, int32_t owner = kOwner) {
    Word(slot_, 0) = action;
    return SoundEventPost(-1, key, owner, slot_, 0, 0.0f, 0, 0x4095, kind, 0);
  }
  uint32_t Out() { return Word(out_, 0); }
  // Reads the head again on each round instead of following next, because the released instance is
  // gone by then. The loop ends because the release takes the instance off the list.
  void ReleaseAll() {
    while (g_sound_instance_list->first != 0) {
      Word(slot_, 0) = g_sound_instance_list->first;
      SoundInstanceRelease(slot_);
    }
  }

  // The manager's sounds: the leaves' direct voices (silences) and output voices.
  uint32_t Sounds() { return running_.Manager().playbacks.count; }

  SoundManagerRunning running_;
  uint32_t manager_heap_ = 0;
  uint32_t slot_ = 0;
  uint32_t out_ = 0;
};

TEST_F(SoundEventsTest, PlayGivesTheLeafItsStartFadeFromTheCallOrTheAction) {
  struct Case {
    const char* what;
    float seconds;
    uint32_t curve, type, length, action_curve;
    bool timer;
    int32_t want_length, want_curve;
  };
  // The call's curve is 9 in every row, so a 9 in the result shows that the curve came from the
  // call. That happens in just the row with a positive time, where 0.5 seconds becomes 0x8000,
  // half of 0x10000. The length 0xFFFF0000 reads as -0x10000 once taken as signed.
  const Case cases[] = {
      {"no time, no length", 0, 9, 1, 0, 3, false, 0, 0},
      {"the action's length and curve", 0, 9, 1, 300, 3, true, 300, 3},
      {"the default length", 0, 9, 1, 0xFFFF0000, 4, true, -0x10000, 4},
      {"types 5 to 9 read +40 and +44", 0, 9, 6, 500, 2, true, 500, 2},
      {"a time of the call", 0.5f, 9, 1, 300, 3, true, 0x8000, 9},
      {"a negative time takes the action's", -1, 9, 1, 0, 3, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t a = Action(c.type);
    // The length and curve are a pair of neighbouring words: at +20 and +24 for type 1, at +40 and
    // +44 for the type 6 row.
    const uint32_t words = c.type == 1 ? 20 : 40;
    Word(a, words) = c.length;
    Word(a, words + 4) = c.action_curve;
    ASSERT_EQ(Play(a, c.seconds, c.curve), 1u);
    const uint32_t leaf = Out();
    ASSERT_NE(leaf, 0u);
    const SoundInstance& in = I(leaf);
    EXPECT_EQ(in.start_fade_timer != kSoundNoTimer, c.timer);
    if (c.timer) {
      EXPECT_EQ(in.start_fade_length, c.want_length);
      EXPECT_EQ(in.start_fade_curve, c.want_curve);
      EXPECT_EQ(in.start_fade_offset, 0);
    }
    EXPECT_EQ(in.start_fade_waiting, c.timer ? 1 : 0) << "the new sound has played no time: a fade waits for it";
    ASSERT_NE(SoundSlotFromHandle(in.word32), nullptr) << "the manager made the voice";
    EXPECT_TRUE(running_.Plays(SoundSlotFromHandle(in.word32)->voice)) << "its voice is the manager's sound";
    EXPECT_EQ(in.voice_group, -1);
    EXPECT_EQ(SoundSlotFromHandle(in.word32)->node, uint32_t(Word(a, 8))) << "the leaf's +40, the action's sound";
    EXPECT_EQ(Sounds(), 1u);
    Word(slot_, 0) = leaf;
    // The leaf is in no list and has to be released by hand; otherwise the next row would count
    // two sounds instead of one.
    SoundInstanceRelease(slot_);
  }
  EXPECT_EQ(Sounds(), 0u);
}

TEST_F(SoundEventsTest, PlayWithoutASoundMakesNothing) {
  const uint32_t a = Action(1);
  Word(a, 8) = 0;
  // A value no play would leave there, so the 0 read afterwards proves that the refusal wrote the
  // slot.
  Word(out_, 0) = 0xDEAD;
  EXPECT_EQ(Play(a), 0u);
  EXPECT_EQ(Out(), 0u);
  EXPECT_EQ(*g_sound_heap_bytes, manager_heap_);
}

TEST_F(SoundEventsTest, RefusedVoicesReleaseTheLeafAndLeaveNothingCounted) {
  Owner();  // no voice callbacks
  // Taken after the owner's entry was added, so the entry's own bytes are not counted as something
  // a refused post left behind.
  const uint32_t baseline = *g_sound_heap_bytes;
  struct Case {
    const char* what;
    int32_t kind;
  };
  const Case cases[] = {{"kind 1 without a voice record callback", 1},
                        {"kind 2 without a voice-data callback", 2},
                        {"kind 3 without a voice-data callback", 3},
                        {"a kind outside 1 to 5", 6}};
  const uint32_t a = Action(1);
  // The word at +80 is set wherever these tests ask for a voice kind other than 0.
  Word(a, 80) = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 200 refusals exceed the limit of 128 instances, so keeping even one instance per refusal
    // would use up the limit within a single row.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(Post(a, c.kind), -1);
    EXPECT_EQ(g_sound_instance_list->count, 0);
    EXPECT_EQ(*g_sound_heap_bytes, baseline);
  }
  EXPECT_EQ(SoundVoicesInUse(), 0u);
  // The limit still admits 128 after all those refusals.
  Owner().voice_callbacks[1] = TARN_GUEST_ADDRESS(SoundPlayTestVoiceData);
  for (int i = 0; i < kSoundInstanceLimit; ++i) ASSERT_NE(Post(a, 2), -1) << i;
  // One post past the limit is refused before its callback is asked: the data count below equals
  // the number of admitted posts.
  EXPECT_EQ(Post(a, 2), -1);
  EXPECT_EQ(g_sound_instance_list->count, kSoundInstanceLimit);
  EXPECT_EQ(g_play_owner.data_calls, uint32_t(kSoundInstanceLimit));
  ReleaseAll();
}

TEST_F(SoundEventsTest, VoiceKindsTakeTheirCallbacksAndShareGroupsBySound) {
  SoundObjectEntry& e = Owner();
  e.voice_callbacks[0] = TARN_GUEST_ADDRESS(SoundPlayTestVoiceRecord);
  e.voice_callbacks[1] = TARN_GUEST_ADDRESS(SoundPlayTestVoiceData);
  e.voice_callbacks[2] = TARN_GUEST_ADDRESS(SoundPlayTestVoiceData);
  // The second owner needs its own callback, because callbacks belong to the owner's entry and a
  // kind 2 post without one is refused.
  Owner(kOwner + 1).voice_callbacks[1] = TARN_GUEST_ADDRESS(SoundPlayTestVoiceData);
  const uint32_t a = Action(1);
  Word(a, 80) = 1;
  const uint32_t other_sound = Action(1);
  Word(other_sound, 80) = 1;
  // A node of its own makes this a different sound, while key and owner can stay the same.
  Word(other_sound, 8) = tarn::test::SoundSilenceNode();
  auto group_of = [&](int32_t id) {
    for (uint32_t i = g_sound_instance_list->first; i != 0; i = I(i).next)
      if (I(i).id == id) return int32_t(I(i).voice_group);
    // Stands for an id that is not listed, and differs from -1, the group of a leaf that has no
    // voice group.
    return -99;
  };
  const int32_t first = Post(a, 2);
  // SetUp puts the group counter at 40, so the first group gets 40. New ones follow for the other
  // key (41), the other owner (42) and the other sound (43), which leaves the counter at 44.
  EXPECT_EQ(group_of(first), 40);
  EXPECT_EQ(group_of(Post(a, 3)), 40) << "same key, owner and sound: the group is shared";
  EXPECT_EQ(group_of(Post(a, 1)), 40);
  EXPECT_EQ(group_of(Post(a, 2, kKey + 1)), 41) << "another key opens a group";
  EXPECT_EQ(group_of(Post(a, 2, kKey, kOwner + 1)), 42) << "another owner too";
  EXPECT_EQ(group_of(Post(other_sound, 2)), 43) << "another sound too";
  EXPECT_EQ(g_play_owner.record_calls, 1u);
  // Kind 2 was posted four times and kind 3 once, and both use the data callback; the single kind
  // 1 post used the record callback.
  EXPECT_EQ(g_play_owner.data_calls, 5u);
  // Each leaf's voice is a record of its kind over a sound of the manager.
  int32_t kinds[4] = {};
  for (uint32_t i = g_sound_instance_list->first; i != 0; i = I(i).next) {
    // For the voice kinds the leaf's word32 is looked up in the voice pool; for the kind 0 leaves
    // of the other tests the same word is a slot handle.
    const SoundPoolVoiceRecord* v = SoundVoicePoolRecord(I(i).word32);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, I(i).voice_kind);
    EXPECT_NE(v->output_id, 0u);
    ++kinds[I(i).voice_kind];
  }
  EXPECT_EQ(kinds[1], 1);
  EXPECT_EQ(kinds[2], 4);
  EXPECT_EQ(kinds[3], 1);
  EXPECT_EQ(running_.Manager().playbacks.count, 6u);
  EXPECT_EQ(*g_sound_voice_group_counter, 44);
  ReleaseAll();
  EXPECT_EQ(SoundVoicesInUse(), 0u);
}

TEST_F(SoundEventsTest, ReusingKindsReleaseTheNewLeafWithOrWithoutAnIdleOne) {
  Owner();
  const uint32_t baseline = *g_sound_heap_bytes;
  const uint32_t a = Action(1);
  Word(a, 80) = 1;
  Word(slot_, 0) = a;
  EXPECT_EQ(Play(a, 0, 0, 4), 1u) << "no idle leaf: the action still ran";
  EXPECT_EQ(Out(), 0u);
  EXPECT_EQ(*g_sound_heap_bytes, baseline);
  // Copied before the post, which moves the counter twice. From 5, the new leaf takes 5 and is
  // released, and the post then answers 6.
  const int32_t counter = *g_sound_instance_id_counter;
  EXPECT_EQ(Post(a, 5), counter + 1) << "the post takes a fresh id after the leaf's own";
  EXPECT_EQ(g_sound_instance_list->count, 0);
}

TEST_F(SoundEventsTest, PostsHandOutIdsAndTakeTheStopMarksAway) {
  const uint32_t stop = Action(3);
  // A stop with no sound reference; nothing is playing, yet the post still answers with an id.
  Word(stop, 8) = 0;
  *g_sound_instance_id_counter = -2;
  EXPECT_EQ(Post(stop), -2) << "a stop takes a fresh id";
  // -1 is the answer of a refused post, so it cannot be given out as an id: after -2 the counter
  // goes on at 1.
  EXPECT_EQ(*g_sound_instance_id_counter, 1) << "the counter never reaches -1";
  EXPECT_EQ(At<SoundTreeHeader>(SoundHandleMapHeader()).count, 0u) << "an owner the map lacks is not added";

  *g_sound_event_bypass = 1;
  *g_sound_event_bypass_counter = 70;
  // While the bypass is set, ids come from its own counter, here 70 and then 71, and no instance
  // is made.
  EXPECT_EQ(Post(Action(1)), 70);
  EXPECT_EQ(Post(Action(1)), 71);
  EXPECT_EQ(g_sound_instance_list->count, 0);
  *g_sound_event_bypass = 0;

  const uint32_t play = Action(1, 0x1D);
  const int32_t id = Post(play);
  ASSERT_NE(id, -1);
  const uint32_t leaf = g_sound_instance_list->first;
  EXPECT_EQ(I(leaf).id, id);
  // Owner() would add a new entry if the map had none, so finding the action's id in it shows that
  // the play post added the owner and recorded the action.
  EXPECT_EQ(Owner().last_action, 0x1D);
  // Marked by hand: the refused post below must still clear the mark, which shows that the
  // clearing comes before the check whether the action may run.
  I(leaf).stopping = 1;
  const uint32_t idle = Action(1);
  Word(idle, 72) = 0;
  EXPECT_EQ(Post(idle), -1) << "an action that may not run";
  EXPECT_EQ(I(leaf).stopping, 0) << "the marks were cleared first";

  *g_sound_engine_started = 0;
  EXPECT_EQ(Post(play), -1);
  *g_sound_engine_started = 1;
  *g_sound_initialised = 0;
  EXPECT_EQ(Post(play), -1);
  *g_sound_initialised = 1;
  EXPECT_EQ(Post(0), -1) << "no action record";
  // The leaf of the accepted play is still the single one listed; none of the refused posts added
  // another.
  EXPECT_EQ(g_sound_instance_list->count, 1);
  ReleaseAll();
}

TEST_F(SoundEventsTest, TheDispatcherRunsEachActionType) {
  SoundObjectEntry& e = Owner();
  e.callbacks[4] = TARN_GUEST_ADDRESS(SoundPlayTestSwitch);
  struct Case {
    uint32_t type;
    uint32_t result;
    int32_t made;  // the instance type in the output slot, 0 for none
  };
  // Types 2, 3, 8 and 10 succeed without making an instance, so a result of 1 does not promise one
  // in the output slot. Types 0 and 13 lie just outside the accepted range.
  const Case cases[] = {{1, 1, kSoundInstanceLeaf},  {2, 1, 0}, {3, 1, 0},  {4, 1, kSoundInstanceHolder},
                        {5, 1, kSoundInstanceLeaf},  {6, 1, kSoundInstanceLeaf}, {7, 1, kSoundInstanceLeaf},
                        {8, 1, 0},                   {9, 1, kSoundInstanceLeaf}, {10, 1, 0},
                        {11, 1, kSoundInstanceSwitch}, {12, 1, kSoundInstanceGroup}, {0, 0, 0}, {13, 0, 0}};
  const uint32_t child = Action(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const uint32_t a = Action(c.type);
    // Types 11 and 4 need a child to start: the switch takes it from +16, the holder from +12.
    if (c.type == 11) Word(a, 16) = child;  // the default child
    if (c.type == 10) Word(a, 24) = 0xFFFFFFFF;
    if (c.type == 4) Word(a, 12) = child;  // started at once: its fade is 0
    if (c.type == 12) Word(a, 8) = 0;       // no children
    if (c.type == 8) Word(a, 8) = 0x50D;  // the forwarded word
    Word(slot_, 0) = a;
    // Preset in each round, so that types which make nothing must be seen to write 0.
    Word(out_, 0) = 0xDEAD;
    EXPECT_EQ(SoundActionDispatch(-1, kKey, kOwner, slot_, 0, 0, 0, 0, 0, 0, out_, 0), c.result);
    if (c.made == 0) {
      EXPECT_EQ(Out(), 0u);
    } else {
      ASSERT_NE(Out(), 0u);
      EXPECT_EQ(I(Out()).type, c.made);
      Word(slot_, 0) = Out();
      // Dispatching links nothing into the list, so the instance is released through the slot; the
      // sound count at the end would show one left over.
      SoundInstanceRelease(slot_);
    }
  }
  const uint32_t idle = Action(1);
  Word(idle, 72) = 0;
  Word(slot_, 0) = idle;
  EXPECT_EQ(SoundActionDispatch(-1, kKey, kOwner, slot_, 0, 0, 0, 0, 0, 0, out_, 0), 0u);
  EXPECT_EQ(Sounds(), 0u);
}

// Guest callers reach the post at its address: f1 in the sixth position, the voice kind and the
// play flag on the stack. Each action type answers as the direct post does.
TEST_F(SoundEventsTest, PostsThroughTheGuestConventionRunEachActionType) {
  Owner().callbacks[4] = TARN_GUEST_ADDRESS(SoundPlayTestSwitch);
  // The argument types choose where a value travels, so the time must stay a float and the rest
  // integers. Eight positions go in registers, counting the float's; the kind is the ninth and the
  // play flag the tenth.
  const auto post = [&](uint32_t action, int32_t kind) {
    Word(slot_, 0) = action;
    return bridge::GuestInvoke<int32_t, bridge::ArgumentForm::kPositional>(0x82383BC8, -1, kKey, kOwner, slot_, 0u,
                                                                           0.0f, 0u, 0x4095u, kind, 0u);
  };
  struct Case {
    uint32_t type;
    int32_t made;  // the type of the instance posted, 0 for none
  };
  const Case cases[] = {{1, kSoundInstanceLeaf}, {2, 0}, {3, 0}, {4, kSoundInstanceHolder}, {5, kSoundInstanceLeaf},
                        {6, kSoundInstanceLeaf}, {7, kSoundInstanceLeaf}, {8, 0}, {9, kSoundInstanceLeaf},
                        {10, 0}, {11, kSoundInstanceSwitch}, {12, kSoundInstanceGroup}};
  const uint32_t child = Action(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const uint32_t a = Action(c.type);
    if (c.type == 11) Word(a, 16) = child;
    if (c.type == 10) Word(a, 24) = 0xFFFFFFFF;
    if (c.type == 4) Word(a, 12) = child;
    if (c.type == 12) Word(a, 8) = 0;
    // Read before the post, because a type that makes no instance answers the value the counter
    // had and moves it on.
    const int32_t counter = *g_sound_instance_id_counter;
    const int32_t id = post(a, 0);
    ASSERT_NE(id, -1);
    if (c.made == 0) {
      EXPECT_EQ(g_sound_instance_list->count, 0);
      EXPECT_EQ(id, counter) << "a fresh id";
    } else {
      ASSERT_EQ(g_sound_instance_list->count, 1);
      EXPECT_EQ(I(g_sound_instance_list->first).type, c.made);
      EXPECT_EQ(I(g_sound_instance_list->first).id, id);
    }
    // Posted instances are in the list, unlike dispatched ones, so this empties it and the next
    // round can expect a count of 0 or 1.
    ReleaseAll();
  }
  EXPECT_EQ(post(Action(13), 0), -1);

  // The ninth argument, from the stack, is the voice kind: 5 reuses a voice and posts no leaf.
  const uint32_t reusing = Action(1);
  Word(reusing, 80) = 1;
  const int32_t counter = *g_sound_instance_id_counter;
  EXPECT_EQ(post(reusing, 5), counter + 1);
  EXPECT_EQ(g_sound_instance_list->count, 0);
  EXPECT_EQ(Sounds(), 0u);
}

// The play action at its address: the time in f1 and the curve in r9, the voice kind and the output
// slot from the stack.
TEST_F(SoundEventsTest, PlayThroughTheGuestConventionTakesItsStackArguments) {
  Owner();
  const auto play = [&](uint32_t action, float seconds, uint32_t curve, int32_t kind) {
    Word(slot_, 0) = action;
    Word(out_, 0) = 0xDEAD;
    // The first eight positions end at 0x4095. The kind, a zero, the output slot and another zero
    // follow on the stack as arguments nine to twelve.
    return bridge::GuestInvoke<uint32_t, bridge::ArgumentForm::kPositional>(
        0x82383008, -1, kKey, kOwner, slot_, 0u, seconds, curve, 0x4095u, kind, 0u, out_, 0u);
  };
  const uint32_t a = Action(1);
  Word(a, 20) = 300;
  Word(a, 24) = 3;
  ASSERT_EQ(play(a, 0.5f, 9, 0), 1u);
  ASSERT_NE(Out(), 0u) << "the eleventh argument is the output slot";
  EXPECT_EQ(I(Out()).start_fade_curve, 9) << "the curve of the call, from r9";
  // The action's own length of 300 and curve of 3 would show here if the time or the curve of the
  // call had been lost on the way.
  EXPECT_EQ(I(Out()).start_fade_length, 0x8000) << "half a second, from f1";
  Word(slot_, 0) = Out();  // a play alone links nothing into the list
  SoundInstanceRelease(slot_);

  Word(a, 80) = 1;
  // The result is 1 because the action ran, although no leaf came of it; the output slot is what
  // tells the two apart.
  EXPECT_EQ(play(a, 0.0f, 0, 4), 1u);
  EXPECT_EQ(Out(), 0u) << "voice kind 4 reuses a voice: no leaf";
  EXPECT_EQ(g_sound_instance_list->count, 0);
  EXPECT_EQ(Sounds(), 0u);
}

class SoundSwitchTest : public SoundEventsTest {
 protected:
  void SetUp() override {
    SoundEventsTest::SetUp();
    // The switch asks this callback of the owner for its value; without the entry it would have
    // nobody to ask.
    Owner().callbacks[4] = TARN_GUEST_ADDRESS(SoundPlayTestSwitch);
    child_ = Action(1);
    switch_ = Action(11);
    Word(switch_, 8) = 1;  // re-selected on every update
    Word(switch_, 16) = child_;
    // The pass's block, whole: each leaf's update copies all of it.
    accumulator_ = orvix::console::GuestMalloc(sizeof(SoundPlayParams));
    SoundMemFill(accumulator_, 0, sizeof(SoundPlayParams));
    // Read last, once the owner's entry exists, so that releasing the switch must bring the heap
    // back to exactly this number.
    baseline_ = *g_sound_heap_bytes;
  }
  // Starts the switch and keeps it in a slot of its own. An update that releases the container
  // writes 0 there, while slot_ stays free for other calls.
  uint32_t Start() {
    Word(slot_, 0) = switch_;
    EXPECT_EQ(SoundActionDispatch(-1, kKey, kOwner, slot_, 0, 0, 0, 0, 0, 0, out_, 0), 1u);
    container_ = orvix::console::GuestMalloc(4);
    Word(container_, 0) = Out();
    return Out();
  }
  uint32_t Update() { return SoundInstanceUpdate(container_, accumulator_); }

  uint32_t child_ = 0, switch_ = 0, accumulator_ = 0, container_ = 0, baseline_ = 0;
};

TEST_F(SoundSwitchTest, AnUnchangedValueKeepsItsChildAndANewOneRestartsIt) {
  const uint32_t c = Start();
  ASSERT_NE(c, 0u);
  // The container's word28 holds the value last chosen and word32 the child started for it.
  EXPECT_EQ(I(c).word28, 1u);
  const uint32_t first = I(c).word32;
  ASSERT_NE(first, 0u);
  EXPECT_EQ(Update(), 1u);
  EXPECT_EQ(Update(), 1u);
  EXPECT_EQ(I(c).word32, first);
  EXPECT_EQ(Sounds(), 1u) << "the kept child keeps its one voice";
  // One call at the start and one for each of the two updates.
  EXPECT_EQ(g_play_owner.switch_calls, 3u);

  // The new value restarts the child; the old child's pause-fade timer goes with it.
  I(first).pause_fade_timer = SoundTimerCreate();
  // Value 2 has no child of its own and falls back to the default one at +16. The child is
  // restarted because the value changed, even though the action is the same.
  g_play_owner.switch_value = 2;
  EXPECT_EQ(Update(), 1u);
  EXPECT_EQ(I(c).word28, 2u);
  EXPECT_NE(I(c).word32, 0u);
  EXPECT_EQ(Sounds(), 1u) << "the old child's voice went, the new one's plays";
  Word(slot_, 0) = c;
  SoundInstanceRelease(slot_);
  EXPECT_EQ(*g_sound_heap_bytes, baseline_) << "no timer is left behind";
  EXPECT_EQ(Sounds(), 0u);
}

// The switch at its address: the ready block and the output slot are its ninth and tenth arguments.
TEST_F(SoundSwitchTest, TheSwitchThroughTheGuestConventionFillsTheOutputSlotFromTheStack) {
  Word(slot_, 0) = switch_;
  Word(out_, 0) = 0xDEAD;
  // The call passes ten arguments: the first eight go in registers, and the ready block and the
  // output slot follow on the stack. The float still takes the sixth position.
  EXPECT_EQ((bridge::GuestInvoke<uint32_t, bridge::ArgumentForm::kPositional>(0x82381380, -1, kKey, kOwner, slot_, 0u,
                                                                              0.0f, 0u, 0u, 0u, out_)),
            1u);
  ASSERT_NE(Out(), 0u);
  EXPECT_EQ(I(Out()).type, kSoundInstanceSwitch);
  EXPECT_EQ(g_play_owner.switch_calls, 1u);
  ASSERT_NE(I(Out()).word32, 0u) << "the child started under it";
  Word(slot_, 0) = Out();
  SoundInstanceRelease(slot_);
  EXPECT_EQ(*g_sound_heap_bytes, baseline_);
  EXPECT_EQ(Sounds(), 0u);
}

TEST_F(SoundSwitchTest, AValueWithoutAChildReleasesTheContainer) {
  ASSERT_NE(Start(), 0u);
  // With the default child removed as well, value 5 finds nothing to play: the update answers 0,
  // releases the container and clears its slot.
  Word(switch_, 16) = 0;
  g_play_owner.switch_value = 5;
  EXPECT_EQ(Update(), 0u);
  EXPECT_EQ(Word(container_, 0), 0u);
  EXPECT_EQ(*g_sound_heap_bytes, baseline_);
  EXPECT_EQ(Sounds(), 0u);
}

TEST_F(SoundSwitchTest, WithoutReselectionTheCallbackIsAskedOnlyAtTheStart) {
  // Clearing +8 turns re-selection off, so the changed value 9 goes unnoticed and word28 keeps the
  // 1 from the start.
  Word(switch_, 8) = 0;
  const uint32_t c = Start();
  g_play_owner.switch_value = 9;
  EXPECT_EQ(Update(), 1u);
  EXPECT_EQ(Update(), 1u);
  EXPECT_EQ(g_play_owner.switch_calls, 1u);
  EXPECT_EQ(I(c).word28, 1u);
  // A container whose child is gone still answers that it lives.
  const uint32_t held = I(c).word32;
  // Cuts the child loose from its container. Releasing the container no longer reaches it, so the
  // test keeps its address and releases it separately.
  I(c).word32 = 0;
  EXPECT_EQ(Update(), 1u);
  Word(slot_, 0) = held;
  SoundInstanceRelease(slot_);
  Word(slot_, 0) = c;
  SoundInstanceRelease(slot_);
  EXPECT_EQ(*g_sound_heap_bytes, baseline_);
}

TEST_F(SoundSwitchTest, AChildThatEndsTakesTheContainerWithIt) {
  const uint32_t c = Start();
  // A leaf whose fade-out ended is released by its fade step; the container follows.
  const uint32_t leaf = I(c).word32;
  I(leaf).fade_out_timer = SoundTimerCreate();
  // A length of 1 with the clock moved on by 1000 puts the fade well past its end at the next
  // update.
  I(leaf).fade_out_length = 1;
  g_fake_now += 1000;
  EXPECT_EQ(Update(), 0u);
  EXPECT_EQ(Word(container_, 0), 0u);
  EXPECT_EQ(*g_sound_heap_bytes, baseline_);
}

TEST_F(SoundEventsTest, GroupsAnswerWhileAChildSounds) {
  Owner();
  const uint32_t group_action = Action(12);
  Word(slot_, 0) = group_action;
  ASSERT_EQ(SoundActionDispatch(-1, kKey, kOwner, slot_, 0, 0, 0, 0, 0, 0, out_, 0), 1u);
  const uint32_t group = Out();
  const uint32_t group_slot = orvix::console::GuestMalloc(4);
  Word(group_slot, 0) = group;
  const uint32_t accumulator = orvix::console::GuestMalloc(sizeof(SoundPlayParams));  // the pass's whole block
  SoundMemFill(accumulator, 0, sizeof(SoundPlayParams));
  // An answer of 0 does not release an empty group here: the same instance is given children
  // below.
  EXPECT_EQ(SoundInstanceUpdate(group_slot, accumulator), 0u) << "a group without children";
  // Two leaves as its children.
  uint32_t leaves[2];
  for (uint32_t& leaf : leaves) {
    ASSERT_EQ(Play(Action(1)), 1u);
    leaf = Out();
  }
  // Links the two leaves by hand, with the head in the group's word28 and the rest through next,
  // since a play alone puts a leaf in no list.
  I(group).word28 = leaves[0];
  I(leaves[0]).next = leaves[1];
  I(leaves[1]).next = 0;
  EXPECT_EQ(SoundInstanceUpdate(group_slot, accumulator), 1u);
  EXPECT_EQ(SoundGroupPoll(group_slot, 0), 1u);
  // Stopping the voice ends the sound without touching the leaf, so the poll has to find out from
  // the manager that this child is silent.
  SoundMgrVoiceStop(SoundSlotFromHandle(I(leaves[0]).word32)->voice);  // its sound ends
  EXPECT_EQ(SoundGroupPoll(group_slot, 0), 1u) << "one child still sounds";
  SoundMgrVoiceStop(SoundSlotFromHandle(I(leaves[1]).word32)->voice);
  // Moves the head on to the second leaf, whose sound has ended too, so the poll finds no child
  // still sounding.
  I(group).word28 = leaves[1];
  EXPECT_EQ(SoundGroupPoll(group_slot, 0), 0u) << "every child has ended";
  EXPECT_EQ(Sounds(), 0u);
  // Emptied before the release, so that it finds no children under the group.
  I(group).word28 = 0;
  SoundInstanceRelease(group_slot);
}

// Starts of definitions that start other definitions: refusals, the depth bound, play-together
// groups and stop-then-play holders with their wait.
class SoundDefinitionStartTest : public SoundEventsTest {
 protected:
  void SetUp() override {
    SoundEventsTest::SetUp();
    Owner();
    accumulator_ = orvix::console::GuestMalloc(sizeof(SoundPlayParams));
    SoundMemFill(accumulator_, 0, sizeof(SoundPlayParams));
    // The owner's entry is already in the heap at this point; ExpectNothingLeft compares with this
    // number.
    baseline_ = *g_sound_heap_bytes;
  }
  // Starts a definition without posting it: the instance comes back in the output slot and is not
  // in the list.
  uint32_t Dispatch(uint32_t action) {
    Word(slot_, 0) = action;
    return SoundActionDispatch(-1, kKey, kOwner, slot_, 0, 0, 0, 0, 0, 0, out_, 0);
  }
  uint32_t Group(const std::vector<uint32_t>& children) {
    const uint32_t a = Action(12);
    // One word more than the children need, so that the block is not empty for a group without
    // children. The list's address goes to +8 and the count to +12.
    const uint32_t list = orvix::console::GuestMalloc(uint32_t(4 * children.size() + 4));
    for (uint32_t i = 0; i < children.size(); ++i) Word(list, 4 * i) = children[i];
    Word(a, 8) = list;
    Word(a, 12) = uint32_t(children.size());
    return a;
  }
  // Fills a stop-then-play action: what to stop at +8, what to play at +12, the fade at +16 and
  // the two flags at +24 and +28. A reference of 0 with stop_all set aims at everything of the key
  // and owner.
  uint32_t Holder(uint32_t reference, uint32_t child, int32_t fade, uint32_t at_once, uint32_t stop_all) {
    const uint32_t a = Action(4);
    Word(a, 8) = reference;
    Word(a, 12) = child;
    Word(a, 16) = uint32_t(fade);
    Word(a, 24) = at_once;
    Word(a, 28) = stop_all;
    return a;
  }
  // The listed instance made by an event, found by its id.
  uint32_t Listed(int32_t id) {
    for (uint32_t i = g_sound_instance_list->first; i != 0; i = I(i).next)
      if (I(i).id == id) return i;
    return 0;
  }
  uint32_t Update(uint32_t instance) {
    // A slot of its own for each update, so slot_ keeps the value a test put there.
    const uint32_t slot = orvix::console::GuestMalloc(4);
    Word(slot, 0) = instance;
    return SoundInstanceUpdate(slot, accumulator_);
  }
  // The list count alone would miss instances that were dispatched or started as children, since
  // those are not listed; the heap bytes and the manager's sounds catch them.
  void ExpectNothingLeft() {
    EXPECT_EQ(g_sound_instance_list->count, 0);
    EXPECT_EQ(*g_sound_heap_bytes, baseline_);
    EXPECT_EQ(Sounds(), 0u);
  }
  uint32_t accumulator_ = 0, baseline_ = 0;
};

TEST_F(SoundDefinitionStartTest, RefusedDefinitionsMakeNothing) {
  struct Case {
    const char* what;
    uint32_t type, ready;
  };
  const Case cases[] = {{"type 0", 0, 1}, {"type 13", 13, 1}, {"not loaded", 1, 0}, {"a group not loaded", 12, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t a = Action(c.type);
    Word(a, 72) = c.ready;
    Word(out_, 0) = 0xDEAD;
    EXPECT_EQ(Dispatch(a), 0u);
    EXPECT_EQ(Out(), 0u);
  }
  Word(out_, 0) = 0xDEAD;
  EXPECT_EQ(Dispatch(0), 0u) << "a slot holding no definition";
  EXPECT_EQ(Out(), 0u);
  // Adding 4 to 0xFFFFFFFE wraps round to 2, so the type would be read from the bottom of memory.
  EXPECT_EQ(Dispatch(0xFFFFFFFE), 0u) << "a definition whose words would wrap";
  // The slot itself is checked in the same way, by the dispatch and by the post: 0, and an address
  // at which a four-byte word runs past the top of memory.
  for (const uint32_t slot : {0u, 0xFFFFFFFEu}) {
    EXPECT_EQ(SoundActionDispatch(-1, kKey, kOwner, slot, 0, 0, 0, 0, 0, 0, out_, 0), 0u) << slot;
    EXPECT_EQ(SoundEventPost(-1, kKey, kOwner, slot, 0, 0.0f, 0, 0, 0, 0), -1) << slot;
  }
  ExpectNothingLeft();
}

TEST_F(SoundDefinitionStartTest, SelfReferencingDefinitionsAreRefusedWithinTheBound) {
  const uint32_t holder = Holder(0x50D, 0, 0, 0, 0);
  // Patched in afterwards, because the holder's address is not known until it has been made.
  Word(holder, 12) = holder;
  EXPECT_EQ(Dispatch(holder), 0u) << "a stop-then-play whose child is itself";
  EXPECT_EQ(Out(), 0u);
  ExpectNothingLeft();
  const uint32_t group = Group({Action(1), 0});
  // Replaces the second entry, so a leaf comes before the reference to the group itself. Whatever
  // was started on the way down must be gone once the bound refuses the start.
  Word(Word(group, 8), 4) = group;
  EXPECT_EQ(Dispatch(group), 0u) << "a group that lists itself";
  ExpectNothingLeft();
  EXPECT_EQ(Post(holder), -1);
  ExpectNothingLeft();

  // Fifteen nested groups over a leaf are sixteen levels: they start; one more does not.
  uint32_t nested = Action(1);
  for (int i = 0; i < 15; ++i) nested = Group({nested});
  ASSERT_EQ(Dispatch(nested), 1u);
  EXPECT_EQ(I(Out()).type, kSoundInstanceGroup);
  Word(slot_, 0) = Out();
  SoundInstanceRelease(slot_);
  ExpectNothingLeft();
  // A sixteenth group around the leaf makes seventeen levels, and the refusal has to undo the
  // whole nest.
  EXPECT_EQ(Dispatch(Group({nested})), 0u);
  ExpectNothingLeft();
}

TEST_F(SoundDefinitionStartTest, PlayTogetherStartsEveryChildUnderOneInstance) {
  ASSERT_EQ(Dispatch(Group({})), 1u) << "no children";
  uint32_t group = Out();
  EXPECT_EQ(I(group).word28, 0u);
  EXPECT_EQ(I(group).word36, 0);
  Word(slot_, 0) = group;
  SoundInstanceRelease(slot_);

  const uint32_t leaf = Action(1);
  // The same leaf action is listed twice and gives two separate children. The nested group counts
  // as one child, so the count is 3, and the manager has three sounds: two direct leaves and the
  // one inside.
  ASSERT_EQ(Dispatch(Group({leaf, leaf, Group({leaf})})), 1u);
  group = Out();
  EXPECT_EQ(I(group).word36, 3) << "the child count";
  uint32_t child = I(group).word28;
  const int32_t types[] = {kSoundInstanceLeaf, kSoundInstanceLeaf, kSoundInstanceGroup};
  uint32_t previous = 0;
  // Walks the children from the head in word28. Each must have the expected type, point back to
  // the one before it and name the address of the group's list, at +28, as the list it belongs to.
  for (const int32_t type : types) {
    ASSERT_NE(child, 0u);
    EXPECT_EQ(I(child).type, type);
    EXPECT_EQ(I(child).list, group + 28u);
    EXPECT_EQ(I(child).previous, previous);
    previous = child;
    child = I(child).next;
  }
  EXPECT_EQ(child, 0u);
  EXPECT_EQ(I(group).word32, previous) << "the tail";
  EXPECT_EQ(Sounds(), 3u);
  EXPECT_EQ(Update(group), 1u);
  Word(slot_, 0) = group;
  SoundInstanceRelease(slot_);
  ExpectNothingLeft();

  const uint32_t silent = Action(1);
  Word(silent, 8) = 0;  // no sound: its start fails
  Word(out_, 0) = 0xDEAD;
  // The first leaf has started by the time the second child fails, so the refusal must release it
  // together with the group.
  EXPECT_EQ(Dispatch(Group({leaf, silent, leaf})), 0u) << "a failing second child";
  EXPECT_EQ(Out(), 0u);
  ExpectNothingLeft();
}

TEST_F(SoundDefinitionStartTest, StopThenPlayWithoutAFadeStopsAndStartsInOneCall) {
  const uint32_t playing = Action(1, 0xA1), child = Action(1, 0xA2);
  const int32_t first = Post(playing);
  ASSERT_NE(first, -1);
  // Set on the action after its instance started and before the holder's post asks for the stop.
  Word(playing, 52) = 1;  // it may fade
  const int32_t id = Post(Holder(playing, child, 0, 0, 0));
  ASSERT_NE(id, -1);
  const uint32_t holder = Listed(id);
  ASSERT_NE(holder, 0u);
  EXPECT_EQ(I(holder).type, kSoundInstanceHolder);
  ASSERT_NE(I(holder).word40, 0u) << "the child started in the same call";
  // The holder keeps the child it started in word40; 0 there means it has not started yet.
  EXPECT_EQ(I(I(holder).word40).action, child);
  EXPECT_EQ(I(holder).word28, 0u) << "nothing to wait for";
  EXPECT_EQ(Listed(first), 0u) << "what plays the reference is stopped at once";
  ReleaseAll();
  ExpectNothingLeft();
}

TEST_F(SoundDefinitionStartTest, StopThenPlayWithAFadeWaitsForWhatItStops) {
  const uint32_t playing = Action(1, 0xA1), child = Action(1, 0xA2);
  Word(playing, 52) = 1;  // it may fade
  const int32_t first = Post(playing);
  const uint32_t old_leaf = Listed(first);
  // No reference, a fade of 500 and the last flag set: the holder stops whatever the key and owner
  // are playing, here one leaf, and has to wait for it.
  const int32_t id = Post(Holder(0, child, 500, 0, 1));
  const uint32_t holder = Listed(id);
  ASSERT_NE(holder, 0u);
  EXPECT_EQ(I(holder).word40, 0u) << "the child waits";
  EXPECT_EQ(I(holder).word36, 1) << "one instance to wait for";
  // The fade length comes from the holder's definition, not from the action being stopped.
  EXPECT_EQ(I(old_leaf).fade_out_length, 500) << "every instance of the key and owner fades";
  EXPECT_EQ(Update(holder), 1u);
  EXPECT_EQ(I(holder).word40, 0u) << "still waiting";
  EXPECT_EQ(I(holder).word36, 1);

  Word(slot_, 0) = old_leaf;
  // Ends the old leaf directly instead of running its fade, so the holder's next update has
  // nothing left to wait for.
  SoundInstanceRelease(slot_);
  // The pause is set once the wait is over, so it is the only thing keeping the child back;
  // clearing it lets the very next update start the child.
  I(holder).pause_count = 1;
  EXPECT_EQ(Update(holder), 1u);
  EXPECT_EQ(I(holder).word40, 0u) << "a paused holder is held";
  I(holder).pause_count = 0;
  EXPECT_EQ(Update(holder), 1u);
  ASSERT_NE(I(holder).word40, 0u) << "what it waited for has ended: the child starts";
  EXPECT_EQ(I(I(holder).word40).action, child);
  EXPECT_EQ(I(holder).word28, 0u);
  EXPECT_EQ(I(holder).word36, 0) << "the wait list ends empty";
  ReleaseAll();
  ExpectNothingLeft();

  // With nothing of the key and owner playing there is nothing to wait for.
  const int32_t alone = Post(Holder(0, child, 500, 0, 1));
  ASSERT_NE(Listed(alone), 0u);
  EXPECT_NE(I(Listed(alone)).word40, 0u);
  // A child that cannot start takes the holder with it, at the start and in the update.
  const uint32_t silent = Action(1);
  Word(silent, 8) = 0;
  // The child has no sound and cannot start, so the post answers -1 and the holder made for it
  // does not stay listed.
  EXPECT_EQ(Post(Holder(0, silent, 0, 0, 0)), -1);
  ReleaseAll();
  ExpectNothingLeft();
}

TEST_F(SoundDefinitionStartTest, ALeafUpdateFadesItsOwnCopyAndConsumesItsOwnersItemChanges) {
  const uint32_t a = Action(1);
  Word(a, 20) = 1000;  // a start fade
  const int32_t id = Post(a);
  const uint32_t leaf = Listed(id);
  ASSERT_NE(leaf, 0u);
  ASSERT_NE(I(leaf).start_fade_timer, kSoundNoTimer);
  // Moves the clock on, so the update does not run at the very moment the fade's timer was made.
  g_fake_now += 1;
  // Marks a word of the block handed to the update. The leaf has to fade its own copy, since a
  // change here would reach the instances updated after it in the same pass.
  Word(accumulator_, 4) = 0x1234;
  SoundItemSet& items = Owner().items;
  // Both flags live in the owner's entry; an update of a leaf that is not paused takes them and
  // sets them back to 0.
  items.parameters_changed = 1;
  items.flag_changed = 1;
  EXPECT_EQ(Update(leaf), 1u);
  EXPECT_EQ(Word(accumulator_, 4), 0x1234u) << "the pass's block is shared by its instances";
  EXPECT_EQ(items.parameters_changed, 0u);
  EXPECT_EQ(items.flag_changed, 0u);

  I(leaf).pause_count = 1;
  items.parameters_changed = 1;
  EXPECT_EQ(Update(leaf), 1u);
  EXPECT_EQ(items.parameters_changed, 1u) << "a paused leaf leaves the changes for later";
  ReleaseAll();
  ExpectNothingLeft();
}

}  // namespace
}  // namespace tarn::sound
