// The front end's channel open and object ramp through the guest convention, and the instance
// pass: listeners handed to the manager, owners asked to continue, finished instances released,
// one evaluation per run of instances of one event, key and owner.
#include "game/sound/core/sound_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/guest_invoke.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/apib/sound_client_entries.h"
#include "game/sound/ambient/sound_source_commands.h"
#include "game/sound/core/sound_events.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_objects.h"
#include "game/sound/core/sound_shutdown.h"
#include "game/sound/core/sound_items.h"
#include "game/sound/core/sound_listeners.h"
#include "game/sound/manager/sound_callback_registry.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_output_params.h"
#include "game/sound/output/sound_output_ops.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/sound_engine_api.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/console/threads.h"
#include "orvix/registration/guest_function.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/manager/sound_settings_block.h"
#include "tests/game/sound/sound_instance_fixture.h"
#include "tests/game/sound/sound_manager_running_fixture.h"
#include "tests/game/sound/sound_output_device_fixture.h"

namespace tarn::sound {

// Shared between the continue callbacks and the test bodies. A guest callback receives just a key
// and an event id, so its answer and its log live in a global. SetUp replaces the whole struct,
// which keeps one test's log out of the next.
struct ContinueOwner {
  int32_t answer = 1;
  std::vector<std::pair<int32_t, int32_t>> asked;
};
ContinueOwner g_continue_owner;

// An answer of 1 lets the instance play on; 0 makes the pass that asked end it. The log keeps the
// order of the calls, so tests can compare both who was asked and when.
int32_t SoundProcessTestContinue(int32_t key, int32_t event_id) {
  g_continue_owner.asked.emplace_back(key, event_id);
  return g_continue_owner.answer;
}
TARN_GUEST_FUNCTION(SoundProcessTestContinue);

// Asked to continue, releases the instance set for it (once), as an owner's callback that stops
// another sound may; records who asked.
uint32_t g_release_when_asked = 0;
int32_t SoundProcessTestContinueReleasing(int32_t key, int32_t event_id) {
  g_continue_owner.asked.emplace_back(key, event_id);
  // The exchange clears the global before the release runs, so later questions in the same pass,
  // or in a later pass, release nothing more. A value of 0 stands for no victim.
  if (const uint32_t victim = std::exchange(g_release_when_asked, 0); victim != 0) SoundInstanceReleaseHeld(victim);
  return 1;
}
TARN_GUEST_FUNCTION(SoundProcessTestContinueReleasing);

// Counts the evaluations: each asks the provider for its object's position once.
uint32_t g_position_asked = 0;
void SoundProcessTestPosition(uint32_t, uint32_t) { ++g_position_asked; }
TARN_GUEST_FUNCTION(SoundProcessTestPosition);

// The guest thread's entry takes one integer and cannot carry a capture, so its work is handed
// over here. It has to be set before the thread is created and must stay set until the thread has
// ended.
std::function<void()> g_sound_process_test_body;
uint32_t SoundProcessTestThread(uint32_t) {
  g_sound_process_test_body();
  return 0;
}
TARN_GUEST_FUNCTION(SoundProcessTestThread);

namespace {

using bridge::ArgumentForm;

constexpr int32_t kKey = 4;
constexpr int32_t kOwner = 6;

// Runs the entries against a started manager. The tests judge a pass from three sides: the
// instance list, the manager's playback count and the engine heap's byte count.
class SoundProcessTest : public SoundInstanceFixture {
 protected:
  // The base fixture comes first and the manager second, because the handle map, the lists and the
  // flags set below belong to an engine that is already running. Setting the started and
  // initialised flags by hand stands in for the engine's own start.
  void SetUp() override {
    SoundInstanceFixture::SetUp();
    running_.Start();  // the engine's locks too; the leaves' voices are its sounds
    g_continue_owner = ContinueOwner{};
    SoundTreeHeaderInit(SoundHandleMapHeader());
    *g_sound_core_listener_list = SoundCoreList{0, 0, 0};
    *g_sound_instance_id_counter = 1;
    *g_sound_engine_started = 1;
    *g_sound_initialised = 1;
    // The channel open takes the address of a word that holds the definition's address, not the
    // definition itself. This one guest cell serves as that word for Open and as the handle word
    // for TearDownInstances.
    slot_ = orvix::console::GuestMalloc(4);
    play_ = Action(1);
  }
  // Undone in the reverse order of SetUp: instances go while the engine still counts as started
  // and the manager still runs, then the flags, then the manager, then the base fixture.
  void TearDown() override {
    TearDownInstances();
    *g_sound_engine_started = 0;
    *g_sound_initialised = 0;
    running_.Stop();
    // The locks may already be gone here, as after the shutdown test, where mutex A reads 0.
    // Asking the lock state first avoids destroying them a second time.
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    SoundInstanceFixture::TearDown();
  }
  // Takes the list's head each time round instead of walking the links, since a release frees the
  // record whose next link a walk would need. The loop ends because a release unlinks the head.
  void TearDownInstances() {
    while (g_sound_instance_list->first != 0) {
      At<be<uint32_t>>(slot_) = g_sound_instance_list->first;
      SoundInstanceRelease(slot_);
    }
  }
  // The manager's sounds: the leaves' direct voices.
  uint32_t Sounds() { return running_.Manager().playbacks.count; }
  // Builds a definition record of 96 zeroed bytes with its type at offset 4. For type 1 the word
  // at offset 8 is the node to play; the tests that build types 4 and 12 overwrite the words at 8
  // and 12 with what those types read there.
  uint32_t Action(uint32_t type) {
    const uint32_t a = orvix::console::GuestMalloc(96);
    SoundMemFill(a, 0, 96);
    At<be<uint32_t>>(a + 4) = type;
    At<be<uint32_t>>(a + 8) = tarn::test::SoundSilenceNode();
    At<be<uint32_t>>(a + 56) = 1;  // plays on
    At<be<uint32_t>>(a + 72) = 1;
    return a;
  }
  // Passing 0 for the action selects the shared play_ definition, so a later change to play_
  // reaches every instance opened that way. The result is the new instance's id, or -1 when the
  // open is refused.
  int32_t Open(int32_t key = kKey, int32_t owner = kOwner, uint32_t action = 0) {
    At<be<uint32_t>>(slot_) = action == 0 ? play_ : action;
    // In the positional form a float uses up an argument place just as an integer does, so the
    // words after 0.0f land where the guest routine looks for them.
    return bridge::GuestInvoke<int32_t, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundEngineChannelOpen), key,
                                                                    owner, slot_, 0u, 0.0f, 0u, 0u);
  }
  // Finds or adds, so calling this creates the element when the map lacks it. It therefore cannot
  // prove that an element exists: tests of absence compare the map's count or call an entry with a
  // handle not used before.
  SoundObjectEntry& Owner(int32_t owner = kOwner) {
    const uint32_t handle = orvix::console::GuestMalloc(4);
    At<be<int32_t>>(handle) = owner;
    return At<SoundObjectEntry>(SoundHandleMapFindOrAdd(SoundHandleMapHeader(), handle));
  }
  // Walks the list by id and gives 0 for an id that is not listed. Tests check for 0 before they
  // pass the result to I, which would otherwise read a record at address 0.
  uint32_t Find(int32_t id) {
    for (uint32_t i = g_sound_instance_list->first; i != 0; i = I(i).next)
      if (I(i).id == id) return i;
    return 0;
  }

  SoundManagerRunning running_;
  uint32_t slot_ = 0;
  uint32_t play_ = 0;
};

TEST_F(SoundProcessTest, ChannelOpenPostsANewEventEachTime) {
  const int32_t first = Open();
  const int32_t second = Open();
  ASSERT_NE(first, -1);
  ASSERT_NE(second, -1);
  EXPECT_NE(first, second);
  EXPECT_EQ(g_sound_instance_list->count, 2);
  EXPECT_EQ(I(Find(first)).event_id, -1) << "a new id is always requested";
  EXPECT_EQ(g_sound_lock_state->count_a, 0) << "mutex A is given back";
  *g_sound_initialised = 0;
  // With the initialised flag cleared the entry refuses the same arguments it accepted twice
  // above, so -1 here comes from the flag alone.
  EXPECT_EQ(Open(), -1);
}

// Levels are kept as signed fixed point with 16 fraction bits: 0.5 * 65536 = 0x8000 and -2 * 65536
// = -0x20000. A level of 1.0e6 would need about 6.6e10, which does not fit 32 bits, so it is held
// at the largest value instead of wrapping round.
TEST_F(SoundProcessTest, ObjectRampSetsTheLevelAtOnceAndSaturates) {
  struct Case {
    float level;
    int32_t want;
  };
  const Case cases[] = {{0.5f, 0x8000},
                        {-2.0f, -0x20000},
                        {1.0e6f, std::numeric_limits<int32_t>::max()},
                        {-1.0e6f, std::numeric_limits<int32_t>::min()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // The third argument is the ramp's length. At 0.0f there is nothing to ramp over, so the level
    // can be read back straight after the call without running a pass.
    bridge::GuestInvoke<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundObjectRamp), kOwner, c.level, 0.0f,
                                                         0u);
    EXPECT_EQ(Owner().level, c.want);
  }
}

TEST_F(SoundProcessTest, RampAtReadsTheHandleAndTakesTheCurveFromR6) {
  const uint32_t handle = orvix::console::GuestMalloc(4);
  At<be<int32_t>>(handle) = kOwner;
  // The places are handle address in r3, level in r4, length in r5 and curve in r6; the two floats
  // use up r4 and r5 although their values travel in float registers. A length of 0.5 is stored as
  // 0.5 * 65536 = 0x8000.
  bridge::GuestInvoke<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundObjectRampAt), handle, 1.0f, 0.5f, 3u);
  EXPECT_EQ(Owner().ramp_curve, 3) << "the curve arrives in r6";
  EXPECT_EQ(Owner().ramp_length, 0x8000);
  // The output thread takes the lock too: only this thread's hold can be asked about.
  EXPECT_FALSE(SoundLockAHeldHere()) << "the ramp lets its lock go";
  // A handle address of 0 has to be tolerated. No expectation follows: the check is that the call
  // returns.
  bridge::GuestInvoke<void, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(SoundObjectRampAt), 0u, 1.0f, 0.5f, 3u);
}

// The word becomes the output device's default level, but only once the manager has started.
TEST_F(SoundProcessTest, GlobalStateSetsTheDevicesDefaultLevelOnceTheManagerRuns) {
  // The fixture's running manager is taken down so that the started flag can be set by hand below.
  // The locks are then made anew and given back, B before A, before the device starts.
  running_.Stop();  // the device alone, the engine's locks again
  SoundLocksCreate();
  SoundUnlockB();
  SoundUnlockA();
  ASSERT_EQ(SoundOutputDeviceStartForTest(), 0);
  SoundEngineManager& manager = At<SoundEngineManager>(SoundEngineManagerRecordAddress());
  const float before = SoundOutputDefaultLevel();
  // The first call runs with the manager not started and must leave the level as it was. The same
  // word is sent again below, so the started flag is the one thing that differs between the two
  // calls.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundGlobalStateApply), 0x8000u);
  EXPECT_EQ(SoundOutputDefaultLevel(), before) << "not started";
  manager.started = 1;
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundGlobalStateApply), 0x8000u);
  // The word is read as fixed point: 0x8000 / 65536 = 0.5.
  EXPECT_EQ(SoundOutputDefaultLevel(), 0.5f);
  manager.started = 0;
  // The device is stopped with lock B held; the scope gives the lock back when the test body ends.
  const SoundLockBScope lock;
  SoundOutputDeviceStopForTest();
}

TEST_F(SoundProcessTest, OwnersAreAskedToContinueAndEndedInstancesAreFinished) {
  // The third word of an object's record is its continue callback. Owner() also adds the element,
  // so this owner is in the map before the first instance is opened.
  Owner().record[2] = TARN_GUEST_ADDRESS(SoundProcessTestContinue);
  const int32_t asked = Open();
  const int32_t keyless = Open(-1);
  const int32_t other = Open(kKey, kOwner + 1);  // no element yet: one is added, no callback
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesProcess));
  ASSERT_EQ(g_continue_owner.asked.size(), 1u);
  // The callback gets the instance's key and its event id, which is -1 for instances posted
  // through the channel open.
  EXPECT_EQ(g_continue_owner.asked[0], std::make_pair(kKey, -1));
  EXPECT_EQ(g_sound_instance_list->count, 3);
  EXPECT_EQ(I(Find(other)).continue_word, 1);

  // Changing the shared answer affects just the owner with the callback. Of three sounds one ends,
  // which leaves the two counted below: the one with key -1 and the one whose owner has no
  // callback.
  g_continue_owner.answer = 0;
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesProcess));
  EXPECT_EQ(Find(asked), 0u) << "an owner that lets it go ends it in the same pass";
  EXPECT_NE(Find(keyless), 0u) << "a key of -1 is never asked";
  EXPECT_NE(Find(other), 0u);
  EXPECT_EQ(Sounds(), 2u);
  EXPECT_EQ(*g_sound_processing, 0u);
  EXPECT_EQ(g_sound_lock_state->count_a, 0);
}

// A step that releases the instance listed after it (here the owner's continue callback) leaves
// the walk to go on from the first one not yet handled rather than from the freed record; a step
// that releases none goes straight on.
TEST_F(SoundProcessTest, AnInstanceReleasedByTheStepBeforeItIsNotWalkedAndThePassGoesOn) {
  Owner().record[2] = TARN_GUEST_ADDRESS(SoundProcessTestContinueReleasing);
  const int32_t asker = Open(kKey, kOwner);
  const int32_t victim = Open(kKey, kOwner + 1);  // no callback of its own
  const int32_t after = Open(kKey + 2, kOwner);
  // The case depends on the order asker, victim, after in the list. If the opens linked them
  // differently, the callback would release an instance the walk had already handled, and the rest
  // would prove nothing.
  ASSERT_EQ(I(Find(asker)).next, Find(victim));
  ASSERT_EQ(I(Find(victim)).next, Find(after));
  // Set after the opens, when the victim's address is known. The first question of the pass uses
  // it up.
  g_release_when_asked = Find(victim);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesProcess));
  EXPECT_EQ(Find(victim), 0u);
  EXPECT_NE(Find(asker), 0u);
  EXPECT_NE(Find(after), 0u);
  const std::vector<std::pair<int32_t, int32_t>> both{{kKey, -1}, {kKey + 2, -1}};
  EXPECT_EQ(g_continue_owner.asked, both) << "the instance after the freed one is still reached";
  EXPECT_EQ(g_sound_instance_list->count, 2);

  // The log is cleared so the second pass is judged by itself. The release word is already 0, so
  // the same callback now changes nothing in the list during the walk.
  g_continue_owner.asked.clear();
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesProcess));
  EXPECT_EQ(g_continue_owner.asked, both) << "a pass that frees nothing walks every instance";
  EXPECT_EQ(g_sound_lock_state->count_a, 0);
}

// A continue word that names no routine is not called: through the unresolved-call path its
// answer would be the key (0 here), which ends the instance.
TEST_F(SoundProcessTest, AContinueWordThatNamesNoRoutineIsNotCalledAndTheInstancePlaysOn) {
  for (const uint32_t word : {0xFFFFFFFFu, 0xFFFFFFFEu, 0x40000000u}) {  // the last: a heap address
    SCOPED_TRACE(word);
    Owner().record[2] = word;
    // The key is 0 on purpose: if the word were called after all, the answer would equal that key
    // and end the instance, so the lookup below would find nothing.
    const int32_t id = Open(0);
    ASSERT_NE(id, -1);
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesProcess));
    ASSERT_NE(Find(id), 0u);
    EXPECT_EQ(I(Find(id)).continue_word, 1);
    TearDownInstances();
  }
  EXPECT_TRUE(g_continue_owner.asked.empty());
}

// An object made without a motion table keeps the default object record, whatever the default
// parameter record holds: its instances are never asked and play on.
TEST_F(SoundProcessTest, AnObjectMadeWithoutAMotionTableHasNoContinueCallback) {
  // The default parameter record gets values that cannot be mistaken for the default object
  // record. If creation copied from the wrong one, record[2] would read -1 instead of 0.
  for (uint32_t i = 0; i < 4; ++i) g_sound_default_params->words[i] = i == 2 ? -1 : -2;
  const uint32_t description = orvix::console::GuestMalloc(4 * kSoundDescriptionWords);
  SoundMemFill(description, 0, 4 * kSoundDescriptionWords);
  // The first object made becomes the root, so a second one is made to get an ordinary owner.
  SoundObjectCreate(description, 0);  // the root object
  const int32_t owner = SoundObjectCreate(description, 0);
  ASSERT_NE(owner, kSoundNoObject);
  EXPECT_EQ(Owner(owner).record[2], 0u);
  const int32_t id = Open(0, owner);
  ASSERT_NE(id, -1);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesProcess));
  ASSERT_NE(Find(id), 0u);
  EXPECT_EQ(I(Find(id)).continue_word, 1);
}

TEST_F(SoundProcessTest, DefinitionsOfEveryKindStartThroughChannelOpenAndThePassEndsThem) {
  // Adds the owner's element now, so that its memory is part of the baseline. Added later by an
  // open, it would stay in the map and the final heap comparison would be off by one element.
  Owner();
  // The first pass makes what every pass keeps (its registries).
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesProcess));
  const uint32_t baseline = *g_sound_heap_bytes;
  // A type 12 definition starts a list of others: the list's address is at offset 8 and its length
  // at offset 12. Both entries name play_, so one group yields two leaves.
  const uint32_t group = Action(12), list = orvix::console::GuestMalloc(8);
  At<be<uint32_t>>(list) = play_;
  At<be<uint32_t>>(list + 4) = play_;
  At<be<uint32_t>>(group + 8) = list;
  At<be<uint32_t>>(group + 12) = 2;
  // A type 4 definition names the one to start at offset 12, with its fade in the word at offset
  // 8.
  const uint32_t holder = Action(4);
  At<be<uint32_t>>(holder + 8) = 0;
  At<be<uint32_t>>(holder + 12) = play_;  // started at once: its fade is 0
  const int32_t together = Open(kKey, kOwner, group);
  const int32_t then_play = Open(kKey, kOwner, holder);
  ASSERT_NE(together, -1);
  ASSERT_NE(then_play, -1);
  // Types 0 and 13 are refused with -1 and leave nothing in the list, which still holds two
  // instances below.
  EXPECT_EQ(Open(kKey, kOwner, Action(0)), -1);
  EXPECT_EQ(Open(kKey, kOwner, Action(13)), -1);
  EXPECT_EQ(g_sound_instance_list->count, 2);
  // Two leaves from the group and one from the holder make three sounds, though the list counts
  // just the two instances that were opened.
  EXPECT_EQ(Sounds(), 3u);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesProcess));
  EXPECT_EQ(g_sound_instance_list->count, 2) << "their leaves still play";
  // The leaves share play_ and the pass reads its word at offset 56 afresh, so this single write
  // ends all three leaves, and with them the group and the holder, in the next pass.
  At<be<uint32_t>>(play_ + 56) = 0;  // the leaves' definition no longer plays on
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesProcess));
  EXPECT_EQ(g_sound_instance_list->count, 0);
  EXPECT_EQ(Sounds(), 0u);
  EXPECT_EQ(*g_sound_heap_bytes, baseline) << "the engine heap is back where it started";
  EXPECT_EQ(g_sound_lock_state->count_a, 0);
}

TEST_F(SoundProcessTest, ADetachedDefinitionTakesItsInstancesAndItsEntriesReferences) {
  At<be<uint32_t>>(play_) = 0x77;  // the definition's id
  const uint32_t other = Action(1);
  At<be<uint32_t>>(other) = 0x78;
  // Both elements are added before the baseline is read; they stay in the map to the end and must
  // not show up as a difference.
  Owner(kOwner);
  Owner(kOwner + 1);
  const uint32_t baseline = *g_sound_heap_bytes;
  ASSERT_NE(Open(kKey, kOwner), -1);
  ASSERT_NE(Open(kKey + 1, kOwner), -1);
  const int32_t kept = Open(kKey, kOwner, other);
  ASSERT_NE(kept, -1);
  // Written after the opens so that the two references are known whatever the opens left there:
  // one to the definition that is detached and one to the other.
  Owner(kOwner).last_action = 0x77;
  Owner(kOwner + 1).last_action = 0x78;
  const uint32_t slot = orvix::console::GuestMalloc(4);
  At<be<uint32_t>>(slot) = play_;

  *g_sound_engine_started = 0;
  // With the started flag at 0 the detach must return before it touches the instances or the
  // references. The same slot is used again below with the flag at 1.
  SoundBankDetach(slot);
  EXPECT_EQ(g_sound_instance_list->count, 3) << "nothing during the shutdown";
  EXPECT_EQ(Owner(kOwner).last_action, 0x77);
  *g_sound_engine_started = 1;

  SoundBankDetach(slot);
  // Two of the three instances were opened on the definition with id 0x77, under different keys,
  // and both go. The one on 0x78 stays, so the match is on the definition and not on key or owner.
  EXPECT_EQ(g_sound_instance_list->count, 1);
  EXPECT_NE(Find(kept), 0u);
  EXPECT_EQ(Owner(kOwner).last_action, -1);
  EXPECT_EQ(Owner(kOwner + 1).last_action, 0x78) << "another definition's reference stays";
  TearDownInstances();
  EXPECT_EQ(*g_sound_heap_bytes, baseline);
}

// The pass compares an instance with the run just before it, not with earlier ones. Keys 1, 2, 1
// therefore cost three evaluations, although the first and the last are the same triple, while 1,
// ended, ended, 1 costs one: ended instances neither ask nor break the run.
TEST_F(SoundProcessTest, ARunOfOneEventKeyAndOwnerSharesOneEvaluation) {
  struct Case {
    const char* what;
    std::vector<int32_t> keys;  // in list order; 0 marks an ended instance of key 1
    size_t evaluations;
  };
  const Case cases[] = {
      {"one triple", {1, 1, 1}, 1},
      {"another triple in between", {1, 2, 1}, 3},
      {"ended instances in between", {1, 0, 0, 1}, 1},
      {"two runs", {1, 1, 2, 2}, 2},
  };
  // An evaluation asks for the object's position once, so counting the calls of this provider
  // counts the evaluations.
  Owner().callbacks[0] = TARN_GUEST_ADDRESS(SoundProcessTestPosition);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int32_t key : c.keys) {
      // Each open links behind its key's first instance; the list is rebuilt in order below.
      const uint32_t leaf = Find(Open(key == 0 ? 1 : key, kOwner));
      ASSERT_NE(leaf, 0u);
      // Clearing the word before the pass makes the instance an ended one. It keeps key 1, which
      // is why the matching below looks at the word and not at the key.
      if (key == 0) I(leaf).continue_word = 0;
    }
    // Reorder the list as the case reads.
    std::vector<uint32_t> order;
    std::vector<uint32_t> pool;
    for (uint32_t i = g_sound_instance_list->first; i != 0; i = I(i).next) pool.push_back(i);
    // Builds the wanted order by taking, for each entry of the case, the first instance in the
    // pool that fits: an ended one for 0, otherwise a live one with that key. Each is taken once,
    // so for 1, 0, 0, 1 the two live instances end up first and last.
    for (const int32_t key : c.keys) {
      for (auto it = pool.begin(); it != pool.end(); ++it) {
        const bool ended = I(*it).continue_word == 0;
        if ((key == 0) == ended && (key == 0 || I(*it).key == key)) {
          order.push_back(*it);
          // The erase invalidates the iterator, so the loop has to be left at once.
          pool.erase(it);
          break;
        }
      }
    }
    ASSERT_EQ(order.size(), c.keys.size());
    // Rewrites both directions of the links, with 0 before the first and after the last. The
    // list's first and last are set afterwards to match, or the pass and the release would walk
    // the old order.
    for (size_t n = 0; n < order.size(); ++n) {
      I(order[n]).previous = n == 0 ? 0 : order[n - 1];
      I(order[n]).next = n + 1 == order.size() ? 0 : order[n + 1];
      // One event id for all of them leaves the key as the one part of the triple that differs.
      I(order[n]).event_id = 3;
    }
    g_sound_instance_list->first = order.front();
    g_sound_instance_list->last = order.back();
    g_position_asked = 0;
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesProcess));
    EXPECT_EQ(g_position_asked, c.evaluations);
    TearDownInstances();
  }
}

TEST_F(SoundProcessTest, AnEmptyPassStillRefreshesTheListeners) {
  // The manager's listeners, silent until a pass hands them a state.
  const uint32_t first = SoundManagerListenerCreate(0), second = SoundManagerListenerCreate(0);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  for (uint32_t payload : {first, second}) {
    const uint32_t node = SoundHeapAlloc(sizeof(SoundCoreListNode));
    SoundCoreListNode& n = At<SoundCoreListNode>(node);
    // The node goes in at the tail: no next, the old tail as previous, and the list's own address
    // as its owner. An empty list also needs its first set, which the branch below handles.
    n = SoundCoreListNode{payload, 0, g_sound_core_listener_list->last, g_sound_core_listener_list.address()};
    if (g_sound_core_listener_list->last != 0)
      At<SoundCoreListNode>(g_sound_core_listener_list->last).next = node;
    else
      g_sound_core_listener_list->first = node;
    g_sound_core_listener_list->last = node;
  }
  // No instance has been opened, so whatever reaches the listeners comes from the part of the pass
  // that does not depend on the instance list.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesProcess));
  EXPECT_EQ(At<SoundManagerListener>(first).disabled, 0u) << "each listener took its state";
  EXPECT_EQ(At<SoundManagerListener>(second).disabled, 0u);
  EXPECT_EQ(*g_sound_processing, 0u);
  SoundManagerListenerDestroy(first);
  SoundManagerListenerDestroy(second);
}

TEST_F(SoundProcessTest, ObjectEntriesFillTheElement) {
  const uint32_t source = orvix::console::GuestMalloc(16);
  for (uint32_t i = 0; i < 4; ++i) At<be<uint32_t>>(source + 4 * i) = 0xC0 + i;
  // Read before the first call, because Owner() would add the element itself and hide whether the
  // entry had done so.
  const uint32_t map_count = At<SoundTreeHeader>(SoundHandleMapHeader()).count;
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundObjectSetCallbacks), kOwner + 5, source);
  EXPECT_EQ(At<SoundTreeHeader>(SoundHandleMapHeader()).count, map_count) << "no element is added for callbacks";
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundObjectSetParamRecord), kOwner + 5, source);
  // Owner() would find or add the element either way; the word 0xC3 in it is what shows that the
  // entry had already made and filled it.
  EXPECT_EQ(Owner(kOwner + 5).record[3], 0xC3u) << "the record's handle got an element";
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundObjectSetCallbacks), kOwner + 5, source);
  // Three words are copied, 0xC0 to 0xC2. The source holds a fourth, and last_action staying at -1
  // shows that it was not carried over.
  EXPECT_EQ(Owner(kOwner + 5).voice_callbacks[2], 0xC2u);
  EXPECT_EQ(Owner(kOwner + 5).last_action, -1) << "the callback record ends before the next word";
  // A client record's vector reaches its object's callback record through its handle.
  const uint32_t client = orvix::console::GuestMalloc(sizeof(SoundProcClient));
  At<SoundProcClient>(client) = SoundProcClient{};
  At<SoundProcClient>(client).handle = int32_t(kOwner + 5);
  // The vector starts one word into the source, so the object's three callbacks become 0xC1, 0xC2
  // and 0xC3 and can be told from the copy made above.
  SoundClientVectorSet(client, source + 4);
  EXPECT_EQ(Owner(kOwner + 5).voice_callbacks[0], 0xC1u);
  EXPECT_EQ(Owner(kOwner + 5).voice_callbacks[2], 0xC3u);
  // A client address of 0 must be accepted without effect; returning is the check.
  SoundClientVectorSet(0, source);
  orvix::console::GuestFree(client);

  // Items: an item table of two items.
  SoundObjectEntry& e = Owner(kOwner + 5);
  const uint32_t storage = SoundArrayAlloc32(2);
  ASSERT_NE(storage, 0u);
  for (uint32_t i = 0; i < 2; ++i) {
    SoundMemFill(storage + 32 * i, 0, 32);
    // The byte map in an item needs its header set up as an empty tree. Zeroed memory alone would
    // not do for the insertions that follow.
    SoundTreeHeaderInit(storage + 32 * i + uint32_t(offsetof(SoundItem, map)));
  }
  e.items.table.capacity = 2;
  e.items.table.count = 2;
  e.items.table.data = storage;
  auto set = [&](uint32_t index, uint32_t key, uint32_t flag) {
    return bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundObjItemSetParams), kOwner + 5, index, key, flag,
                                         source);
  };
  EXPECT_EQ(set(2, 1, 1), kSoundFail) << "an index equal to the count";
  EXPECT_EQ(set(0, 1, 1), 0u);
  EXPECT_EQ(Owner(kOwner + 5).items.parameters_changed, 1u);
  // The source's first word changes between two calls with the same index and key, so finding 0xD0
  // later proves that the second call replaced the stored value.
  At<be<uint32_t>>(source) = 0xD0;
  EXPECT_EQ(set(0, 1, 0x7F), 0u);
  EXPECT_EQ(set(0, 2, 0x01), 0u);
  const SoundTreeHeader& map = At<SoundTreeHeader>(storage + uint32_t(offsetof(SoundItem, map)));
  EXPECT_EQ(map.count, 2u) << "the same key replaces, a new key adds";
  const SoundByteMapNode& first = At<SoundByteMapNode>(map.leftmost);
  EXPECT_EQ(first.key, 1);
  // The flag is stored in the top byte of the first word, 0x7F << 24 = 0x7F000000, and the
  // source's words follow it. The leftmost node is the smallest key, here 1.
  EXPECT_EQ(first.value[0], 0x7F000000u);
  EXPECT_EQ(first.value[1], 0xD0u);
  EXPECT_EQ(first.value[2], 0xC1u);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundObjItemSetParams), kOwner + 9, 0u, 1u, 1u, source),
            kSoundFail);

  // The flag byte: the index word's low byte names the item.
  e.items.flag_changed = 0;
  // Both arguments are cut to their low byte: 256 & 0xFF = 0 picks the first item, and 0x101 &
  // 0xFF = 1 is the flag stored.
  EXPECT_EQ(SoundObjItemSetFlag(kOwner + 5, 256, 0x101), 0u) << "index 256 is item 0";
  EXPECT_EQ(At<SoundItem>(storage).flag, 1u);
  EXPECT_EQ(Owner(kOwner + 5).items.flag_changed, 1u);
  // The change mark is cleared by hand so that it shows whether the next call sets it again.
  // Storing the byte that is already there must leave it at 0.
  Owner(kOwner + 5).items.flag_changed = 0;
  EXPECT_EQ(SoundObjItemSetFlag(kOwner + 5, 0, 1), 0u);
  EXPECT_EQ(Owner(kOwner + 5).items.flag_changed, 0u) << "the same byte changes nothing";
  EXPECT_EQ(SoundObjItemSetFlag(kOwner + 5, 2, 1), kSoundFail);
  EXPECT_EQ(SoundObjItemSetFlag(kOwner + 9, 0, 1), kSoundFail) << "a handle the map lacks";
}

TEST_F(SoundProcessTest, ShutdownReleasesEverythingOnceAndLeavesTheEntriesIdle) {
  // Taken with the manager's output already started, so it includes the output's own blocks. The
  // shutdown frees those too, hence the expected value of the baseline less OutputHeap().
  const uint32_t baseline = *g_sound_heap_bytes;
  Open();
  Open(kKey + 1, kOwner + 1);
  // Asking for the registries creates them, so the shutdown has both to free and the zeros checked
  // afterwards mean something.
  ASSERT_NE(SoundRegistryGetA(), 0u);
  ASSERT_NE(SoundRegistryGetB(), 0u);
  *g_sound_event_bypass = 1;
  g_sound_settings->start_status = kSoundManagerStarted;  // as the engine's start records it
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundEngineShutdown));
  EXPECT_EQ(running_.Manager().started, 0u) << "the shutdown stops the manager's output";
  EXPECT_EQ(g_sound_instance_list->count, 0);
  EXPECT_EQ(g_sound_instance_list->first, 0u);
  EXPECT_EQ(Sounds(), 0u);
  EXPECT_EQ(At<SoundTreeHeader>(SoundHandleMapHeader()).count, 0u);
  EXPECT_EQ(*g_sound_registry_a, 0u);
  EXPECT_EQ(*g_sound_registry_b, 0u);
  EXPECT_EQ(*g_sound_event_bypass, 0u);
  EXPECT_EQ(*g_sound_engine_started, 0u);
  EXPECT_EQ(g_sound_lock_state->mutex_a, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, baseline - running_.OutputHeap())
      << "every engine block is back, the output's too; the empty language holds no text";
  // Afterwards the entries find no engine: nothing runs, nothing is touched.
  EXPECT_EQ(Open(), -1);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesProcess));
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundEngineShutdown));
  EXPECT_EQ(*g_sound_engine_started, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, baseline - running_.OutputHeap()) << "a second shutdown does nothing";
}

}  // namespace
}  // namespace tarn::sound

namespace tarn::sound {
namespace {

// A second guest thread posts events through the channel open while this one runs the pass: the
// instance limit holds throughout, every wait is bounded, and all of it is released at the end.
TEST_F(SoundProcessTest, EventsPostedFromAnotherThreadArePlayedAndEndedByThePass) {
  Owner().record[2] = TARN_GUEST_ADDRESS(SoundProcessTestContinue);
  g_continue_owner.answer = 0;  // every instance ends on the pass after its post
  // The pass's event registries live until the shutdown: made before the count is taken.
  ASSERT_NE(SoundRegistryGetA(), 0u);
  ASSERT_NE(SoundRegistryGetB(), 0u);
  const uint32_t baseline = *g_sound_heap_bytes;
  // The posting thread gets a slot of its own. The fixture's slot_ belongs to this thread, and
  // sharing it would let one side overwrite the definition's address under the other.
  const uint32_t slot = orvix::console::GuestMalloc(4);
  std::atomic<int> posted{0}, refused{0};
  std::atomic<bool> done{false};
  // Captures this function's locals by reference, so the thread must have ended before they go out
  // of scope; the wait below sees to that.
  g_sound_process_test_body = [&] {
    for (int i = 0; i < 300; ++i) {
      At<be<uint32_t>>(slot) = play_;
      const int32_t id = bridge::GuestInvoke<int32_t, ArgumentForm::kPositional>(
          TARN_GUEST_ADDRESS(SoundEngineChannelOpen), kKey + i % 3, kOwner, slot, 0u, 0.0f, 0u, 0u);
      (id == -1 ? refused : posted)++;
    }
    done = true;
  };
  const uint32_t thread = orvix::console::GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(SoundProcessTestThread), 0, 0, 0);
  ASSERT_NE(thread, 0u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int32_t most = 0;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesProcess));
    // Lock A is taken after the pass and held just long enough to read the count. It is released
    // at the end of each round, which lets the posting thread get in between passes.
    SoundLockAScope lock;
    most = std::max(most, int32_t(g_sound_instance_list->count));
  }
  EXPECT_EQ(orvix::console::GuestWaitForSingleObject(thread, 10000), orvix::console::kWaitObject0);
  ASSERT_TRUE(done.load());
  g_continue_owner.answer = 0;
  // Posts made after the last pass of the loop are still listed when the thread ends. With no new
  // ones arriving and an answer of 0, a few more passes empty the list; the bound keeps a failure
  // from hanging.
  for (int i = 0; i < 4 && g_sound_instance_list->count != 0; ++i) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstancesProcess));
  }
  EXPECT_EQ(posted + refused, 300);
  EXPECT_GT(posted.load(), 0);
  EXPECT_LE(most, int32_t(kSoundInstanceLimit));
  EXPECT_EQ(g_sound_instance_list->count, 0) << "every posted instance was ended by a pass";
  EXPECT_EQ(Sounds(), 0u);
  EXPECT_EQ(*g_sound_heap_bytes, baseline);
  EXPECT_EQ(g_sound_lock_state->count_a, 0);
  // Drops the lambda while the locals it refers to are still alive. This is done after the wait,
  // since the thread runs through this very object.
  g_sound_process_test_body = nullptr;
}

}  // namespace
}  // namespace tarn::sound
