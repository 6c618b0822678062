// Sound objects by handle: the numbering of SoundObjectCreate (root 0, then 2, 3, ...) also when
// element access has added entries for handles never issued, the entry filled from the creator's
// description and the defaults, the aux setters' refusals, and creation refused without mutex A or
// without room.
#include "game/sound/core/sound_objects.h"

#include <gtest/gtest.h>

#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_manager_services.h"
#include "tests/game/sound/sound_container_fixture.h"

namespace tarn::sound {
namespace {

// Starts each test with an empty handle map and with defaults whose values show where an entry's
// word came from. The locks are not created here, so that a test can also try the calls before the
// engine runs.
class SoundObjectsTest : public test::SoundContainerTest {
 protected:
  void SetUp() override {
    SoundContainerTest::SetUp();
    SoundTreeHeaderInit(SoundHandleMapHeader());
    handle_ = Scratch(4);
    description_ = Scratch(4 * kSoundDescriptionWords);
    // Each default word is distinct: 0xD0 + i for the description and 0xA0 + i for the object
    // record, so a word copied to the wrong place is noticed.
    for (uint32_t i = 0; i < kSoundDescriptionWords; ++i) g_sound_default_description->callbacks[i] = 0xD0 + i;
    for (uint32_t i = 0; i < 4; ++i) (*g_sound_default_object_record)[i] = 0xA0 + i;
    // The default parameter record's unset marks are levels, not callbacks: never copied.
    for (uint32_t i = 0; i < 4; ++i) g_sound_default_params->words[i] = i % 2 == 0 ? -1 : -2;
  }
  void TearDown() override {
    SoundHandleMapDelete(SoundHandleMapHeader() - uint32_t(offsetof(SoundMapObject, header)), 0);
    // Some tests never create the locks and one destroys them itself, so they are destroyed here
    // only while still initialised.
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    SoundContainerTest::TearDown();
  }
  // Unlocks B and then A after creating the locks, so that the fixture holds neither mutex when
  // the calls under test want them.
  void Started() {
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
  }
  uint32_t Count() { return At<SoundTreeHeader>(SoundHandleMapHeader()).count; }
  // The API's element access: the entry of h, added with the defaults when absent.
  SoundObjectEntry& Access(int32_t h) {
    // Reading through this adds a missing entry and raises the count, which changes the next
    // handle issued. Use Present() to ask whether an entry exists.
    At<be<int32_t>>(handle_) = h;
    return At<SoundObjectEntry>(SoundHandleMapFindOrAdd(SoundHandleMapHeader(), handle_));
  }
  // A failed find returns the header's own address, which serves as the end mark.
  bool Present(int32_t h) { return SoundTreeFindInt(SoundHandleMapHeader(), h) != SoundHandleMapHeader(); }

  uint32_t handle_ = 0, description_ = 0;
};

TEST_F(SoundObjectsTest, HandlesRunZeroTwoThreeAndStepPastEntriesThatElementAccessAdded) {
  Started();
  EXPECT_EQ(SoundObjectCreate(description_, 0), 0) << "the root object";
  EXPECT_EQ(SoundObjectCreate(description_, 0), 2);
  EXPECT_EQ(SoundObjectCreate(description_, 0), 3);
  // The first candidate is count + 1. This entry makes the count 4, so the candidate 5 is taken
  // and 6 is issued; then the count is 5, the candidate 6 is taken, and 7 follows.
  Access(5).level_word = 0x5555;  // an entry for a handle that was never issued
  EXPECT_EQ(Count(), 4u);
  At<be<uint32_t>>(description_) = 0x1234;
  EXPECT_EQ(SoundObjectCreate(description_, 0x66), 6) << "count + 1 is taken";
  EXPECT_EQ(Access(5).level_word, 0x5555u) << "the accessed entry is not overwritten";
  EXPECT_EQ(SoundObjectCreate(description_, 0x77), 7);
  EXPECT_EQ(Access(6).level_word, 0x66u) << "nor is the object just made";
  EXPECT_EQ(Access(6).callbacks[0], 0x1234u);
  EXPECT_EQ(Count(), 6u);
  // This brings the count to 7, so the next candidate is 8, which is free.
  Access(-1);
  EXPECT_EQ(SoundObjectCreate(description_, 0), 8) << "-1 counts as an entry, not as a handle to issue";
}

TEST_F(SoundObjectsTest, AnEntryTakesTheOwnerTheDescriptionWithDefaultsAndTheDefaultObjectRecord) {
  Started();
  for (uint32_t i = 0; i < kSoundDescriptionWords; ++i) At<be<uint32_t>>(description_ + 4 * i) = 0;
  At<be<uint32_t>>(description_ + 4 * 3) = 0x333;
  const int32_t h = SoundObjectCreate(description_, 0);
  const SoundObjectEntry& e = Access(h);
  EXPECT_EQ(e.level_word, 0u) << "owner word 0 is stored as 0";
  for (uint32_t i = 0; i < kSoundDescriptionWords; ++i) {
    // A zero description word takes its default, so word 0 becomes 0xD0, while word 3 keeps its
    // own 0x333. Words 1 and 7 have no default filled in and stay 0.
    const uint32_t expected = i == 3 ? 0x333u : (i == 1 || i == 7) ? 0u : 0xD0 + i;
    EXPECT_EQ(e.callbacks[i], expected) << "word " << i;
  }
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(e.record[i], 0xA0 + i);
  EXPECT_EQ(e.last_action, -1) << "the bank reference starts at none";
  EXPECT_EQ(SoundObjectCreate(0, 9), kSoundNoObject) << "no description";
  EXPECT_EQ(Count(), 1u);
}

TEST_F(SoundObjectsTest, AuxWordsAreRefusedForTheRootAndForAbsentHandles) {
  Started();
  SoundObjectCreate(description_, 0);
  SoundObjectCreate(description_, 0);
  struct Case {
    int32_t handle;
    bool stored;
  };
  for (const Case c : {Case{0, false}, Case{2, true}, Case{3, false}, Case{-1, false}}) {
    // Must be read before the setters run, and absent handles skip the Access calls below, because
    // Access would itself add the entry.
    const bool was_present = Present(c.handle);
    SoundObjectSetAux(c.handle, 0xAA);
    SoundObjectSetAuxB(c.handle, 0xBB);
    EXPECT_EQ(Present(c.handle), was_present) << "no entry is added for " << c.handle;
    if (!was_present) continue;
    EXPECT_EQ(Access(c.handle).current_parameter_callback, c.stored ? 0xAAu : 0u) << c.handle;
    EXPECT_EQ(Access(c.handle).parameter_table_callback, c.stored ? 0xBBu : 0u) << c.handle;
  }
  // Once present, -1 is accepted, so the earlier refusal came from its absence and not from its
  // sign.
  Access(-1);
  SoundObjectSetAux(-1, 0xCC);
  EXPECT_EQ(Access(-1).current_parameter_callback, 0xCCu) << "a present handle other than 0 takes it";
}

// Unlike the aux words, the hook is taken by the first object (handle 0) too; an absent handle
// gets no entry, and nothing is stored without mutex A.
TEST_F(SoundObjectsTest, TheDefaultHookIsStoredForEveryPresentHandleUnderMutexA) {
  Started();
  SoundObjectCreate(description_, 0);
  SoundObjectCreate(description_, 0);
  struct Case {
    int32_t handle;
    bool present;
  };
  for (const Case c : {Case{0, true}, Case{2, true}, Case{3, false}, Case{-1, false}}) {
    SCOPED_TRACE(c.handle);
    // The mask keeps the value small for -1, giving 0xEF; handles 0 and 2 give 0xE0 and 0xE2, the
    // values compared below.
    SoundObjectSetDefaultHook(c.handle, 0xE0 + uint32_t(c.handle & 0xF));
    ASSERT_EQ(Present(c.handle), c.present) << "no entry is added";
    if (c.present) { EXPECT_EQ(Access(c.handle).default_hook, 0xE0 + uint32_t(c.handle)); }
  }
  SoundObjectSetDefaultHook(2, 0);
  EXPECT_EQ(Access(2).default_hook, 0u) << "0 clears it";
  SoundLocksDestroy();
  SoundObjectSetDefaultHook(0, 0xF1);
  // 0xE0 is what the loop stored for handle 0, so the call after the locks were destroyed changed
  // nothing.
  EXPECT_EQ(Access(0).default_hook, 0xE0u) << "the engine is stopped: nothing stored";
}

TEST_F(SoundObjectsTest, CreationIsRefusedWithoutMutexAOrWithoutRoom) {
  EXPECT_EQ(SoundObjectCreate(description_, 0), kSoundNoObject) << "the locks are not created";
  EXPECT_EQ(Count(), 0u);
  Started();
  EXPECT_EQ(SoundObjectCreate(description_, 0), 0);
  // Between Exhaust and Release the entry cannot be allocated. The failed call leaves the count at
  // 1, so it uses up no number and the next object still gets 2.
  Exhaust();
  EXPECT_EQ(SoundObjectCreate(description_, 0), kSoundNoObject);
  Release();
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(SoundObjectCreate(description_, 0), 2);
}

}  // namespace
}  // namespace tarn::sound
