// The object services that the transform accessors rely on: the transform record that a type word
// builds, the state-flag rules, the linked record's idle test and the update of the world box.
#include "game/objects/object_services.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/math/aabb.h"
#include "game/math/matrix_point.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"
#include "game/render/render_object.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::objects {
namespace {

using Bits = ObjectTypeBits;

// Guest records are named by 32-bit words, with 0 for no record. GameObjectApplyTypeWord can
// replace an object's transform record, so these helpers take the object and look its record up
// again on each call instead of holding on to a pointer.
class ObjectServicesTest : public test::GameObjectTest {
 protected:
  // Compares with exact equality, which holds because the tests look for values that were stored
  // or carried over, not for results of arithmetic that could round.
  void ExpectMatrix(uint32_t object, const math::Mat4f& expected) {
    const math::Mat4f m = math::Load(Matrix(object));
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_EQ(m[i][j], expected[i][j]) << "row " << i << " column " << j;
  }
  // The heap header sits 8 bytes before the payload. The size it holds is the block's, so callers
  // compare it with HeapBlockSizeFor of the payload bytes, not with the payload size itself.
  uint32_t BlockSize(uint32_t payload) { return At<core::HeapBlock>(payload - 8).size(); }
};

// The pointer itself is compared: rebuilding the record for an unchanged word could move it and
// leave any copy of the pointer, such as the render object's, out of date.
TEST_F(ObjectServicesTest, TheSameWordAgainChangesNothing) {
  const uint32_t object = NewObject(Bits::kPlaced);
  const uint32_t transform = Object(object).transform;
  GameObjectApplyTypeWord(object, Bits::kPlaced);
  EXPECT_EQ(Object(object).transform, transform);
}

TEST_F(ObjectServicesTest, APlacedObjectGetsAPositionAtTheOrigin) {
  const uint32_t object = NewObject(Bits::kPlaced);
  EXPECT_EQ(Object(object).type, Bits::kPlaced);
  ASSERT_NE(Object(object).transform, 0u);
  // A bare position is three 4-byte floats, 12 bytes; the matrix form takes 64, and a saved half
  // doubles either one.
  EXPECT_EQ(BlockSize(Object(object).transform), core::HeapBlockSizeFor(12));
  const math::Vec3f p = Position(object);
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(p.z, 0.0f);
}

TEST_F(ObjectServicesTest, ALinkedRecordBringsAnIdentityMatrix) {
  const uint32_t object = NewObject(Bits::kPhysicsRep);
  // One requested bit stores three: the linked record needs a full matrix, so the stored word
  // differs from the one passed in. Code that compares type words has to expect such additions.
  EXPECT_EQ(Object(object).type, Bits::kPhysicsRep | Bits::kPlaced | Bits::kFullTransform);
  EXPECT_EQ(BlockSize(Object(object).transform), core::HeapBlockSizeFor(64));
  ExpectMatrix(object, math::kIdentity);
}

// Goes from the 12-byte form to the matrix and back. Growing puts (1, 2, 3) into row 3 of an
// identity; shrinking keeps row 3 alone, so the 0.5 in the axis rows is lost while the edited z of
// -4 survives.
TEST_F(ObjectServicesTest, ThePositionCarriesOverBetweenTheForms) {
  const uint32_t object = NewObject(Bits::kPlaced);
  math::Store(At<math::Vec3>(Object(object).transform), {1, 2, 3});
  GameObjectApplyTypeWord(object, Bits::kPlaced | Bits::kFullTransform);
  ExpectMatrix(object, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}});
  Matrix(object).m[0][1] = 0.5f;
  Matrix(object).m[3][2] = -4.0f;
  GameObjectApplyTypeWord(object, Bits::kPlaced);
  const math::Vec3f p = Position(object);
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 2.0f);
  EXPECT_EQ(p.z, -4.0f);
}

TEST_F(ObjectServicesTest, ASavedHalfStartsAsTheIdentityAtTheOrigin) {
  const uint32_t object = NewObject(Bits::kPlaced | Bits::kFullTransform);
  Matrix(object).m[3][0] = 7.0f;
  // Adding the saved half moves the record from 64 to 128 bytes. The current matrix stays first
  // and keeps its 7, while the second matrix at +64 begins as the identity and not as a copy of
  // the current one.
  GameObjectApplyTypeWord(object, Bits::kTransformBits);
  EXPECT_EQ(BlockSize(Object(object).transform), core::HeapBlockSizeFor(128));
  EXPECT_EQ(Matrix(object).m[3][0], 7.0f);
  const math::Mat4f saved = math::Load(At<math::Matrix44>(Object(object).transform + 64));
  EXPECT_EQ(saved, math::kIdentity);
}

TEST_F(ObjectServicesTest, ASavedPositionFollowsIntoTheMatrixForm) {
  const uint32_t object = NewObject(Bits::kPlaced | Bits::kSavedTransform);
  // In the position form the saved half follows the current position at +12. In the matrix form it
  // lies at +64, so the conversion has to move it as well as widen it: (4, 5, 6) becomes the row
  // (4, 5, 6, 1).
  math::Store(At<math::Vec3>(Object(object).transform + 12), {4, 5, 6});
  GameObjectApplyTypeWord(object, Bits::kTransformBits);
  const math::Mat4f saved = math::Load(At<math::Matrix44>(Object(object).transform + 64));
  EXPECT_EQ(saved[3], (math::Vec4f{4, 5, 6, 1}));
}

TEST_F(ObjectServicesTest, ClearingThePlacedBitFreesTheTransform) {
  const uint32_t object = NewObject(Bits::kPlaced | Bits::kFullTransform);
  const uint32_t transform = Object(object).transform;
  GameObjectApplyTypeWord(object, 0);
  EXPECT_EQ(Object(object).transform, 0u);
  EXPECT_EQ(Object(object).type, 0u);
  EXPECT_TRUE(test::CheckHeapInvariants());
  // Asking for the same size again and getting the old address back shows that the block really
  // returned to the heap, and that the object did not merely forget its pointer.
  EXPECT_EQ(core::NewLocked(sizeof(math::Matrix44)), transform) << "the freed record is the next one handed out";
}

// The full-transform bit alone is enough to own a matrix. The first half builds one from nothing;
// the second drops the placed bit from an existing matrix, which must keep its 0.5 and 7 rather
// than be freed or reset. The record goes only when the word becomes 0.
TEST_F(ObjectServicesTest, AFullTransformHasItsMatrixWithoutThePlacedBit) {
  const uint32_t fresh = NewObject(Bits::kFullTransform);
  ASSERT_NE(Object(fresh).transform, 0u) << "the axis rows need a record to live in";
  EXPECT_EQ(BlockSize(Object(fresh).transform), core::HeapBlockSizeFor(64));
  ExpectMatrix(fresh, math::kIdentity);

  const uint32_t unplaced = NewObject(Bits::kPlaced | Bits::kFullTransform);
  Matrix(unplaced).m[0][1] = 0.5f;
  Matrix(unplaced).m[3][0] = 7.0f;
  GameObjectApplyTypeWord(unplaced, Bits::kFullTransform);
  ASSERT_NE(Object(unplaced).transform, 0u);
  ExpectMatrix(unplaced, {{{1, 0.5f, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {7, 0, 0, 1}}});
  GameObjectApplyTypeWord(unplaced, 0);
  EXPECT_EQ(Object(unplaced).transform, 0u);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(ObjectServicesTest, TheLastReleaseOfAnObjectFreesItsTransform) {
  // The two types cover a pair of positions and a matrix held without the placed bit, so a release
  // that looked at the placed bit alone would leak the second.
  for (uint32_t type : {uint32_t(Bits::kPlaced | Bits::kSavedTransform), uint32_t(Bits::kFullTransform)}) {
    SCOPED_TRACE(type);
    const uint32_t object = NewObject(type);
    // Kept in a local because the object itself may not be read after its last release.
    const uint32_t transform = Object(object).transform;
    ASSERT_NE(transform, 0u);
    // The request is derived from the block, 16 bytes less than its size, so the same body serves
    // both record sizes.
    const uint32_t size = BlockSize(transform) - 16;
    Object(object).count = 2;
    GameObjectRelease(object, 0);
    ASSERT_EQ(Object(object).transform, transform) << "a reference remains";
    GameObjectRelease(object, 0);
    const uint32_t reused = core::NewLocked(size);
    // Two requests are made because the release frees more than the transform, and the first
    // request may be given another freed block.
    const uint32_t reused_again = core::NewLocked(size);
    EXPECT_TRUE(reused == transform || reused_again == transform) << "the transform record is freed with the object";
    EXPECT_TRUE(test::CheckHeapInvariants());
  }
}

// Checks that the type word is made consistent before it is stored: a bit whose key is absent is
// dropped, and a key brings the bits it needs. For example 0x00008008 gains 0x00080300 and is
// stored as 0x00088308, while 0x00008000 alone ends as 0.
TEST_F(ObjectServicesTest, ImpliedBitsComeWithTheirKeys) {
  struct Case {
    const char* name;
    uint32_t wanted;
    uint32_t stored;
  } cases[] = {
      {"render bounds without a render object are dropped", 0x00008000, 0},
      {"render bounds with a render object bring their box and the extension", 0x00008008, 0x00088308},
      {"the grouped bounds key brings its group", 0x00040000, 0x000C0300},
      {"an owner link without bounds is dropped", Bits::kOwnerLink, 0},
      {"a local box brings the bounds box", Bits::kLocalBox, Bits::kLocalBox | Bits::kBoundsBox},
      {"oriented bounds bring the local box", Bits::kOrientedBounds, Bits::kBoundsBits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, so no bit or record left by an earlier word can influence the
    // result.
    const uint32_t object = NewObject(c.wanted);
    EXPECT_EQ(Object(object).type, c.stored);
  }
}

TEST_F(ObjectServicesTest, TheRenderObjectLearnsWhereTheTransformIs) {
  const uint32_t object = NewObject(0);
  // The render bit and its record are put in by hand, so the calls below change only the transform
  // bits. The record is not replaced by them, which keeps the reference r valid throughout.
  Object(object).type = Bits::kRenderObject;
  Object(object).render = NewZeroed(sizeof(render::RenderObject));
  render::RenderObject& r = At<render::RenderObject>(Object(object).render);
  GameObjectApplyTypeWord(object, Bits::kRenderObject | Bits::kPlaced);
  EXPECT_EQ(r.transform, Object(object).transform);
  // The flag tells the renderer how to read the pointer: set, it names a 12-byte position; clear,
  // a matrix. Pointer and flag have to change together, or a position would be read as 64 bytes.
  EXPECT_EQ(r.flags, render::RenderObjectFlags::kPositionOnly);
  GameObjectApplyTypeWord(object, Bits::kRenderObject | Bits::kPlaced | Bits::kFullTransform);
  EXPECT_EQ(r.transform, Object(object).transform);
  EXPECT_EQ(r.flags, 0u);
}

// The rules depend on the type and on the old state as well as on the new flags. Hidden is refused
// to an object with no render or parts object, yet a hidden bit that is already set stays when the
// same flag is passed again.
TEST_F(ObjectServicesTest, StateFlagsKeepTheirRules) {
  struct Case {
    const char* name;
    uint32_t flags;
    uint32_t type;
    uint16_t old;
    uint16_t stored;
  } cases[] = {
      {"hidden wins over shown", 0x0042, Bits::kRenderObject, 0, 0x0040},
      {"shown clears an old hidden", 0x0002, Bits::kRenderObject, 0x0040, 0x0002},
      {"neither without a render or parts object", 0x0042, 0, 0, 0},
      {"dormant wins over keep-active", 0x0021, 0, 0, 0x0020},
      {"no list reset on animated objects", 0x4000, Bits::kAnimation, 0, 0},
      {"a list reset otherwise", 0x4000, 0, 0, 0x4000},
      {"bits past 16 are ignored", 0x10001, 0, 0, 0x0001},
      {"hidden stays when it does not change", 0x0040, 0, 0x0040, 0x0040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewObject(0);
    Object(object).type = c.type;
    Object(object).state = c.old;
    // The render record exists only where the type claims one, since setting flags can write
    // through that pointer.
    if (c.type & Bits::kRenderObject) Object(object).render = NewZeroed(sizeof(render::RenderObject));
    SetObjectFlags(object, c.flags);
    EXPECT_EQ(Object(object).state, c.stored);
  }
}

TEST_F(ObjectServicesTest, TheCreatedBitReachesTheRenderObject) {
  const uint32_t object = NewObject(0);
  Object(object).type = Bits::kRenderObject;
  Object(object).render = NewZeroed(sizeof(render::RenderObject));
  SetObjectFlags(object, ObjectStateBits::kCreated);
  EXPECT_EQ(At<render::RenderObject>(Object(object).render).flags2, render::RenderObjectFlags2::kCreated);
}

// Three things must hold together: type bit 0x80, a record pointer, and a busy field of 0. The
// test starts with the pointer set but the bit missing, then breaks the other two conditions in
// turn.
TEST_F(ObjectServicesTest, TheLinkedRecordIsGivenOnlyWhenIdle) {
  const uint32_t object = NewObject(0);
  const uint32_t linked = NewZeroed(sizeof(LinkedRecordHead));
  Object(object).physics = linked;
  EXPECT_EQ(GetLinkedObjectIfIdle(object), 0u) << "without type bit 0x80";
  Object(object).type = Bits::kPhysicsRep;
  EXPECT_EQ(GetLinkedObjectIfIdle(object), linked);
  At<LinkedRecordHead>(linked).busy = 1;
  EXPECT_EQ(GetLinkedObjectIfIdle(object), 0u);
  Object(object).physics = 0;
  EXPECT_EQ(GetLinkedObjectIfIdle(object), 0u);
}

class ObjectUpdateTest : public ObjectServicesTest {
 protected:
  // A placed object at (1, 2, 3) with a 48-byte bounds record whose local box is ±(1, 2, 3).
  uint32_t NewBoxedObject(uint32_t type) {
    // Only the transform bits go through the type word. The remaining bits are ORed in directly
    // below, so no implied bits are added and the tests get exactly the type they ask for.
    const uint32_t object = NewObject(Bits::kPlaced | (type & Bits::kFullTransform));
    // The position is row 3 of a matrix, 3 * 16 = 48 bytes in, or the whole record in the position
    // form.
    const uint32_t position = Object(object).transform + ((type & Bits::kFullTransform) ? 48 : 0);
    math::Store(At<math::Vec3>(position), {1, 2, 3});
    Object(object).type = Object(object).type | type;
    ObjectBounds& b = SetBounds(object);
    math::Store(b.local.min, {-1, -2, -3});
    math::Store(b.local.max, {1, 2, 3});
    // A value that no expected result uses, so a world box that still holds the 9s was not
    // written.
    math::Store(b.world.min, {9, 9, 9});
    math::Store(b.world.max, {9, 9, 9});
    return object;
  }
  ObjectBounds& Bounds(uint32_t object) { return At<ObjectBounds>(Object(object).bounds); }
  void ExpectWorld(uint32_t object, math::Vec3f min, math::Vec3f max) {
    const math::Vec3f lo = math::Load(Bounds(object).world.min);
    const math::Vec3f hi = math::Load(Bounds(object).world.max);
    EXPECT_EQ(lo.x, min.x);
    EXPECT_EQ(lo.y, min.y);
    EXPECT_EQ(lo.z, min.z);
    EXPECT_EQ(hi.x, max.x);
    EXPECT_EQ(hi.y, max.y);
    EXPECT_EQ(hi.z, max.z);
  }
};

TEST_F(ObjectUpdateTest, WithoutARequestOrALocalBoxNothingChanges) {
  const uint32_t object = NewBoxedObject(Bits::kBoundsBox);
  GameObjectUpdate(object, 0.5f);
  ExpectWorld(object, {9, 9, 9}, {9, 9, 9});
  EXPECT_EQ(Object(object).box_written, 0u);
}

TEST_F(ObjectUpdateTest, TheQuickUpdateMovesTheLocalBoxToThePosition) {
  const uint32_t object = NewBoxedObject(Bits::kLocalBox | Bits::kBoundsBox | Bits::kFullTransform);
  Matrix(object).m[0][0] = 2.0f;  // scaled, but the state does not ask for the scale
  GameObjectUpdate(object, 123.0f);
  // The local box ±(1, 2, 3) moved by (1, 2, 3) spans 0 to 2, 0 to 4 and 0 to 6. Had the row scale
  // of 2 been applied, x would run from -1 to 3, as in the next test.
  ExpectWorld(object, {0, 0, 0}, {2, 4, 6});
  EXPECT_EQ(Object(object).box_written, kBoxWritten);
}

TEST_F(ObjectUpdateTest, TheQuickUpdateScalesWhenAsked) {
  const uint32_t object = NewBoxedObject(Bits::kLocalBox | Bits::kBoundsBox | Bits::kFullTransform);
  // The tolerances live at a fixed guest address; its 4 KB page, found by clearing the low 12
  // bits, must be committed before they can be written.
  CommitOrFail(math::kRowScaleToleranceAddress & ~0xFFFu, 0x1000);
  for (auto& t : At<math::RowScaleTolerance>(math::kRowScaleToleranceAddress).row) t = 0.01f;
  Matrix(object).m[0][0] = 2.0f;
  Object(object).state = ObjectStateBits::kScaledBox;
  GameObjectUpdate(object, 0.5f);
  ExpectWorld(object, {-1, 0, 0}, {3, 4, 6});
}

// With a request but no local-box bit, the box is a cube around the position. The ±(1, 2, 3) in
// the bounds record is ignored because the type does not claim it.
TEST_F(ObjectUpdateTest, ARequestedUpdateBoxesThePosition) {
  const uint32_t object = NewBoxedObject(Bits::kBoundsBox);
  Object(object).state = ObjectStateBits::kUpdateRequest;
  GameObjectUpdate(object, 0.5f);
  const float h = kDefaultBoxHalfSize;
  ExpectWorld(object, {1 - h, 2 - h, 3 - h}, {1 + h, 2 + h, 3 + h});
  EXPECT_EQ(Object(object).box_written, kBoxWritten);
  EXPECT_EQ(Object(object).state, ObjectStateBits::kUpdateRequest) << "the request stays for its caller to clear";
}

// The frozen flag overrides a pending request: the same state rewrote the box in the previous
// test.
TEST_F(ObjectUpdateTest, AFrozenRenderObjectKeepsItsBox) {
  const uint32_t object = NewBoxedObject(Bits::kBoundsBox | Bits::kRenderObject);
  Object(object).render = NewZeroed(sizeof(render::RenderObject));
  At<render::RenderObject>(Object(object).render).flags = render::RenderObjectFlags::kFrozen;
  Object(object).state = ObjectStateBits::kUpdateRequest;
  GameObjectUpdate(object, 0.5f);
  ExpectWorld(object, {9, 9, 9}, {9, 9, 9});
}

// For this type bit the update invalidates the world box and writes no replacement, so box_written
// stays 0 and readers must check the box before using it.
TEST_F(ObjectUpdateTest, AnObjectThatBoxesItselfIsLeftEmpty) {
  const uint32_t object = NewBoxedObject(Bits::kBoundsBox | Bits::kCarriedBit24);
  Object(object).state = ObjectStateBits::kUpdateRequest;
  GameObjectUpdate(object, 0.5f);
  EXPECT_FALSE(math::AabbIsValid(&Bounds(object).world));
  EXPECT_EQ(Object(object).box_written, 0u);
}

}  // namespace
}  // namespace tarn::objects
