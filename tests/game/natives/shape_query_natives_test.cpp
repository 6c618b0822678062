// The current object's shape natives through the VM's native-call path: a list of every kind with
// empty slots between, indices past the count and 255, points on faces and surfaces, NaN and huge
// points, unreadable vectors, and an object without a list or without a current object.
#include "game/natives/shape_query_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "game/math/matrix_inverse.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;
using Kind = physics::ShapeEntryKind;
using math::Vec3f;

constexpr uint16_t kPoint = 0x0020;  // takes point queries (and size queries)
constexpr uint16_t kSize = 0x0010;   // size queries only
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Gives the current object a list of seven slots covering the shape kinds, one of them empty, and
// queries it by index, by id and by point. The slot order set up here is what the index numbers in
// the tests refer to. Tests that need other conditions change the flags, the transform or the
// current object after SetUp.
class ShapeQueryTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    objects::GameObjectApplyTypeWord(current_, Object(current_).type | Bits::kPlaced | Bits::kFullTransform);
    // With an identity transform world points equal local ones, so the tests can give points in
    // the shapes' own coordinates until one of them changes the matrix.
    math::Store(Matrix(current_), math::kIdentity);
    // Slots: 0 sphere, 1 empty, 2 box, 3 oriented box, 4 capsule, 5 segment, 6 size-only sphere.
    sphere_ = NewShape(Kind::kSphere, kPoint, 7);
    math::Store(Vol<math::Sphere>(sphere_).centre, {10, 0, 0});
    Vol<math::Sphere>(sphere_).radius = 2.0f;
    box_ = NewShape(Kind::kBoxCorners, kPoint, 8);
    math::Store(Vol<math::Aabb>(box_).min, {-1, -1, -1});
    math::Store(Vol<math::Aabb>(box_).max, {1, 1, 1});
    obox_ = NewShape(Kind::kBoxHalfExtents, kPoint, 9);
    math::OrientedBoxShape& ob = Vol<math::OrientedBoxShape>(obox_);
    // These are half extents, so after the turn below the box spans x from -3 to 3 and y from 19
    // to 21.
    ob.ex = 1.0f, ob.ey = 3.0f, ob.ez = 1.0f;
    // Turned a quarter about z (its y extent lies along world x) and placed at (0, 20, 0).
    math::Store(ob.placement, {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 20, 0, 1}}});
    capsule_ = NewShape(Kind::kCapsule, kPoint, 7);
    math::Store(Vol<math::Capsule>(capsule_).p0, {0, 0, 30});
    // The ends differ by (0, 3, 4), which makes the axis exactly 5 long with its middle at (0,
    // 1.5, 32).
    math::Store(Vol<math::Capsule>(capsule_).p1, {0, 3, 34});
    Vol<math::Capsule>(capsule_).radius = 0.5f;
    // The volume stays zeroed, so both points lie at the origin. A query there starting at slot 3
    // must still find nothing, although the entry has the point flag.
    segment_ = NewShape(Kind::kTwoPoint, kPoint, 10);
    sized_ = NewShape(Kind::kSphere, kSize, 11);
    // Shares its centre with sphere_ but is larger: (12.01, 0, 0) is 2.01 away, outside radius 2
    // and inside 4, so a hit there would mean the flag was ignored.
    math::Store(Vol<math::Sphere>(sized_).centre, {10, 0, 0});
    Vol<math::Sphere>(sized_).radius = 4.0f;
    SetList({sphere_, 0, box_, obox_, capsule_, segment_, sized_});
  }
  uint32_t NewShape(uint8_t kind, uint16_t flags, uint8_t id) {
    const uint32_t e = NewZeroed(sizeof(physics::ShapeEntry));
    physics::ShapeEntry& s = At<physics::ShapeEntry>(e);
    s.kind = kind;
    s.flags = flags;
    s.variant = id;
    // Every id word names its shape and its slot: word 7 of the shape with id 8 is 0x807.
    for (uint32_t i = 0; i < physics::kShapeEntryIdCount; ++i) s.ids[i] = uint16_t(0x100 * id + i);
    return e;
  }
  // Views the entry's volume as the type that fits its kind. Nothing checks the match, so T has to
  // agree with the kind given to NewShape.
  template <typename T>
  T& Vol(uint32_t entry) {
    return At<T>(entry + physics::kShapeVolumeOffset);
  }
  // Builds the list and marks the object as having one; both the pointer and the type bit are
  // needed. The count is a single byte, so at most 255 entries fit. A zero entry makes an empty
  // slot, and the array ends with one spare zero word.
  void SetList(const std::vector<uint32_t>& entries) {
    const uint32_t list = NewZeroed(sizeof(physics::ShapeList));
    const uint32_t array = NewZeroed(uint32_t(4 * entries.size() + 4));
    for (size_t i = 0; i < entries.size(); ++i) At<orvix::be<uint32_t>>(array + 4 * uint32_t(i)) = entries[i];
    At<physics::ShapeList>(list).entries = array;
    At<physics::ShapeList>(list).entry_count = uint8_t(entries.size());
    Extension(current_).physics_side = list;
    Object(current_).type = Object(current_).type | Bits::kPhysicsSide;
  }
  uint32_t U8(uint32_t routine, std::vector<test::NativeArg> args) { return Call(routine, std::move(args)); }
  uint32_t Found(Vec3f p, uint32_t first = 0) {
    return Call(TARN_GUEST_ADDRESS(NativeFindShapeAtPoint), {NewVec(p), first});
  }
  // The output starts at -7, so a native that writes nothing can be told apart from one that
  // writes the neutral vector.
  Vec3f Centre(uint32_t index) {
    const uint32_t out = NewVec({-7, -7, -7});
    Call(TARN_GUEST_ADDRESS(NativeGetShapeCentre), {out, index});
    return Vec(out);
  }

  uint32_t sphere_ = 0, box_ = 0, obox_ = 0, capsule_ = 0, segment_ = 0, sized_ = 0;
};

TEST_F(ShapeQueryTest, CountKindsWordsAndIds) {
  EXPECT_EQ(U8(TARN_GUEST_ADDRESS(NativeGetShapeCount), {}), 7u);
  struct Case {
    uint32_t index, valid, kind;
  };
  // An empty slot below the count is a valid index of kind 0, while 7, the count itself, is not
  // valid. 0x102 is taken by its low byte and reads slot 2.
  for (const Case c : std::vector<Case>{{0, 1, Kind::kSphere}, {1, 1, 0}, {3, 1, Kind::kBoxHalfExtents},
                                        {6, 1, Kind::kSphere}, {7, 0, 0}, {255, 0, 0}, {0x102, 1, Kind::kBoxCorners}}) {
    EXPECT_EQ(U8(TARN_GUEST_ADDRESS(NativeIsShapeIndexValid), {c.index}), c.valid) << c.index;
    EXPECT_EQ(U8(TARN_GUEST_ADDRESS(NativeGetShapeKind), {c.index}), c.kind) << c.index;
  }
  const uint32_t word = TARN_GUEST_ADDRESS(NativeGetShapeWord);
  EXPECT_EQ(U8(word, {2u, 0u}), 0x800u);
  EXPECT_EQ(U8(word, {2u, 7u}), 0x807u);
  EXPECT_EQ(U8(word, {2u, 9u}), 0x807u) << "slots past the last read the last";
  EXPECT_EQ(U8(word, {2u, 255u}), 0x807u);
  EXPECT_EQ(U8(word, {1u, 0u}), 0u) << "empty slot";
  EXPECT_EQ(U8(word, {200u, 0u}), 0u);
  // The lookup goes by the variant byte and not by the id words: 9 belongs to the oriented box in
  // slot 3. The sphere and the capsule share 7.
  const uint32_t by_id = TARN_GUEST_ADDRESS(NativeFindShapeById);
  EXPECT_EQ(U8(by_id, {7u}), 0u) << "the lower of two";
  EXPECT_EQ(U8(by_id, {9u}), 3u);
  EXPECT_EQ(U8(by_id, {0u}), kNoShape) << "the empty slot has no id";
  EXPECT_EQ(U8(by_id, {255u}), kNoShape);
}

TEST_F(ShapeQueryTest, SizesOnlyForSpheresAndCapsulesThatAnswerThem) {
  const uint32_t radius = TARN_GUEST_ADDRESS(NativeGetShapeRadius), length = TARN_GUEST_ADDRESS(NativeGetShapeLength);
  EXPECT_EQ(CallFloat(radius, {0u}), 2.0f);
  EXPECT_EQ(CallFloat(radius, {6u}), 4.0f) << "size queries without point queries";
  EXPECT_EQ(CallFloat(radius, {4u}), 0.5f);
  EXPECT_EQ(CallFloat(length, {4u}), 5.0f);
  // Covers each slot except the capsule's, then the count and 255: a sphere has a radius but no
  // length.
  for (uint32_t index : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 255u}) EXPECT_EQ(CallFloat(length, {index}), kZero) << index;
  for (uint32_t index : {1u, 2u, 3u, 5u, 7u, 255u}) EXPECT_EQ(CallFloat(radius, {index}), kZero) << index;
  // The radius read as 2 above with the same index, so the cleared flags alone turn the answer to
  // zero.
  At<physics::ShapeEntry>(sphere_).flags = 0;
  EXPECT_EQ(CallFloat(radius, {0u}), kZero) << "neither query flag";
}

TEST_F(ShapeQueryTest, CentresInTheShapesOwnCoordinates) {
  EXPECT_EQ(Centre(0), (Vec3f{10, 0, 0}));
  EXPECT_EQ(Centre(2), (Vec3f{0, 0, 0}));
  EXPECT_EQ(Centre(3), (Vec3f{0, 20, 0}));
  // A capsule's centre is the midpoint of its ends: (0, 0, 30) and (0, 3, 34) give (0, 1.5, 32).
  EXPECT_EQ(Centre(4), (Vec3f{0, 1.5f, 32}));
  EXPECT_EQ(Centre(1), (Vec3f{kZero, kZero, kZero}));
  EXPECT_EQ(Centre(255), (Vec3f{kZero, kZero, kZero}));
  // Following a node of an object without a render object: the shape's own centre.
  At<physics::ShapeEntry>(sphere_).flags = kPoint | physics::ShapeEntryFlags::kNodeAttached;
  At<physics::ShapeEntry>(sphere_).node = 3;
  EXPECT_EQ(Centre(0), (Vec3f{10, 0, 0}));
  // An output the script cannot have written to is left alone.
  Call(TARN_GUEST_ADDRESS(NativeGetShapeCentre), {0u, 0u});
  // Nothing is asserted after these two calls; they pass by returning without a fault.
  Call(TARN_GUEST_ADDRESS(NativeGetShapeCentre), {0x10u, 0u});
}

TEST_F(ShapeQueryTest, PointsFindTheLowestShapeThatHoldsThem) {
  struct Case {
    Vec3f p;
    uint32_t first, found;
    const char* what;
  };
  // The boundary rows fix the rules: a sphere holds its surface, a box does not hold its faces.
  // The capsule point (0, 1.5, 32.2) is 0.12 from the axis, within 0.5. At 1e38 a squared distance
  // overflows a float to infinity, which must count as outside.
  const std::vector<Case> cases = {
      {{10, 0, 0}, 0, 0, "sphere centre"},
      {{12, 0, 0}, 0, 0, "on the sphere's surface: inside"},
      {{12.01f, 0, 0}, 0, kNoShape, "just outside the sphere; the size-only sphere is never found"},
      {{10, 0, 0}, 1, kNoShape, "the sphere lies before the first index"},
      {{0, 0, 0}, 0, 2, "box"},
      {{1, 0, 0}, 0, kNoShape, "on a face of the box: outside"},
      {{2.5f, 20, 0}, 0, 3, "the oriented box's long side lies along x"},
      {{0, 22, 0}, 0, kNoShape, "its short side along y"},
      {{0, 1.5f, 32.2f}, 0, 4, "near the capsule's axis"},
      {{0, 0, 29.6f}, 3, 4, "within the radius past end A"},
      {{0, 0, 0}, 3, kNoShape, "past the box's slot"},
      {{0, 0, 0}, 7, kNoShape, "first at the count"},
      {{0, 0, 0}, 255, kNoShape, "first 255"},
      {{kNaN, 0, 0}, 0, kNoShape, "NaN x"},
      {{0, kNaN, 30}, 0, kNoShape, "NaN y"},
      {{1e38f, 1e38f, 1e38f}, 0, kNoShape, "huge"},
      {{-1e38f, 0, 30}, 0, kNoShape, "huge near the capsule"},
      {{std::numeric_limits<float>::infinity(), 0, 0}, 0, kNoShape, "infinite"},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.p, c.first), c.found) << c.what;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindShapeAtPoint), {0u, 0u}), kNoShape) << "null point";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindShapeAtPoint), {0x20u, 0u}), kNoShape) << "unmapped point";
}

TEST_F(ShapeQueryTest, PointsAreTakenIntoTheObjectsFrame) {
  // Turned a quarter about z and moved by (100, 0, 0): world (100, 10, 0) is local (10, 0, 0).
  math::Store(Matrix(current_), {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {100, 0, 0, 1}}});
  EXPECT_EQ(Found({100, 10, 0}), 0u);
  // Here (10, 0, 0) becomes (-90, 0, 0) after the translation and (0, 90, 0) after the turn, where
  // there is no shape.
  EXPECT_EQ(Found({10, 0, 0}), kNoShape);
  // An object holding only a position is moved by it, not read as a matrix.
  const uint32_t placed = NewObject(Bits::kPlaced);
  math::Store(At<math::Vec3>(Object(placed).transform), {0, 0, -50});
  // Both objects share one list, so a different answer can only come from the way the point was
  // moved.
  Extension(placed).physics_side = Extension(current_).physics_side;
  Object(placed).type = Object(placed).type | Bits::kPhysicsSide;
  SetCurrent(placed);
  // Subtracting the position gives (10, 0, 0), the sphere's centre. The next point becomes (10, 0,
  // 50), which is past every shape.
  EXPECT_EQ(Found({10, 0, -50}), 0u);
  EXPECT_EQ(Found({10, 0, 0}), kNoShape);
  // A singular transform inverts to the identity.
  SetCurrent(current_);
  // The identity also drops the translation. Had (5, 5, 5) still been subtracted, the point would
  // become (5, -5, -5) and miss the sphere.
  math::Store(Matrix(current_), {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {5, 5, 5, 1}}});
  EXPECT_EQ(Found({10, 0, 0}), 0u);
}

TEST_F(ShapeQueryTest, WithoutAListOrAnObjectEveryNativeIsNeutral) {
  // The first pass clears only the type bit and leaves the list pointer in place, so the bit must
  // be what decides. The second pass has no current object at all.
  for (const bool object : {true, false}) {
    if (object) {
      Object(current_).type = Object(current_).type & ~Bits::kPhysicsSide;
    } else {
      SetCurrent(0);
    }
    EXPECT_EQ(U8(TARN_GUEST_ADDRESS(NativeGetShapeCount), {}), 0u);
    EXPECT_EQ(U8(TARN_GUEST_ADDRESS(NativeIsShapeIndexValid), {0u}), 0u);
    EXPECT_EQ(U8(TARN_GUEST_ADDRESS(NativeGetShapeKind), {0u}), 0u);
    EXPECT_EQ(U8(TARN_GUEST_ADDRESS(NativeGetShapeWord), {0u, 0u}), 0u);
    EXPECT_EQ(U8(TARN_GUEST_ADDRESS(NativeFindShapeById), {7u}), kNoShape);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetShapeRadius), {0u}), kZero);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetShapeLength), {4u}), kZero);
    EXPECT_EQ(Centre(0), (Vec3f{kZero, kZero, kZero}));
    EXPECT_EQ(Found({10, 0, 0}), kNoShape);
  }
}

// Calls the box test directly on host values, without the VM, to check each axis on its own.
TEST(PointInBoxStrictTest, StrictOnEveryAxisAndNaNOutside) {
  math::Aabb box;
  math::Store(box.min, {0, 0, 0});
  math::Store(box.max, {1, 2, 3});
  struct Case {
    Vec3f p;
    uint32_t in;
  };
  // The three rows after the first put one coordinate on a face: x at the minimum, y and z at the
  // maximum. Comparisons with NaN are false, so the point must count as inside only when every
  // comparison holds; rejecting points beyond a face would let NaN in.
  for (const Case c : std::vector<Case>{{{0.5f, 1, 1}, 1},
                                        {{0, 1, 1}, 0},
                                        {{0.5f, 2, 1}, 0},
                                        {{0.5f, 1, 3}, 0},
                                        {{kNaN, 1, 1}, 0},
                                        {{0.5f, kNaN, 1}, 0},
                                        {{0.5f, 1, kNaN}, 0}}) {
    math::Vec3 p;
    math::Store(p, c.p);
    EXPECT_EQ(PointInBoxStrict(&p, &box), c.in) << c.p;
  }
}

}  // namespace
}  // namespace tarn::natives
