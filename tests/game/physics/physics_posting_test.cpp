// The posting wrappers: the command and payload words each records, which of them post for an
// actor word of 0, and the controller move's record and refusals.
#include "game/physics/physics_posting.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <functional>
#include <vector>

#include "game/core/vectors.h"
#include "game/math/types.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::physics {
namespace {

using orvix::be;
using Words = std::vector<uint32_t>;

// Calls the posting wrappers while the global command list is recording, and compares the raw
// words they append: the command id, the actor word or controller index, then the payload. The
// fixture plants the list in the global and supplies an actor record and two vectors; the table
// tests empty the list before each case, so a case sees only its own words. Floats are compared as
// bit patterns, which tells apart values a float comparison would not. The controller move tests
// add a physics system with a table of controller records.
uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }

constexpr uint32_t kActor = 0x4A11;
// A signalling NaN: a payload that went through a float conversion would come back quieted.
constexpr uint32_t kSignallingNaN = 0x7FA00001;

class PhysicsPostingTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    list_ = NewZeroed(sizeof(PhysicsCommandList));
    // While recording is on, posted commands stay in the list as words, which is what Recorded
    // reads back.
    At<PhysicsCommandList>(list_).recording = 1;
    *g_physics_command_list = list_;
    record_ = NewZeroed(sizeof(PhysicsActorRecord));
    // The wrappers get the record's address, but the command carries the actor word found inside
    // it.
    At<PhysicsActorRecord>(record_).actor = kActor;
    // The NaN sits in the vector most cases post, so they also check that its bits are copied
    // unchanged.
    vector_ = NewVec({kSignallingNaN, F(-2), F(3)});
    point_ = NewVec({F(4), F(5), F(6)});
  }
  // Both globals are cleared, although only the derived fixture sets the system, so neither
  // outlives the guest memory it names.
  void TearDown() override {
    *g_physics_command_list = 0;
    *g_physics_system = 0;
    GameObjectTest::TearDown();
  }

  // Takes bit patterns and stores them as integers, so a NaN never passes through a float. The
  // list must hold at least three words.
  uint32_t NewVec(Words w) {
    const uint32_t v = NewZeroed(sizeof(math::Vec3));
    for (uint32_t i = 0; i < 3; ++i) At<be<uint32_t>>(v + 4 * i) = w[i];
    return v;
  }
  // A Matrix44 whose entry (row r, column c) is 10 r + c + 1.
  uint32_t NewNumberedMatrix() {
    const uint32_t m = NewZeroed(sizeof(math::Matrix44));
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) At<math::Matrix44>(m).m[r][c] = float(10 * r + c + 1);
    }
    return m;
  }
  // The value expected at a place, computed without reading the matrix. All sixteen differ, so a
  // transposed or shifted copy shows: row 3, column 0 is 31, while row 0, column 3 is 4.
  static float Numbered(int r, int c) { return float(10 * r + c + 1); }

  // Every word recorded so far: per command its id, then its payload.
  core::U32Vector& RecordedWords() { return At<core::U32Vector>(list_ + offsetof(PhysicsCommandList, words)); }
  // Copies the words out, so a result stays as it was when more commands are posted or the list is
  // cleared.
  Words Recorded() {
    const core::U32Vector& v = RecordedWords();
    Words out;
    for (int32_t i = 0; i < v.count; ++i) out.push_back(At<be<uint32_t>>(v.data + 4 * uint32_t(i)));
    return out;
  }
  // Only the count is reset; the vector keeps its storage.
  void ClearRecorded() { RecordedWords().count = 0; }

  uint32_t list_ = 0;
  uint32_t record_ = 0;
  uint32_t vector_ = 0;
  uint32_t point_ = 0;
};

TEST_F(PhysicsPostingTest, EachWrapperRecordsItsCommandAndPayload) {
  const uint32_t m = NewNumberedMatrix();
  const Words v = {kSignallingNaN, F(-2), F(3)};
  const Words p = {F(4), F(5), F(6)};
  // The wrapper without a point argument fills in this constant for each of the three components.
  const Words fixed_point = {F(kForceOrTorqueLocalPoint), F(kForceOrTorqueLocalPoint), F(kForceOrTorqueLocalPoint)};
  // Joins the command head, vectors and trailing flag of an expected record into one flat list of
  // words.
  auto cat = [](std::initializer_list<Words> parts) {
    Words out;
    for (const Words& w : parts) out.insert(out.end(), w.begin(), w.end());
    return out;
  };
  // The kit's 3 × 3 block: the game matrix's columns, one after the other.
  Words columns;
  // The outer loop runs over columns, giving 1, 11, 21, 2, 12, 22, 3, 13, 23. The pose command
  // follows these nine with row 3 of the matrix, 31, 32, 33, as its position.
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) columns.push_back(F(Numbered(r, c)));
  }
  const uint32_t r = record_;
  // The mass case shows that the three inertia values are posted multiplied by the mass: 2 with
  // 0.5, -1.5 and 4 gives 1, -3 and 8.
  struct Case {
    const char* name;
    // Held as a function, so that nothing is posted while the table is built and each case runs
    // after the list has been cleared.
    std::function<void()> post;
    // For an impulse at a point the id is 31, plus 2 for a local vector and plus 1 for a local
    // point, so both local gives 34. The last word is 1 for an impulse and 0 for a force or
    // torque.
    Words expected;  // id, then the payload
  } cases[] = {
      {"position", [&] { PhysicsPostPositionCommand(r, vector_); }, cat({{19, kActor}, v})},
      {"pose", [&] { PhysicsCommandPostComputed(r, m); },
       cat({{22, kActor}, columns, {F(Numbered(3, 0)), F(Numbered(3, 1)), F(Numbered(3, 2))}})},
      {"orientation", [&] { PhysicsPostOrientationCommand(r, m); }, cat({{20, kActor}, columns})},
      {"mass", [&] { PhysicsPostMassCommand(r, 2.0f, 0.5f, -1.5f, 4.0f); },
       {26, kActor, F(2), F(1), F(-3), F(8)}},
      {"mass without inertia", [&] { PhysicsPostMassCommand(r, 7.0f, 0, 0, 0); }, {26, kActor, F(7), 0, 0, 0}},
      {"force", [&] { PhysicsPostVectorCommand(r, vector_); }, cat({{29, kActor}, v, {0}})},
      {"force at position", [&] { PhysicsPostForceAtPosCommand(r, vector_, point_); }, cat({{31, kActor}, v, p, {0}})},
      {"impulse, world force at world point", [&] { PhysicsPostForceAtPointCommand(r, vector_, 0, point_, 0); },
       cat({{31, kActor}, v, p, {1}})},
      {"impulse at local point", [&] { PhysicsPostForceAtPointCommand(r, vector_, 0, point_, 1); },
       cat({{32, kActor}, v, p, {1}})},
      {"local impulse at world point", [&] { PhysicsPostForceAtPointCommand(r, vector_, 1, point_, 0); },
       cat({{33, kActor}, v, p, {1}})},
      {"local impulse at local point", [&] { PhysicsPostForceAtPointCommand(r, vector_, 0xFF, point_, 0xFF); },
       cat({{34, kActor}, v, p, {1}})},
      {"flags of 0x100 are clear", [&] { PhysicsPostForceAtPointCommand(r, vector_, 0x100, point_, 0x100); },
       cat({{31, kActor}, v, p, {1}})},
      {"torque impulse", [&] { PhysicsPostForceOrTorqueCommand(r, vector_, 0, 1); }, cat({{35, kActor}, v, {1}})},
      {"local torque impulse", [&] { PhysicsPostForceOrTorqueCommand(r, vector_, 1, 1); },
       cat({{36, kActor}, v, {1}})},
      {"local impulse at the fixed local point", [&] { PhysicsPostForceOrTorqueCommand(r, vector_, 1, 0); },
       cat({{34, kActor}, v, fixed_point, {1}})},
      {"impulse at the fixed local point", [&] { PhysicsPostForceOrTorqueCommand(r, vector_, 0, 0); },
       cat({{32, kActor}, v, fixed_point, {1}})},
      {"torque", [&] { PhysicsPostTorqueCommand(r, vector_); }, cat({{35, kActor}, v, {0}})},
      {"wake", [&] { PhysicsPostWakeCommand(r, 1); }, {39, kActor}},
      {"wake, 0xFF", [&] { PhysicsPostWakeCommand(r, 0xFF); }, {39, kActor}},
      {"sleep", [&] { PhysicsPostWakeCommand(r, 0); }, {40, kActor}},
      {"sleep, 0x100", [&] { PhysicsPostWakeCommand(r, 0x100); }, {40, kActor}},
      {"gravity on clears gravity-off", [&] { PhysicsPostGravityCommand(r, 1); }, {42, kActor, 1}},
      {"gravity off raises it", [&] { PhysicsPostGravityCommand(r, 0x100); }, {41, kActor, 1}},
      {"kinematic raises the flag", [&] { PhysicsPostKinematicCommand(r, 0xFF); }, {41, kActor, 128}},
      {"not kinematic clears it", [&] { PhysicsPostKinematicCommand(r, 0); }, {42, kActor, 128}},
      {"group, flag set", [&] { PhysicsPostGroupCommand(r, 1); }, {45, kActor, 2}},
      {"group, flag clear", [&] { PhysicsPostGroupCommand(r, 0x100); }, {45, kActor, 1}},
      {"linear velocity", [&] { PhysicsPostVectorCommand48(r, vector_); }, cat({{48, kActor}, v})},
      {"angular velocity", [&] { PhysicsPostVectorCommand49(r, vector_); }, cat({{49, kActor}, v})},
  };
  // Flag arguments count by their low byte: 0xFF is set, while 0x100 has a low byte of 0 and is
  // clear. Gravity is stored inverted, so turning it on posts 42, which clears flag 1, and turning
  // it off posts 41, which raises it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRecorded();
    c.post();
    // Comparing the whole list also catches a surplus word or a second command.
    EXPECT_EQ(Recorded(), c.expected);
  }
}

TEST_F(PhysicsPostingTest, OnlyTheGuardedWrappersSkipAnActorWordOf0) {
  // The reference stays valid and only the actor word inside it is 0, unlike the null reference in
  // the next test.
  At<PhysicsActorRecord>(record_).actor = 0;
  const uint32_t m = NewNumberedMatrix();
  const uint32_t r = record_;
  struct Case {
    const char* name;
    std::function<void()> post;
    // 0 can stand for nothing posted because no command in the table has that id. The first six
    // wrappers post regardless of the actor word, the other ten skip.
    uint32_t id;  // 0: nothing posted
  } cases[] = {
      {"position", [&] { PhysicsPostPositionCommand(r, vector_); }, 19},
      {"pose", [&] { PhysicsCommandPostComputed(r, m); }, 22},
      {"wake", [&] { PhysicsPostWakeCommand(r, 1); }, 39},
      {"gravity", [&] { PhysicsPostGravityCommand(r, 1); }, 42},
      {"kinematic", [&] { PhysicsPostKinematicCommand(r, 1); }, 41},
      {"group", [&] { PhysicsPostGroupCommand(r, 1); }, 45},
      {"orientation", [&] { PhysicsPostOrientationCommand(r, m); }, 0},
      {"mass", [&] { PhysicsPostMassCommand(r, 1, 1, 1, 1); }, 0},
      {"force", [&] { PhysicsPostVectorCommand(r, vector_); }, 0},
      {"force at position", [&] { PhysicsPostForceAtPosCommand(r, vector_, point_); }, 0},
      {"impulse at point", [&] { PhysicsPostForceAtPointCommand(r, vector_, 1, point_, 1); }, 0},
      {"torque impulse", [&] { PhysicsPostForceOrTorqueCommand(r, vector_, 1, 1); }, 0},
      {"impulse at the fixed point", [&] { PhysicsPostForceOrTorqueCommand(r, vector_, 1, 0); }, 0},
      {"torque", [&] { PhysicsPostTorqueCommand(r, vector_); }, 0},
      {"linear velocity", [&] { PhysicsPostVectorCommand48(r, vector_); }, 0},
      {"angular velocity", [&] { PhysicsPostVectorCommand49(r, vector_); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRecorded();
    c.post();
    const Words words = Recorded();
    if (c.id == 0) {
      EXPECT_TRUE(words.empty());
    } else {
      // Guards the two reads below; a failure here ends the test, so the remaining cases do not
      // run.
      ASSERT_GE(words.size(), 2u);
      EXPECT_EQ(words[0], c.id);
      EXPECT_EQ(words[1], 0u) << "posted with actor 0";
    }
  }
}

// A null reference is refused by both groups: five of these wrappers post for an actor word of 0,
// and the last two do not.
TEST_F(PhysicsPostingTest, ANullActorReferencePostsNothing) {
  orvix::test::LogCapture log;
  const std::function<void()> posts[] = {
      [&] { PhysicsPostPositionCommand(0, vector_); },
      [&] { PhysicsPostWakeCommand(0, 1); },
      [&] { PhysicsPostGravityCommand(0, 1); },
      [&] { PhysicsPostKinematicCommand(0, 1); },
      [&] { PhysicsPostGroupCommand(0, 1); },
      [&] { PhysicsPostVectorCommand48(0, vector_); },
      [&] { PhysicsPostForceOrTorqueCommand(0, vector_, 0, 0); },
  };
  for (const auto& post : posts) post();
  EXPECT_TRUE(Recorded().empty());
  // Each refusal logs once, so a wrapper that returned silently would make the count fall short.
  EXPECT_EQ(log.Count("no actor reference"), std::size(posts));
}

TEST_F(PhysicsPostingTest, ARecordedCommandKeepsTheActorItWasPostedFor) {
  PhysicsPostVectorCommand48(record_, vector_);
  PhysicsPostWakeCommand(record_, 1);
  // The actor changes between posts: the two commands already recorded must keep the old one and
  // the next must take the new one.
  At<PhysicsActorRecord>(record_).actor = 0x5B22;
  At<math::Vec3>(vector_).y = 100.0f;  // the payload is a copy too
  PhysicsPostWakeCommand(record_, 0);
  // Nine words for three commands: five for the velocity, then two each for wake and sleep. The
  // vector's y is still -2, not the 100 written after the post.
  EXPECT_EQ(Recorded(), (Words{48, kActor, kSignallingNaN, F(-2), F(3), 39, kActor, 40, 0x5B22}));
}

class ControllerMoveTest : public PhysicsPostingTest {
 protected:
  void SetUp() override {
    PhysicsPostingTest::SetUp();
    system_ = NewZeroed(sizeof(PhysicsSystem));
    // One zeroed record for each controller, end to end, so offsets and flags start at 0 until a
    // test sets them.
    At<PhysicsSystem>(system_).record_table = NewZeroed(kControllerCount * uint32_t(sizeof(ControllerRecord)));
    *g_physics_system = system_;
  }
  // Looks the table up through the system each time, so it must not be called once record_table
  // has been set to 0.
  ControllerRecord& Record(uint32_t index) {
    return At<ControllerRecord>(At<PhysicsSystem>(system_).record_table + index * uint32_t(sizeof(ControllerRecord)));
  }
  uint32_t system_ = 0;
};

TEST_F(ControllerMoveTest, PostsThePositionPlusTheOffsetAndClearsTheSettledFlagAtOnce) {
  // The last valid index, the counterpart of the first refused one in the next test.
  const uint32_t last = kControllerCount - 1;
  ControllerRecord& c = Record(last);
  // Two further bits are set beside kAirborne, to show that the post clears that flag and leaves
  // the others.
  c.flags = ControllerFlags::kAirborne | 0x40000001u;
  math::Store(c.offset, {0.5f, -1.0f, 0.25f});
  const uint32_t position = NewVec({F(1), F(2), F(3)});
  // The system argument is not read: the global one is.
  PhysicsPostCommand2(0xDEAD0000u, last, position);
  // Component by component: 1 + 0.5, 2 - 1 and 3 + 0.25. The controller's index stands where the
  // actor commands carry their actor word.
  EXPECT_EQ(Recorded(), (Words{2, last, F(1.5f), F(1.0f), F(3.25f)}));
  EXPECT_EQ(uint32_t(c.flags), 0x40000001u) << "cleared although the command is only recorded";
}

TEST_F(ControllerMoveTest, RefusesAnIndexPastTheTableAndASystemWithoutOne) {
  orvix::test::LogCapture log;
  const uint32_t position = NewVec({F(1), F(2), F(3)});
  // The count itself is the first index past the table, and here the table still exists, so only
  // the index can be the reason.
  PhysicsPostCommand2(system_, kControllerCount, position);
  // From here the index is 0, which would be valid, so the missing table alone causes the refusal.
  At<PhysicsSystem>(system_).record_table = 0;
  PhysicsPostCommand2(system_, 0, position);
  *g_physics_system = 0;
  // The argument still names a system, but the global is 0, and that is enough to refuse the move.
  PhysicsPostCommand2(system_, 0, position);
  EXPECT_TRUE(Recorded().empty());
  EXPECT_EQ(log.Count("cannot move"), 3u);
}

}  // namespace
}  // namespace tarn::physics
