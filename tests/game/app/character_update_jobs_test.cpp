// The animation jobs on a created world: AnimationTick lists the due characters of list 6 in array
// order (update clock, parity throttle, every-step bit, eligibility, the 336-entry list, the
// playback side's refusal), and AnimationTickB and AnimationTickC split the list into its halves.
#include <gtest/gtest.h>

#include <vector>

#include "game/app/engine_frame_jobs.h"
#include "game/app/frame_job_functions.h"
#include "game/app/frame_job_hooks.h"
#include "game/app/world.h"
#include "game/app/world_controller.h"
#include "game/app/world_create.h"
#include "game/app/world_lists.h"
#include "game/characters/anim_events.h"
#include "game/characters/character_anim_update.h"
#include "game/characters/character_side_record.h"
#include "game/characters/engine_setup.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/anim_record_ops.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "game/render/render_object.h"
#include "tests/game/app/engine_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::app {
namespace {

using characters::AnimRecord;
using characters::CharacterSideRecord;

constexpr uint8_t kEveryStep = 0x20;   // listed every step, the clock untouched
constexpr uint8_t kListed = 0x10;      // listed without the playback side, the clock runs
constexpr uint8_t kAnimated = characters::kCharacterAnimated;

class CharacterUpdateJobsTest : public test::EngineTest {
 protected:
  // PlaybackManagerStartup has to come before the assertion on the side record, which the list and
  // both halves live in. The world is then created and made current before a test adds characters
  // to it.
  void SetUp() override {
    EngineTest::SetUp();
    g_frame_job_hooks = FrameJobHooks{};
    *kWorldController = Zeroed(sizeof(WorldController));
    characters::PlaybackManagerStartup();
    ASSERT_NE(*characters::g_character_side_record, 0u);
    world_ = WorldCreate(1);
    ASSERT_NE(world_, 0u);
    *kCurrentWorld = world_;
    Clock().time_scale = 1.0f;
    *characters::g_frame_parity = {0, 0};
  }
  // The playback side is shut down while the engine memory still exists; EngineTest::TearDown
  // comes last.
  void TearDown() override {
    characters::PlaybackManagerShutdown();
    *kWorldController = 0;
    EngineTest::TearDown();
  }

  // An active character with an unbound animation record, entered into the world's lists.
  uint32_t Character(uint8_t state_flags, uint32_t type = 0) {
    const uint32_t object = objects::AllocObjectRecord();
    EXPECT_NE(object, 0u);
    objects::GameObject& o = At<objects::GameObject>(object);
    o.count = 1;
    o.type = objects::ObjectTypeBits::kAnimation | type;
    o.flags8 = characters::kObjectActive;
    o.anim = characters::AnimRecordCreate();
    Anim(object).state_flags = state_flags;
    // The render object starts zeroed, so its size measure and visible mark are 0 until a test
    // sets them.
    if ((type & objects::ObjectTypeBits::kRenderObject) != 0) {
      o.render = core::NewLockedZeroed(sizeof(render::RenderObject));
    }
    // The object enters the lists last, once its type, flags and records are filled in.
    WorldAddObjectToLists(world_, object);
    return object;
  }
  AnimRecord& Anim(uint32_t object) { return At<AnimRecord>(At<objects::GameObject>(object).anim); }
  CharacterSideRecord& Side() { return At<CharacterSideRecord>(*characters::g_character_side_record); }
  // Returns a copy, cut to update_count, so stale entries past the count are not compared.
  std::vector<uint32_t> Listed() {
    const CharacterSideRecord& r = Side();
    return std::vector<uint32_t>(r.update_list, r.update_list + r.update_count);
  }
  characters::CharacterPassHalf& Half(uint32_t h) { return Side().halves[h]; }

  uint32_t world_ = 0;
};

// The old counts of 9 and 4 must go even though no character is there to be updated. The frame
// counter starts at 255 so that one step also shows its wrap to 0.
TEST_F(CharacterUpdateJobsTest, AnEmptyWorldListsNoneButClearsTheSharedEventsAndAdvancesTheFrame) {
  const uint32_t shared = Zeroed(sizeof(characters::EventList));
  At<characters::EventList>(shared).count = 9;
  *characters::g_shared_event_list = shared;
  Side().update_count = 4;
  Side().frame_counter = 255;
  AnimationTick(0);
  EXPECT_EQ(Side().update_count, 0);
  EXPECT_EQ(Side().frame_counter, 0);
  EXPECT_EQ(At<characters::EventList>(shared).count, 0);
  *characters::g_shared_event_list = 0;
}

// With period and rate at 1, steps of 0.4 take the clock to 0.4, then 0.8, then 1.2, which wraps
// to 0.2 and makes the character due. The remainder is kept rather than reset to 0, so later
// updates stay in phase.
TEST_F(CharacterUpdateJobsTest, TheUpdateClockWrapsOnTheThirdStepOfPointFour) {
  const uint32_t c = Character(kListed | kAnimated);
  Anim(c).update_period = 1.0f;
  Anim(c).update_rate = 1.0f;
  // Values other than the reset ones, so that the resets on the undue steps can be seen.
  Anim(c).orientation_head = 3;
  Anim(c).root_velocity = {1.0f, 2.0f, 3.0f};
  const struct {
    float clock;
    bool listed;
  } steps[] = {{0.4f, false}, {0.8f, false}, {0.2f, true}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.clock);
    // Called directly rather than through AnimationTick, so that the test chooses the step length.
    characters::CharacterAnimUpdate(world_, 0.4f);
    EXPECT_FLOAT_EQ(Anim(c).update_clock, s.clock);
    EXPECT_EQ(Listed(), s.listed ? std::vector<uint32_t>{c} : std::vector<uint32_t>{});
    EXPECT_EQ((Anim(c).skeleton_flags & characters::kCharacterPaletteBuilt) != 0, s.listed);
    // A step without an update drops the pending orientation request and resets the root velocity,
    // so neither is left over from an earlier update.
    if (!s.listed) {
      EXPECT_EQ(Anim(c).orientation_head, characters::kNoOrientationRequest);
      EXPECT_EQ(float(Anim(c).root_velocity.y), characters::kCharacterResetComponent);
    }
  }
}

// The orientation request starts at 7 and tells two kinds of skipping apart. Inactive and
// skeleton-suspended characters keep it, while held, animation-suspended and undrawn ones get
// 0xFFFF. A refusal by the playback side keeps the 7 but clears the animated bit.
TEST_F(CharacterUpdateJobsTest, EachCharacterIsListedOrPassedOverByItsFlags) {
  struct Case {
    const char* name;
    uint8_t state_flags;
    // The defaults describe an eligible character, so each case names just the fields that differ.
    uint8_t object_flags = characters::kObjectActive;
    uint8_t skeleton_flags = 0;
    uint16_t object_state = 0;
    uint8_t behaviour = objects::kFreshDetailByte;
    bool listed;
    bool animated_after;
    uint16_t orientation_after;
  };
  const Case cases[] = {
      {.name = "every step", .state_flags = kEveryStep | kAnimated, .listed = true, .animated_after = true,
       .orientation_after = 7},
      {.name = "inactive", .state_flags = kEveryStep | kAnimated, .object_flags = 0, .listed = false,
       .animated_after = true, .orientation_after = 7},
      {.name = "skeleton suspended", .state_flags = kEveryStep | kAnimated, .skeleton_flags = 0x08, .listed = false,
       .animated_after = true, .orientation_after = 7},
      {.name = "held", .state_flags = kEveryStep | kAnimated | characters::kCharacterHeld, .listed = false,
       .animated_after = true, .orientation_after = 0xFFFF},
      {.name = "animation suspended", .state_flags = kEveryStep | kAnimated,
       .object_state = characters::kStateAnimationSuspended, .listed = false, .animated_after = true,
       .orientation_after = 0xFFFF},
      {.name = "only while drawn, not drawn", .state_flags = kEveryStep | kAnimated,
       .behaviour = characters::kBehaviourOnlyWhileDrawn, .listed = false, .animated_after = true,
       .orientation_after = 0xFFFF},
      {.name = "only while drawn, exempt", .state_flags = kEveryStep | kAnimated,
       .object_state = characters::kStateExemptFromDrawTest,
       .behaviour = characters::kBehaviourOnlyWhileDrawn | characters::kBehaviourIgnoresHold, .listed = true,
       .animated_after = true, .orientation_after = 7},
      // Due by its clock, refused by the playback side (no bank): not listed, no longer animated.
      {.name = "refused by the playback side", .state_flags = kAnimated, .listed = false, .animated_after = false,
       .orientation_after = 7},
  };
  std::vector<uint32_t> objects;
  // All the characters share one world and one tick, so the test also checks that a skipped
  // character does not disturb those after it.
  for (const Case& k : cases) {
    const uint32_t c = Character(k.state_flags);
    objects::GameObject& o = At<objects::GameObject>(c);
    o.flags8 = k.object_flags;
    o.state = k.object_state;
    o.byte9 = k.behaviour;
    Anim(c).skeleton_flags = k.skeleton_flags;
    Anim(c).orientation_head = 7;
    // A clock of 0.5 gives the last check a value that any advance or wrap would change.
    Anim(c).update_clock = 0.5f;
    Anim(c).update_period = 1.0e-6f;  // due by its clock at any step
    Anim(c).update_rate = 1.0e6f;
    objects.push_back(c);
  }
  AnimationTick(0);
  std::vector<uint32_t> expected;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Expected entries are gathered in creation order, so the comparison covers the order of the
    // list as well as its contents.
    if (cases[i].listed) expected.push_back(objects[i]);
    EXPECT_EQ((Anim(objects[i]).state_flags & kAnimated) != 0, cases[i].animated_after);
    EXPECT_EQ(Anim(objects[i]).orientation_head, cases[i].orientation_after);
  }
  EXPECT_EQ(Listed(), expected);
  EXPECT_EQ(Anim(objects[0]).update_clock, 0.5f) << "the every-step bit leaves the clock alone";
}

TEST_F(CharacterUpdateJobsTest, TheWorldHoldStopsOnlyCharactersThatDoNotIgnoreIt) {
  // A fresh character already ignores the hold through its initial byte9; clearing that byte on
  // the second one is what makes it obey.
  const uint32_t ignores = Character(kEveryStep);
  const uint32_t obeys = Character(kEveryStep);
  At<objects::GameObject>(obeys).byte9 = 0;
  At<WorldRecord>(world_).step_hold = 1;
  AnimationTick(0);
  EXPECT_EQ(Listed(), std::vector<uint32_t>{ignores});
  At<WorldRecord>(world_).step_hold = 0;
}

// A throttled character is due when its serial and the frame parity are both even or both odd:
// serial 4 on parities 0 and 2, serial 7 on 1 and 3. Throttling applies below the size threshold.
TEST_F(CharacterUpdateJobsTest, ThrottledCharactersUpdateOnTheFramesOfTheirParity) {
  const uint32_t throttled = objects::ObjectTypeBits::kRenderObject;
  // Clocks that never wrap: only the parity makes them due.
  const uint32_t even = Character(kListed, throttled);
  const uint32_t odd = Character(kListed, throttled);
  const uint32_t near = Character(kListed, throttled);
  At<objects::GameObject>(even).serial = 4;
  At<objects::GameObject>(odd).serial = 7;
  // A measure of 10 equals the threshold, so this character is not throttled. Parity never makes
  // it due, and as its clock does not wrap it stays off the list on all four frames.
  At<render::RenderObject>(At<objects::GameObject>(near).render).size_measure = 10;
  characters::g_frame_parity->throttle_threshold = 10;
  for (const uint8_t parity : {0, 1, 2, 3}) {
    SCOPED_TRACE(int(parity));
    // Set by hand before each tick, so the result does not depend on what a tick does to the
    // parity.
    characters::g_frame_parity->parity = parity;
    AnimationTick(0);
    EXPECT_EQ(Listed(), std::vector<uint32_t>{parity % 2 == 0 ? even : odd});
  }
  // A drawn-only throttled character counts as drawn above draw level 225.
  At<objects::GameObject>(even).byte9 = characters::kBehaviourOnlyWhileDrawn | characters::kBehaviourIgnoresHold;
  At<objects::GameObject>(even).flags8 = characters::kObjectActive | characters::kObjectDrawn;
  // Parity 0 is the even character's turn, which leaves the draw level as the one thing that
  // decides. At 0xE1 (225) it is not listed even with the drawn flag set; at 0xE2 (226) it is.
  characters::g_frame_parity->parity = 0;
  for (const uint8_t level : {uint8_t(0xE1), uint8_t(0xE2)}) {
    At<render::RenderObject>(At<objects::GameObject>(even).render).visible_mark = level;
    AnimationTick(0);
    EXPECT_EQ(Listed().size(), level > 0xE1 ? 1u : 0u) << int(level);
  }
}

// The list stops at its capacity and the last 64 characters are left out, rather than replacing
// earlier entries. Being left out is not a refusal, so their animated bit stays set.
TEST_F(CharacterUpdateJobsTest, FourHundredDueCharactersListTheFirst336) {
  std::vector<uint32_t> all;
  for (int i = 0; i < 400; ++i) all.push_back(Character(kEveryStep | kAnimated));
  AnimationTick(0);
  EXPECT_EQ(Listed(), std::vector<uint32_t>(all.begin(), all.begin() + characters::kUpdateListCapacity));
  EXPECT_NE(Anim(all.back()).state_flags & kAnimated, 0) << "a character past the list keeps its state";
}

// The first job takes entries from 0 up to count / 2 and the second takes the rest, so an odd
// entry goes to the second half. A count of 5 splits into 2 and 3, and a count of 1 into 0 and 1.
TEST_F(CharacterUpdateJobsTest, TheTwoHalvesSplitTheListAndEvaluateEachEntryOnce) {
  for (const int32_t count : {0, 1, 5}) {
    SCOPED_TRACE(count);
    std::vector<uint32_t> characters;
    for (int32_t i = 0; i < count; ++i) {
      characters.push_back(Character(kEveryStep));
      // Evaluation brings the pending time to 0, so a leftover 1 would mean an entry that neither
      // half reached.
      Anim(characters.back()).pending_time = 1.0f;
    }
    AnimationTick(0);
    ASSERT_EQ(Listed(), characters);
    // The cursor holds a 32-bit address, so the expected value is built from the side record's
    // address plus the list's offset, not from a host pointer.
    const uint32_t list = *characters::g_character_side_record + uint32_t(offsetof(CharacterSideRecord, update_list));
    for (uint32_t h = 0; h < 2; ++h) {
      // These marks show whether a half ran: an empty half must leave both as they are, while a
      // running one moves the cursor and clears its events.
      Half(h).cursor = 0x1234;
      At<characters::EventList>(Half(h).event_list).count = 9;
    }
    AnimationTickB(0);
    AnimationTickC(0);
    const int32_t half = count / 2;
    const int32_t ends[2] = {half, count};
    for (uint32_t h = 0; h < 2; ++h) {
      SCOPED_TRACE(h);
      // A half runs when its end lies past its start, the start being 0 for the first and count /
      // 2 for the second.
      const bool ran = ends[h] - (h == 0 ? 0 : half) > 0;
      EXPECT_EQ(Half(h).count, 0);
      // Entries are 4 bytes, so after a run the cursor stands just past the half's last entry.
      // With 5 characters that is list + 8 for the first half and list + 20 for the second.
      EXPECT_EQ(uint32_t(Half(h).cursor), ran ? list + 4u * uint32_t(ends[h]) : 0x1234u);
      EXPECT_EQ(At<characters::EventList>(Half(h).event_list).count, ran ? 0 : 9);
      if (ran) { EXPECT_EQ(float(Half(h).step), float(*g_animation_step)); }
    }
    for (const uint32_t c : characters) EXPECT_EQ(float(Anim(c).pending_time), 0.0f) << "evaluated";
    // The characters stay in the world, and being inactive keeps them from being listed again when
    // the next count is tried.
    for (const uint32_t c : characters) At<objects::GameObject>(c).flags8 = 0;  // off the next count's list
  }
}

TEST_F(CharacterUpdateJobsTest, AHalfWithoutItsRecordsIsSkippedWithOneLogLine) {
  Character(kEveryStep);
  Character(kEveryStep);
  AnimationTick(0);
  // Two entries give the second half one to work on, so the skip below comes from the missing
  // record and not from an empty half.
  ASSERT_EQ(Side().update_count, 2);
  const uint32_t work = Half(1).work;
  Half(1).work = 0;
  Half(1).cursor = 0x1234;
  orvix::test::LogCapture log;
  AnimationTickC(0);
  // The second call checks that the message is not repeated on later frames, while the skipping
  // goes on.
  AnimationTickC(0);
  EXPECT_EQ(uint32_t(Half(1).cursor), 0x1234u);
  EXPECT_EQ(log.Count("half 1 lacks"), 1u);
  // Put back before TearDown shuts the playback side down.
  Half(1).work = work;
}

}  // namespace
}  // namespace tarn::app
