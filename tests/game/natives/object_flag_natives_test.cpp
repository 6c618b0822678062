// The natives on the current object's type word, flag byte and state flags, called as the script VM
// calls them, and the shared steps of the natives that move objects.
#include "game/natives/object_flag_natives.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/module.h"
#include "game/app/world.h"
#include "game/natives/current_object.h"
#include "game/objects/game_object.h"
#include "game/script/native_call.h"
#include "game/script/script_vm.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using objects::ObjectFlagBits;
using objects::ObjectStateBits;
using Bits = objects::ObjectTypeBits;

using test::NativeTest;

// The object is read two ways, through the VM's call path and by a direct C++ call. A target of 0
// is passed on as 0, and the other natives in these tests treat that as no object.
TEST_F(NativeTest, TheCurrentObjectIsTheVmsTarget) {
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetCurrentObject), {}), current_);
  SetCurrent(0);
  EXPECT_EQ(NativeGetCurrentObject(), 0u);
}

TEST_F(NativeTest, TypeBitsAreAppliedThroughTheObjectServices) {
  // The first word holds the bits to set, the second the bits to clear. The object starts out
  // placed, so only the full-transform bit is new.
  Call(TARN_GUEST_ADDRESS(NativeObjectApplyTypeBits), {Bits::kFullTransform, Bits::kSavedTransform});
  EXPECT_EQ(Object(current_).type, Bits::kPlaced | Bits::kFullTransform);
  EXPECT_EQ(Matrix(current_).m[1][1], 1.0f) << "the matrix form was built";
  // The saved-transform bit stands in both words here. It survives because the clear is applied
  // before the set, and the bits from the first call stay.
  NativeObjectApplyTypeBits(Bits::kSavedTransform, Bits::kSavedTransform);
  EXPECT_EQ(Object(current_).type, Bits::kTransformBits) << "a bit in both ends up set";
  const uint32_t routine = TARN_GUEST_ADDRESS(NativeObjectTestTypeBits);
  EXPECT_EQ(Call(routine, {Bits::kPhysicsRep | Bits::kSavedTransform}), 1u) << "any one bit";
  EXPECT_EQ(Call(routine, {Bits::kPhysicsRep}), 0u);
}

TEST_F(NativeTest, FlagByteSetsAndTests) {
  // Each row follows after = (before & ~clear) | set on the low bytes, plus one rule: setting 0x08
  // also sets 0x10. For 0xF0 with clear 0x30 that gives 0xC0. In the last row 0x1201 counts as
  // 0x01 and 0x3400 as 0, so the result is 0x01.
  struct Case {
    const char* name;
    uint8_t before;
    uint32_t set;
    uint32_t clear;
    uint8_t after;
  } cases[] = {
      {"0x08 brings 0x10", 0x00, 0x08, 0, 0x18},
      {"0x10 alone leaves 0x08", 0x00, 0x10, 0, 0x10},
      {"set wins over clear", 0xFF, 0x01, 0x01, 0xFF},
      {"clear", 0xF0, 0, 0x30, 0xC0},
      {"only the low byte counts", 0x00, 0x1201, 0x3400, 0x01},
  };
  const uint32_t routine = TARN_GUEST_ADDRESS(NativeObjectSetFlagByte);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object(current_).flags8 = c.before;
    Call(routine, {c.set, c.clear});
    EXPECT_EQ(Object(current_).flags8, c.after);
  }
  // The listed flag answers to 0x20 and not to 0x10. Bit 0x100 is in both masks and matches
  // nothing, because the flag field is one byte wide.
  Object(current_).flags8 = ObjectFlagBits::kListed;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeObjectTestFlagByte), {0x0120}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeObjectTestFlagByte), {0x0110}), 0u);
}

TEST_F(NativeTest, StateFlagsGoThroughTheSetter) {
  Object(current_).state = ObjectStateBits::kKeepActive | ObjectStateBits::kUnbounded;
  // Keep-active is not in the clear word, yet it goes: the setter drops it when dormant is set.
  // Unbounded goes because it is asked for, and 0x10000 lies above the 16-bit state.
  Call(TARN_GUEST_ADDRESS(NativeObjectSetStateFlags), {0x10000 | ObjectStateBits::kDormant, ObjectStateBits::kUnbounded});
  EXPECT_EQ(Object(current_).state, ObjectStateBits::kDormant) << "dormant clears keep-active";
  NativeObjectSetStateFlags(ObjectStateBits::kCreated, ObjectStateBits::kCreated);
  EXPECT_EQ(Object(current_).state, ObjectStateBits::kDormant | ObjectStateBits::kCreated);
  const uint32_t routine = TARN_GUEST_ADDRESS(NativeObjectTestStateFlags);
  EXPECT_EQ(Call(routine, {ObjectStateBits::kCreated | ObjectStateBits::kHidden}), 1u);
  EXPECT_EQ(Call(routine, {0x10000 | ObjectStateBits::kHidden}), 0u);
}

// The setters return nothing, so their part of the test is that the calls come back. The testers
// must answer 0 even when asked for every bit.
TEST_F(NativeTest, WithoutACurrentObjectNothingChanges) {
  SetCurrent(0);
  NativeObjectApplyTypeBits(Bits::kFullTransform, 0);
  NativeObjectSetFlagByte(0xFF, 0);
  NativeObjectSetStateFlags(0xFFFF, 0);
  EXPECT_EQ(NativeObjectTestTypeBits(0xFFFFFFFF), 0u);
  EXPECT_EQ(NativeObjectTestFlagByte(0xFF), 0u);
  EXPECT_EQ(NativeObjectTestStateFlags(0xFFFF), 0u);
}

TEST_F(NativeTest, TheLinkedRecordIsMarkedOnlyWhenIdle) {
  const uint32_t linked = NewZeroed(sizeof(objects::LinkedRecordHead));
  Object(current_).physics = linked;
  // The record is reached through the physics field, so the field and the type bit are both in
  // place before the first call.
  Object(current_).type = Object(current_).type | Bits::kPhysicsRep;
  objects::LinkedRecordHead& head = At<objects::LinkedRecordHead>(linked);
  ObjectMarkLinkedRecord(current_, 0);
  EXPECT_EQ(head.moved, 0);
  ObjectMarkLinkedRecord(current_, 1);
  EXPECT_EQ(head.moved, 1);
  // The mark is taken back first; otherwise the last check could not tell a skipped write from the
  // earlier one.
  head.moved = 0;
  head.busy = 1;
  ObjectMarkLinkedRecord(current_, 1);
  EXPECT_EQ(head.moved, 0);
}

TEST_F(NativeTest, RefreshUpdatesABoundedObjectThatNoUpdateAwaits) {
  struct Case {
    const char* name;
    uint32_t type;
    uint16_t state;
    bool updated;
  } cases[] = {
      {"bounded, nothing pending", Bits::kBoundsBox, 0, true},
      {"an update pending already", Bits::kBoundsBox, ObjectStateBits::kUpdateRequest, false},
      {"updated always", Bits::kBoundsBox | Bits::kLocalBox, 0, false},
      {"no bounds box", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new object, so a box written for one row cannot count for the next. The
    // row's type bits are then or-ed straight into the field.
    const uint32_t object = NewObject(Bits::kPlaced);
    SetBounds(object);
    Object(object).type = Object(object).type | c.type;
    Object(object).state = c.state;
    ObjectRefreshIfUnmarked(object);
    EXPECT_EQ((Object(object).box_written & objects::kBoxWritten) != 0, c.updated);
    // The state must match in both directions: a refresh leaves no request behind, and a request
    // that was pending beforehand is still there.
    EXPECT_EQ(Object(object).state, c.state) << "the request is cleared again";
  }
}

}  // namespace
}  // namespace tarn::natives
