// The object transform accessors: both transform forms, placement, bounds, updates, scale, the
// second flag byte and the level record.
#include "game/math/object_transform.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "game/math/float_util.h"
#include "game/objects/game_object.h"
#include "game/render/render_object.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::math {
namespace {

using objects::ObjectStateBits;
using Bits = objects::ObjectTypeBits;

// Objects and records are reached through 32-bit heap addresses, with 0 standing for none. The
// helpers supply source vectors and objects whose bounds reveal whether an update ran.
class ObjectTransformTest : public test::GameObjectTest {
 protected:
  // A Vec3 in the heap.
  uint32_t NewVec3(Vec3f v) {
    const uint32_t at = NewZeroed(sizeof(Vec3));
    Store(At<Vec3>(at), v);
    return at;
  }
  // A placed object with a 24-byte bounds record, whose world box shows whether an update ran.
  uint32_t NewBoundedObject(uint32_t type) {
    const uint32_t object = NewObject(Bits::kPlaced | type);
    SetBounds(object, objects::kLocalBoxBoundsBytes);
    // The record is attached before the type bit is set, so the bit names a record that exists.
    Object(object).type = Object(object).type | Bits::kBoundsBox;
    return object;
  }
  bool Updated(uint32_t object) { return (Object(object).box_written & objects::kBoxWritten) != 0; }
};

TEST_F(ObjectTransformTest, PositionsLieWhereTheFormPutsThem) {
  const uint32_t position_only = NewObject(Bits::kPlaced | Bits::kSavedTransform);
  const uint32_t full = NewObject(Bits::kTransformBits);
  // The position-only form packs two 12-byte vectors, the position at 0 and the saved one at 12.
  // The full form holds two 64-byte matrices, each with its position in the fourth row: 48, and 64
  // + 48 = 112.
  EXPECT_EQ(ObjectPositionPtr(position_only), Object(position_only).transform + 0);
  EXPECT_EQ(ObjectSavedPositionPtr(position_only), Object(position_only).transform + 12);
  EXPECT_EQ(ObjectPositionPtr(full), Object(full).transform + 48);
  EXPECT_EQ(ObjectSavedPositionPtr(full), Object(full).transform + 112);
}

TEST_F(ObjectTransformTest, SetPositionPlacesAnObjectFirst) {
  const uint32_t object = NewObject(Bits::kSavedTransform);
  ASSERT_EQ(Object(object).transform, 0u);
  ObjectSetPosition(object, NewVec3({1, 2, 3}));
  // Placing adds kPlaced but not kFullTransform, so the object gets the position-only form and
  // keeps its kSavedTransform bit.
  EXPECT_EQ(Object(object).type, Bits::kPlaced | Bits::kSavedTransform);
  ASSERT_NE(Object(object).transform, 0u);
  const Vec3f p = Position(object);
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 2.0f);
  EXPECT_EQ(p.z, 3.0f);
}

TEST_F(ObjectTransformTest, SetPositionWritesNothingWhenTheObjectCannotBePlaced) {
  const uint32_t object = NewObject(0);
  // The source has to be allocated now, because nothing can be once the heap has been filled.
  const uint32_t source = NewVec3({1, 2, 3});
  // Nothing more from the system, and the heap filled to its last small block.
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  // Each size from 16 MiB down to 8 bytes is taken until the allocation returns 0, so that the
  // smaller sizes use up the gaps which the larger ones leave.
  for (uint32_t size = 0x1000000; size >= 8; size /= 2) {
    while (core::NewLocked(size) != 0) {
    }
  }
  ObjectSetPosition(object, source);
  // The type bit has to stay clear along with the address; a placed object without a record would
  // mislead later readers of the type word.
  EXPECT_EQ(Object(object).type & Bits::kPlaced, 0u);
  EXPECT_EQ(Object(object).transform, 0u) << "the position is not written through a null record";
}

TEST_F(ObjectTransformTest, SetPositionCopiesTheWordsExactly) {
  const uint32_t object = NewObject(Bits::kPlaced | Bits::kFullTransform);
  const uint32_t transform = Object(object).transform;
  const uint32_t source = NewZeroed(12);
  const uint32_t words[3] = {0x7FC12345, 0x80000000, 0xFF800001};  // a NaN payload, −0, another NaN
  // The words are stored and compared as integers, because a copy through a float could quiet the
  // signalling NaN 0xFF800001 to 0xFFC00001.
  for (int i = 0; i < 3; ++i) At<orvix::be<uint32_t>>(source + 4 * i) = words[i];
  ObjectSetPosition(object, source);
  EXPECT_EQ(Object(object).transform, transform) << "a placed object keeps its record";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(At<orvix::be<uint32_t>>(transform + 48 + 4 * i), words[i]);
  EXPECT_EQ(Matrix(object).m[0][0], 1.0f) << "the axes are untouched";
}

TEST_F(ObjectTransformTest, TranslateAddsToThePosition) {
  const uint32_t object = NewObject(Bits::kPlaced | Bits::kFullTransform);
  Store(At<Vec3>(ObjectPositionPtr(object)), {1, 2, 3});
  ObjectTranslate(object, NewVec3({0.5f, -2, 10}));
  const Vec3f p = Position(object);
  EXPECT_EQ(p.x, 1.5f);
  EXPECT_EQ(p.y, 0.0f);
  EXPECT_EQ(p.z, 13.0f);
}

// Child lists hold children that are not placed yet (the child move places them), and the natives
// that carry children along translate every child.
TEST_F(ObjectTransformTest, TranslatingAnObjectWithoutAPositionChangesNothing) {
  const uint32_t object = NewObject(Bits::kSavedTransform);
  ASSERT_EQ(Object(object).transform, 0u);
  ObjectTranslate(object, NewVec3({0.5f, -2, 10}));
  EXPECT_EQ(Object(object).type, Bits::kSavedTransform) << "translating places nothing";
  EXPECT_EQ(Object(object).transform, 0u);
}

TEST_F(ObjectTransformTest, MarkAndUpdateRaisesTheRequestOnlyForTheUpdate) {
  // Starting from 0 shows that the request raised for the update is lowered again, and 0x1234
  // shows that the word's other bits come back unchanged.
  for (uint16_t flags : {uint16_t(0x0000), uint16_t(0x1234)}) {
    SCOPED_TRACE(flags);
    const uint32_t object = NewBoundedObject(0);
    Object(object).state = flags;
    ObjectMarkAndUpdate(object);
    EXPECT_TRUE(Updated(object));
    EXPECT_EQ(Object(object).state, flags);
  }
}

TEST_F(ObjectTransformTest, UpdateIfMarkedRunsOnlyWhenAsked) {
  struct Case {
    const char* name;
    uint32_t type;
    uint16_t state;
    bool updated;
  } cases[] = {
      {"an update request", 0, ObjectStateBits::kUpdateRequest, true},
      {"an object always due", Bits::kLocalBox, 0, true},
      {"other state bits", 0, 0x000F, false},
      {"neither", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new object, so the mark left by one update cannot count for the next case.
    const uint32_t object = NewBoundedObject(0);
    Object(object).type = Object(object).type | c.type;
    Object(object).state = c.state;
    ObjectUpdateIfMarked(object);
    EXPECT_EQ(Updated(object), c.updated);
  }
}

TEST_F(ObjectTransformTest, MinScaleIsTheShortestAxisRow) {
  const uint32_t object = NewObject(Bits::kPlaced | Bits::kFullTransform);
  // The axis rows have the lengths 2, 3 and √(0.09 + 0.16) = 0.5. The position row (5, 5, 5) is no
  // axis and does not count.
  Store(Matrix(object), {{{0, 2, 0, 0}, {0, 0, 3, 0}, {0.3f, 0, 0.4f, 0}, {5, 5, 5, 1}}});
  EXPECT_NEAR(ObjectMinScale(object), 0.5f, 1e-6f);
  // This makes the last row's length NaN, and the minimum becomes NaN although the other two
  // lengths are valid.
  Matrix(object).m[2][2] = std::nanf("");
  EXPECT_TRUE(std::isnan(ObjectMinScale(object))) << "a NaN second operand wins";
  const uint32_t position_only = NewObject(Bits::kPlaced);
  // Read as an axis row, these values would give a length of about 12.1; an object without axes
  // has the scale 1 instead.
  Store(At<Vec3>(Object(position_only).transform), {7, 7, 7});
  EXPECT_EQ(ObjectMinScale(position_only), 1.0f);
}

TEST_F(ObjectTransformTest, MaxScaleIsTheLongestAxisRowTiesToTheLaterOne) {
  const uint32_t object = NewObject(Bits::kPlaced | Bits::kFullTransform);
  // The first three cases put the longest row in places 0, 1 and 2 in turn; the last two have a
  // tie for the longest, between rows 0 and 1 and then between rows 0 and 2.
  const struct {
    float x, y, z;  // the rows' lengths, along their own axes
    float expected;
  } cases[] = {{2, 1, 1, 2}, {1, 3, 2, 3}, {1, 2, 4, 4}, {2, 2, 1, 2}, {2, 1, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Store(Matrix(object), {{{c.x, 0, 0, 0}, {0, c.y, 0, 0}, {0, 0, c.z, 0}, {5, 5, 5, 1}}});
    EXPECT_NEAR(ObjectMaxScaleB(object), c.expected, 1e-6f);
  }
  // Here a NaN in the last row is passed over and 3 remains, unlike in ObjectMinScale, where a NaN
  // in the same place decides the result.
  Store(Matrix(object), {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, std::nanf(""), 0}, {5, 5, 5, 1}}});
  EXPECT_NEAR(ObjectMaxScaleB(object), 3.0f, 1e-6f) << "a NaN length loses to the one before it";
  // A position only is never read as a matrix.
  const uint32_t position_only = NewObject(Bits::kPlaced);
  // With no record behind the object, a result of 1 shows that the form is checked before any
  // matrix is read.
  Object(position_only).transform = 0;
  EXPECT_EQ(ObjectMaxScaleB(position_only), 1.0f);
}

TEST_F(ObjectTransformTest, TheSecondFlagByteIsMasked) {
  const uint32_t object = NewObject(0);
  Object(object).flags11 = 0xB5;
  // The second argument gives the bits and the third the mask: the masked bits are cleared first
  // and the new ones then set, (0xB5 & ~0x0F) | 0x0A = 0xBA.
  ObjectSetFlagByteMasked(object, 0x0A, 0x0F);
  EXPECT_EQ(Object(object).flags11, 0xBA);
  ObjectSetFlagByteMasked(object, 0x01, 0x01);
  EXPECT_EQ(Object(object).flags11, 0xBB) << "a bit in both mask and bits ends up set";

  Object(object).type = Bits::kPartsObject;
  Extension(object).parts = 0;
  ObjectSetFlagByteMasked(object, 0, 1);  // no parts object yet: nothing else to clear
  const uint32_t parts = NewZeroed(4);
  At<uint8_t>(parts + 3) = 0x77;
  At<uint8_t>(parts + 2) = 0x66;
  Extension(object).parts = parts;
  // The flag byte is already 0xBA from the call without a parts object, so this call changes no
  // bit in it and still clears the whole byte at offset 3 of the parts object. The byte at offset
  // 2 stays.
  ObjectSetFlagByteMasked(object, 0, 1);
  EXPECT_EQ(At<uint8_t>(parts + 3), 0);
  EXPECT_EQ(At<uint8_t>(parts + 2), 0x66);
  EXPECT_EQ(Object(object).flags11, 0xBA);
}

TEST_F(ObjectTransformTest, SetBoundsNeedsABoundsBox) {
  const uint32_t box = NewZeroed(24);
  // Six different NaN patterns show both the order of the words and that they are copied bit for
  // bit; as floats they could not be compared.
  for (uint32_t i = 0; i < 6; ++i) At<orvix::be<uint32_t>>(box + 4 * i) = 0x7FC00000 + i;
  const uint32_t object = NewObject(0);
  objects::ObjectBounds& b = SetBounds(object, objects::kBoundsBoxBytes);
  // The low bits stand for other contents of the word: setting the bounds must add only the top
  // bit, giving 0x80000005.
  Object(object).box_written = 0x00000005;
  ObjectSetBounds(object, box);
  EXPECT_EQ(Object(object).box_written, 0x00000005u);
  // Without the type bit the record stays at zero, even though the object does have one.
  EXPECT_EQ(std::bit_cast<uint32_t>(float(b.world.min.x)), 0u);

  Object(object).type = Bits::kBoundsBox;
  ObjectSetBounds(object, box);
  EXPECT_EQ(Object(object).box_written, 0x80000005u);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(At<orvix::be<uint32_t>>(Object(object).bounds + 4 * i), 0x7FC00000 + i);
  }
}

// A type word stored with bits whose records nobody built leaves the record addresses at 0: the
// readers must not follow them.
TEST_F(ObjectTransformTest, RecordsThatTheTypeWordNamesButNobodyBuiltAreNotFollowed) {
  const uint32_t box = NewVec3({1, 2, 3});
  // The type word now builds a bounds record: give the bit without one.
  const uint32_t bounded = NewObject(0);
  Object(bounded).type = Bits::kBoundsBox;
  // The test means something only if the bit is set and the record is missing, so it stops here if
  // a record was built after all.
  ASSERT_EQ(Object(bounded).bounds, 0u);
  ObjectSetBounds(bounded, box);
  EXPECT_EQ(Object(bounded).box_written, 0u) << "no bounds record: no bounds changed";

  const uint32_t with_parts = NewObject(0);
  Object(with_parts).type = Bits::kPartsObject;
  ASSERT_EQ(Object(with_parts).ext, 0u);
  ObjectSetFlagByteMasked(with_parts, 0x02, 0x03);
  // The missing extension stops only the step that concerns the parts object; the flag byte itself
  // is still written, (0 & ~0x03) | 0x02.
  EXPECT_EQ(Object(with_parts).flags11, 0x02);

  const uint32_t with_sound = NewObject(0);
  Object(with_sound).type = Bits::kSoundRecord | Bits::kExtension;
  ASSERT_EQ(Object(with_sound).ext, 0u);
  EXPECT_EQ(ObjectSoundRecord(with_sound), 0u);
}

TEST_F(ObjectTransformTest, TheSoundRecordNeedsBothBits) {
  const uint32_t object = NewObject(0);
  // The address is present from the start, so a result of 0 in the loop comes from the type bits
  // and not from an empty field.
  Extension(object).sound_emitter = 0x12345678;
  for (uint32_t type : {0u, Bits::kSoundRecord, Bits::kExtension}) {
    Object(object).type = type;
    EXPECT_EQ(ObjectSoundRecord(object), 0u) << type;
  }
  Object(object).type = Bits::kSoundRecord | Bits::kExtension;
  EXPECT_EQ(ObjectSoundRecord(object), 0x12345678u);
}

TEST_F(ObjectTransformTest, LevelsRoundToNearestAndCarryTheirProduct) {
  struct Case {
    // The level is the fraction times 255, rounded to nearest: 0.5 gives 127.5 and so 128, 0.001
    // gives 0.255 and so 0, and 0.003 gives 0.765 and so 1. A NaN gives 0.
    float fraction;
    uint8_t level;
  } cases[] = {{1.0f, 255}, {0.0f, 0}, {0.5f, 128}, {-0.0f, 0}, {0.001f, 0}, {0.003f, 1}, {std::nanf(""), 0}};
  const uint32_t record = NewZeroed(sizeof(render::RenderObject));
  render::RenderObject& r = At<render::RenderObject>(record);
  r.weight_scale = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    // A value that no case expects makes a missing write visible, also where the product is 0.
    r.weight_product = 0xFFFF;
    PartRecordSetLevel(record, c.fraction);
    EXPECT_EQ(r.weight, c.level);
    // The product has to be renewed together with the level; for a fraction of 0.5 it is 128 · 200
    // = 25600.
    EXPECT_EQ(r.weight_product, c.level * 200);
  }
}

}  // namespace
}  // namespace tarn::math
