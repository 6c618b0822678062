// The world mode request natives through the VM's native call: which requests post to the locked
// list, what the world records, the participants appended, a heap that cannot give the message
// node, and no world.
#include "game/natives/world_mode_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/app/hide_requests.h"
#include "game/app/world_record.h"
#include "game/core/movie_commands.h"
#include "game/core/movie_threads.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

// Checks what a mode request leaves behind in two places: the world record (mode, value,
// participant queue) and the command list of a movie context that the fixture installs. Posted and
// Participants read those two structures back from guest memory as vectors. A request can record
// its value and participant without posting anything, so the tests look at both sides after a
// call. The natives leave the mode-active byte alone, which lets a test set step_hold by hand to
// choose whether a request counts as a change.
#define NATIVE(name) TARN_GUEST_ADDRESS(name)

class WorldModeNativesTest : public test::WorldNativeTest {
 protected:
  void SetUp() override {
    WorldNativeTest::SetUp();
    // The locks and command tables are initialised before the context is published, because the
    // natives post through them.
    core::MovieLocksStaticInit();
    core::MovieCommandTablesStaticInit();
    context_ = NewZeroed(sizeof(core::MovieThreadContext));
    *core::g_movie_context = context_;
  }
  void TearDown() override {
    *core::g_movie_context = 0;
    WorldNativeTest::TearDown();
  }
  // The kinds of the nodes posted so far, in order.
  std::vector<uint32_t> Posted() {
    std::vector<uint32_t> kinds;
    // The head lies in the movie context. Each node is read through two types at the same address:
    // MovieCommand for the link and LockedListNode for the kind.
    for (uint32_t n = At<core::MovieThreadContext>(context_).commands; n != 0; n = At<core::MovieCommand>(n).next) {
      kinds.push_back(At<core::LockedListNode>(n).kind);
    }
    return kinds;
  }
  std::vector<app::HideRequest> Participants() {
    std::vector<app::HideRequest> out;
    for (uint32_t i = 0; i < World().hide_requests.count; ++i) {
      // The queue's data is a packed guest array, so entry i starts i * sizeof(HideRequest) bytes
      // in; the entries are copied out.
      out.push_back(At<app::HideRequest>(World().hide_requests.data + i * sizeof(app::HideRequest)));
    }
    return out;
  }
  uint32_t context_ = 0;
};

TEST_F(WorldModeNativesTest, RequestsPostOnlyWhenTheModeWouldChange) {
  struct Case {
    const char* name;
    uint32_t routine;
    std::vector<test::NativeArg> args;
    uint8_t active;
    std::vector<uint32_t> posted;
    uint32_t state;  // +0x154 afterwards, from 9
    uint32_t value;
    bool participant;
  };
  // Entering posts kind 2 and records mode 1; leaving posts kind 3 and records mode 2. When the
  // active byte already agrees, neither happens, yet an enter request still adds its participant.
  // The 77 is stored nowhere checked here: the value word ends as kNoModeValue, while the variant
  // with a value keeps its 7 even when nothing is posted.
  const std::vector<Case> cases = {
      {"enter while inactive", NATIVE(NativeRequestWorldMode), {1u, 77u}, 0, {2}, 1, kNoModeValue, true},
      {"enter while active", NATIVE(NativeRequestWorldMode), {1u, 77u}, 1, {}, 9, kNoModeValue, true},
      {"leave while active", NATIVE(NativeRequestWorldModeLeave), {}, 1, {3}, 2, kNoModeValue, false},
      {"leave while inactive", NATIVE(NativeRequestWorldModeLeave), {}, 0, {}, 9, kNoModeValue, false},
      {"mode 2 with a value", NATIVE(NativeRequestWorldModeWithValue), {2u, 7u}, 0, {}, 9, 7, true},
      {"mode's low byte", NATIVE(NativeRequestWorldModeWithValue), {0x101u, 7u}, 0, {2}, 1, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dropping the list head and the participant queue forgets the previous case, so the counts
    // below belong to this call alone.
    At<core::MovieThreadContext>(context_).commands = 0;
    World().hide_requests = app::WordQueue{};
    World().step_hold = c.active;
    // 9 is a mode none of these requests record, so finding it afterwards means the field was not
    // written.
    World().hide_mode = 9;
    Call(c.routine, c.args);
    EXPECT_EQ(Posted(), c.posted);
    EXPECT_EQ(World().hide_mode, c.state);
    EXPECT_EQ(World().hide_type_mask, c.value);
    // This has to be an ASSERT, since the checks below index entry 0.
    ASSERT_EQ(Participants().size(), c.participant ? 1u : 0u);
    if (c.participant) {
      EXPECT_EQ(Participants()[0].object, current_);
      EXPECT_EQ(Participants()[0].kind, 0);
      EXPECT_EQ(Participants()[0].flag, 0);
    }
    EXPECT_EQ(World().step_hold, c.active) << "the natives never change the mode-active byte";
  }
}

TEST_F(WorldModeNativesTest, ParticipantsAreAppendedInOrder) {
  Call(NATIVE(NativeAddWorldModeParticipantDefault), {});
  Call(NATIVE(NativeAddWorldModeParticipant), {4u, 5u});
  // The three no-ops run after the two additions, so the count of 2 and the empty command list
  // cover them too.
  Call(NATIVE(NativeWorldModeNoOpA), {});
  Call(NATIVE(NativeWorldModeNoOpB), {});
  Call(NATIVE(NativeWorldModeNoOpC), {});
  const auto p = Participants();
  ASSERT_EQ(p.size(), 2u);
  // The default form gives kind 0 with flag 1, unlike the participant added by a mode request,
  // whose flag is 0.
  EXPECT_EQ(p[0].kind, 0);
  EXPECT_EQ(p[0].flag, 1);
  EXPECT_EQ(p[1].kind, 4);
  EXPECT_EQ(p[1].flag, 5);
  EXPECT_TRUE(Posted().empty());
}

TEST_F(WorldModeNativesTest, AHeapWithoutRoomForTheNodePostsNothing) {
  // With the mode active, leaving is a real change and asks for a node. The enter request after it
  // changes nothing and is there for its participant, so the mode stays at the 2 that leaving
  // recorded.
  World().step_hold = 1;
  ExhaustHeap();
  Call(NATIVE(NativeRequestWorldModeLeave), {});
  Call(NATIVE(NativeRequestWorldMode), {1u, 0u});
  // The heap is given back before the checks, so a failing check cannot leave it exhausted.
  ReleaseHeap();
  EXPECT_EQ(World().hide_mode, 2u) << "recorded before the node is asked for";
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(World().hide_requests.count, 0u) << "the participant queue cannot grow either";
}

TEST_F(WorldModeNativesTest, WithoutAWorldNothingHappens) {
  *app::kCurrentWorld = 0;
  Call(NATIVE(NativeRequestWorldMode), {1u, 0u});
  Call(NATIVE(NativeRequestWorldModeWithValue), {1u, 3u});
  Call(NATIVE(NativeRequestWorldModeLeave), {});
  Call(NATIVE(NativeAddWorldModeParticipant), {1u, 1u});
  Call(NATIVE(NativeAddWorldModeParticipantDefault), {});
  // The movie context is still installed, so a request that posted without a world would show up
  // here.
  EXPECT_TRUE(Posted().empty());
}

}  // namespace
}  // namespace tarn::natives
