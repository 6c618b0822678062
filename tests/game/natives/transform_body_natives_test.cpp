// The transform natives that move the linked body's controller too, through the VM's native-call
// path.
#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/natives/transform_natives.h"
#include "tests/support/linked_body_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;
using physics::PhysicsCommandId;
using Bits = objects::ObjectTypeBits;

// Not 0, so a command whose index word was left zeroed cannot pass for the right one.
constexpr uint32_t kControllerIndex = 7;

// Runs the two natives that set an object's transform and also send its linked body's controller
// along. Results are read in three places: the object's own transform, the body's moved mark and
// the list of posted physics commands.
class TransformBodyNativesTest : public test::LinkedBodyTest {
 protected:
  uint32_t NewMatrix(math::Mat4f m) {
    const uint32_t address = NewZeroed(sizeof(math::Matrix44));
    math::Store(At<math::Matrix44>(address), m);
    return address;
  }
  uint8_t Moved(uint32_t body) { return At<physics::PhysicsBody>(body).moved; }
};

// A quarter turn about z with the translation in the last row: a vector along x comes out along y,
// and the origin goes to (7, 8, 9).
constexpr math::Mat4f kTurned = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {7, 8, 9, 1}}};

TEST_F(TransformBodyNativesTest, SetPositionWithBodyMovesTheController) {
  // The two flags choose the path. With busy the body gets neither mark nor command; without a
  // controller it gets the mark but no command. The two offsets shift the posted position and
  // leave the object's own position alone.
  struct Case {
    const char* name;
    uint32_t type;
    bool busy;
    bool controller;
    float height_offset;
    Vec3f move_offset;
    bool posted;
    Vec3f posted_position;
    uint8_t moved;
  } cases[] = {
      {"height offset", Bits::kPlaced, false, true, 0.5f, {}, true, {1, 2, 3.5f}, 1},
      {"move offset", Bits::kPlaced, false, true, 0, {0.25f, -1, 0}, true, {1.25f, 1, 3}, 1},
      {"full transform", Bits::kPlaced | Bits::kFullTransform, false, true, 0.5f, {}, true, {1, 2, 3.5f}, 1},
      {"unplaced object is placed", 0, false, true, 0.5f, {}, true, {1, 2, 3.5f}, 1},
      {"no controller: marked only", Bits::kPlaced, false, false, 0, {}, false, {}, 1},
      {"busy record: neither", Bits::kPlaced, true, true, 0.5f, {}, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Commands of the previous case would otherwise be counted in this one, and the size check
    // below expects at most one.
    ClearPosted();
    current_ = NewObject(c.type);
    SetCurrent(current_);
    const uint32_t body = NewBody(current_, {});
    // A kind of 1 stands for the busy body here and 0 for one that may be moved.
    At<physics::PhysicsBody>(body).kind = c.busy ? 1 : 0;
    if (c.controller) {
      physics::ControllerRecord& r = GiveController(body, kControllerIndex);
      // The height offset is added to z of the posted target: position (1, 2, 3) with 0.5 gives
      // (1, 2, 3.5). The move offset is added per axis, so (0.25, -1, 0) gives (1.25, 1, 3).
      r.size.z = c.height_offset;
      math::Store(r.offset, c.move_offset);
      // The extra bit 1 is set beside kAirborne to show that the move clears just the one flag:
      // afterwards the word must be exactly 1.
      r.flags = physics::ControllerFlags::kAirborne | 1;
    }
    Call(TARN_GUEST_ADDRESS(NativeObjectSetPositionWithBody), {NewVec({1, 2, 3})});
    // Holds for the case of type 0 as well: setting a position places an object that was not
    // placed before.
    EXPECT_NE(Object(current_).type & Bits::kPlaced, 0u);
    EXPECT_EQ(Position(current_), (Vec3f{1, 2, 3}));
    EXPECT_EQ(Moved(body), c.moved);
    const auto posted = Posted();
    // Must stop the test on a mismatch, because the lines below read posted[0], which does not
    // exist in an empty list.
    ASSERT_EQ(posted.size(), c.posted ? 1u : 0u);
    if (c.posted) {
      EXPECT_EQ(posted[0].id, PhysicsCommandId::kControllerMove);
      EXPECT_EQ(posted[0].words[0], kControllerIndex);
      EXPECT_EQ(posted[0].VecAt(1), c.posted_position);
      EXPECT_EQ(At<physics::ControllerRecord>(At<physics::PhysicsBody>(body).controller).flags, 1u)
          << "the settled flag is cleared";
    }
  }
}

TEST_F(TransformBodyNativesTest, SetPositionWithBodyTranslatesChildrenByTheChangeAndRefreshes) {
  current_ = NewObject(Bits::kPlaced | Bits::kBoundsBox | Bits::kChildTable);
  SetCurrent(current_);
  SetBounds(current_, objects::kBoundsBoxBytes);
  // The old position matters, because children move by the difference: from (1, 1, 1) to (2, 3, 4)
  // is (1, 2, 3). Child a goes from the origin to (1, 2, 3), and child b from (7, 8, 9) to (8, 10,
  // 12).
  math::Store(At<math::Vec3>(Object(current_).transform), {1, 1, 1});
  const uint32_t a = NewObject(Bits::kPlaced);
  const uint32_t b = NewObject(Bits::kPlaced | Bits::kFullTransform);
  math::Store(Matrix(b), kTurned);
  // The 0 in the middle is an empty child entry. It has to be skipped without ending the walk, or
  // b would stay where it was.
  SetChildren(current_, {a, 0, b});
  Call(TARN_GUEST_ADDRESS(NativeObjectSetPositionWithBody), {NewVec({2, 3, 4})});
  EXPECT_EQ(Position(current_), (Vec3f{2, 3, 4}));
  EXPECT_EQ(Position(a), (Vec3f{1, 2, 3}));
  EXPECT_EQ(Position(b), (Vec3f{8, 10, 12}));
  EXPECT_EQ(Matrix(b).m[0][1], 1.0f) << "rows kept";
  EXPECT_NE(Object(current_).box_written & objects::kBoxWritten, 0u) << "the bounds box was refreshed";
  // The refresh happens inside the call, so no update request may be left over that would ask for
  // a second one.
  EXPECT_EQ(Object(current_).state & objects::ObjectStateBits::kUpdateRequest, 0);
}

// The object's record and its body are handled apart: a position-only record ignores the matrix,
// yet the body is still sent to the translation in it.
TEST_F(TransformBodyNativesTest, SetMatrixWithBodyMovesTheBodyToTheTranslation) {
  struct Case {
    const char* name;
    uint32_t type;
    Vec3f position_after;
  } cases[] = {
      {"full transform takes the matrix", Bits::kPlaced | Bits::kFullTransform, {7, 8, 9}},
      {"position-only record keeps its position", Bits::kPlaced, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearPosted();
    current_ = NewObject(c.type | Bits::kChildTable);
    SetCurrent(current_);
    const uint32_t child = NewObject(Bits::kPlaced);
    SetChildren(current_, {child});
    const uint32_t body = NewBody(current_, {});
    // The height offset applies to this native too: the translation's z of 9 becomes 9.5 in the
    // command.
    GiveController(body, kControllerIndex).size.z = 0.5f;
    Call(TARN_GUEST_ADDRESS(NativeObjectSetMatrixWithBody), {NewMatrix(kTurned)});
    // For the position-only case this stays (0, 0, 0) while the child and the controller both go
    // to (7, 8, 9), so the three can differ after one call.
    EXPECT_EQ(Position(current_), c.position_after);
    if (c.type & Bits::kFullTransform) {
      EXPECT_EQ(math::Load(Matrix(current_)), kTurned);
    }
    EXPECT_EQ(Position(child), (Vec3f{7, 8, 9})) << "the child follows the motion from the identity";
    EXPECT_EQ(Moved(body), 1);
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].words[0], kControllerIndex);
    EXPECT_EQ(posted[0].VecAt(1), (Vec3f{7, 8, 9.5f}));
  }
}

TEST_F(TransformBodyNativesTest, AControllerPastTheTableIsNotMoved) {
  const uint32_t body = NewBody(current_, {});
  const uint32_t record = NewZeroed(sizeof(physics::ControllerRecord));
  // The first index past the table, since valid ones run from 0 to kControllerCount - 1. The
  // record is built by hand in order to hold this value.
  At<physics::ControllerRecord>(record).index = physics::kControllerCount;
  At<physics::PhysicsBody>(body).controller = record;
  Call(TARN_GUEST_ADDRESS(NativeObjectSetPositionWithBody), {NewVec({1, 2, 3})});
  EXPECT_TRUE(Posted().empty());
  // A refused index stops the command alone; the body is still marked and the object still takes
  // its position.
  EXPECT_EQ(Moved(body), 1);
  EXPECT_EQ(Position(current_), (Vec3f{1, 2, 3}));
}

TEST_F(TransformBodyNativesTest, WithoutCurrentObjectNothingHappens) {
  const uint32_t body = NewBody(current_, {});
  GiveController(body, kControllerIndex);
  // Cleared after the body and its controller are linked, so everything else a move needs is
  // present and the missing current object is the one reason for doing nothing.
  SetCurrent(0);
  Call(TARN_GUEST_ADDRESS(NativeObjectSetPositionWithBody), {NewVec({1, 2, 3})});
  Call(TARN_GUEST_ADDRESS(NativeObjectSetMatrixWithBody), {NewMatrix(kTurned)});
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(Moved(body), 0);
}

}  // namespace
}  // namespace tarn::natives
