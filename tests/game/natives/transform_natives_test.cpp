// The transform copy and set natives, called through the VM's native-call path.
#include "game/natives/transform_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;
using objects::ObjectStateBits;
using Bits = objects::ObjectTypeBits;

// Calls the copy, get, set and update natives on a current object. The linked record is a bare
// head here, enough to see the moved mark; the controller side is not involved.
class TransformNativesTest : public test::NativeTest {
 protected:
  // Pointer and type bit are set together, since the bit is what says that the object has a linked
  // record. The other type bits are kept.
  uint32_t WithLinked(uint32_t object) {
    const uint32_t linked = NewZeroed(sizeof(objects::LinkedRecordHead));
    Object(object).physics = linked;
    Object(object).type = Object(object).type | Bits::kPhysicsRep;
    return linked;
  }
  uint8_t Moved(uint32_t linked) { return At<objects::LinkedRecordHead>(linked).moved; }
  uint32_t NewMatrix(math::Mat4f m) {
    const uint32_t address = NewZeroed(sizeof(math::Matrix44));
    math::Store(At<math::Matrix44>(address), m);
    return address;
  }
};

// A quarter turn about z, moved to (7, 8, 9). The 0.5 and 0.25 in the fourth column are not usual
// for a transform; they show in whole-matrix comparisons that a native copies all sixteen values.
constexpr math::Mat4f kTurned = {{{0, 1, 0, 0.5f}, {-1, 0, 0, 0.25f}, {0, 0, 1, 0}, {7, 8, 9, 1}}};

TEST_F(TransformNativesTest, CopyTransformFromBySourceAndTargetForms) {
  // The target's form decides what is stored. The rows are copied only when both sides hold a full
  // transform; otherwise a placed target takes the position alone, and an unplaced one takes
  // nothing and stays unplaced.
  struct Case {
    const char* name;
    uint32_t source_type;
    uint32_t target_type;
    bool target_placed_after;
    Vec3f target_position;
    bool rows_copied;
  } cases[] = {
      {"full onto full", Bits::kPlaced | Bits::kFullTransform, Bits::kPlaced | Bits::kFullTransform, true, {7, 8, 9}, true},
      {"full onto position", Bits::kPlaced | Bits::kFullTransform, Bits::kPlaced, true, {7, 8, 9}, false},
      {"position onto position", Bits::kPlaced, Bits::kPlaced, true, {7, 8, 9}, false},
      {"position onto full", Bits::kPlaced, Bits::kPlaced | Bits::kFullTransform, true, {7, 8, 9}, false},
      {"position onto unplaced", Bits::kPlaced, 0, false, {}, false},
      {"full onto unplaced", Bits::kPlaced | Bits::kFullTransform, 0, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t source = NewObject(c.source_type);
    // A position-only object has a three-float record behind its transform pointer, so a matrix
    // must not be stored through it.
    if (c.source_type & Bits::kFullTransform) {
      math::Store(Matrix(source), kTurned);
    } else {
      math::Store(At<math::Vec3>(Object(source).transform), {7, 8, 9});
    }
    current_ = NewObject(c.target_type);
    SetCurrent(current_);
    // A fresh record per case starts with moved at 0, so the mark checked at the end comes from
    // this call.
    const uint32_t linked = WithLinked(current_);
    Call(TARN_GUEST_ADDRESS(NativeObjectCopyTransformFrom), {source});
    EXPECT_EQ((Object(current_).type & Bits::kPlaced) != 0, c.target_placed_after);
    if (c.target_placed_after) {
      EXPECT_EQ(Position(current_), c.target_position);
    }
    if (c.target_type & Bits::kFullTransform) {
      // Entry [0][1] is 1 in the turned matrix and 0 in the new target, so this one value tells
      // whether the rows came across or just the position.
      EXPECT_EQ(Matrix(current_).m[0][1], c.rows_copied ? 1.0f : 0.0f);
    }
    EXPECT_EQ(Moved(linked), 1) << "marked in every case";
  }
}

TEST_F(TransformNativesTest, GetMatrixReadsWhatTheRecordHolds) {
  const uint32_t out = NewMatrix({});
  // The current object starts as position-only, so the native has to build the rest of the matrix:
  // identity rows and a last row of (1, 2, 3, 1).
  math::Store(At<math::Vec3>(Object(current_).transform), {1, 2, 3});
  Call(TARN_GUEST_ADDRESS(NativeObjectGetMatrix), {out});
  const math::Mat4f expected = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
  EXPECT_EQ(math::Load(At<math::Matrix44>(out)), expected) << "position-only: identity rows";
  // The type change must come before the matrix is stored, because it gives the object a transform
  // record large enough for one.
  objects::GameObjectApplyTypeWord(current_, Bits::kPlaced | Bits::kFullTransform);
  math::Store(Matrix(current_), kTurned);
  Call(TARN_GUEST_ADDRESS(NativeObjectGetMatrix), {out});
  EXPECT_EQ(math::Load(At<math::Matrix44>(out)), kTurned);
}

TEST_F(TransformNativesTest, SetMatrixMovesChildrenAndStoresOnlyIntoAFullTransform) {
  const uint32_t child = NewObject(Bits::kPlaced);
  math::Store(At<math::Vec3>(Object(child).transform), {1, 0, 0});
  // The child table bit goes on first; SetChildren needs the table that comes with it.
  objects::GameObjectApplyTypeWord(current_, Object(current_).type | Bits::kChildTable);
  SetChildren(current_, {child});
  const uint32_t linked = WithLinked(current_);
  // A pure move by 5 along x: the child at (1, 0, 0) ends at (6, 0, 0). The object itself has no
  // place for a matrix and stays at the origin, but its children and the moved mark do not depend
  // on that.
  const uint32_t m = NewMatrix({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}}});
  Call(TARN_GUEST_ADDRESS(NativeObjectSetMatrix), {m});
  EXPECT_EQ(Position(current_), (Vec3f{0, 0, 0})) << "a position-only transform is left as it was";
  EXPECT_EQ(Position(child), (Vec3f{6, 0, 0}));
  EXPECT_EQ(Moved(linked), 1);

  // The object has not moved so far, so its new full transform starts as the identity at the
  // origin, and the next motion is the whole turned matrix.
  objects::GameObjectApplyTypeWord(current_, Object(current_).type | Bits::kFullTransform);
  Call(TARN_GUEST_ADDRESS(NativeObjectSetMatrix), {NewMatrix(kTurned)});
  EXPECT_EQ(math::Load(Matrix(current_)), kTurned);
  // The child was at (6, 0, 0). The turn takes it to (0, 6, 0), and adding (7, 8, 9) gives (7, 14,
  // 9).
  EXPECT_EQ(Position(child), (Vec3f{7, 14, 9})) << "carried by the motion from the identity at the origin";
}

TEST_F(TransformNativesTest, UpdateNowRaisesTheRequestUnlessItIsHeld) {
  // The state word before and after is compared whole: a request raised by the call itself must be
  // gone when it returns, while one that was pending before must still be there.
  struct Case {
    const char* name;
    uint32_t type;
    uint16_t state;
    bool updated;
    uint16_t state_after;
  } cases[] = {
      {"nothing pending", Bits::kBoundsBox, 0, true, 0},
      {"a request pending stays", Bits::kBoundsBox, ObjectStateBits::kUpdateRequest, true, ObjectStateBits::kUpdateRequest},
      {"not a bounds box", 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current_ = NewObject(Bits::kPlaced | c.type);
    // Bounds are attached in the last case too, where the type lacks the box bit, so it is the
    // missing bit that stops the update and not missing data.
    SetBounds(current_, objects::kBoundsBoxBytes);
    Object(current_).state = c.state;
    SetCurrent(current_);
    Call(TARN_GUEST_ADDRESS(NativeObjectUpdateNow), {});
    // The written bit is the trace of a refresh; it is off in a new object.
    EXPECT_EQ((Object(current_).box_written & objects::kBoxWritten) != 0, c.updated);
    EXPECT_EQ(Object(current_).state, c.state_after);
  }
}

}  // namespace
}  // namespace tarn::natives
