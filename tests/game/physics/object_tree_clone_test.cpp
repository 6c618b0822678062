// Copies of object trees: the root placed, its children copied into the copy's table in their
// source's slots and moved with the root, the references the table held given back.
#include "game/physics/object_tree_clone.h"

#include <gtest/gtest.h>

#include "bridge/guest_stack_frame.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/sound/sound_front_end.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

using Bits = objects::ObjectTypeBits;
using State = objects::ObjectStateBits;
using math::Vec3f;

// Compares with == and no tolerance, which holds here because the positions are small whole
// numbers: a copy keeps their bits, and a sum such as 1 + 10 is exactly 11 in a float.
bool Same(const Vec3f& a, const Vec3f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

constexpr uint32_t kPlacedFull = Bits::kPlaced | Bits::kFullTransform;

class ObjectTreeCloneTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    sound::SoundLockStaticInit();
    objects::ObjectLockStaticInit();
  }
  uint32_t NewPlaced(uint32_t type, Vec3f p) {
    const uint32_t object = NewObject(type);
    // Position() reads these bytes back, 48 into the transform block, so a source placed here can
    // be compared with its copy.
    math::Store(At<math::Vec3>(Object(object).transform + 48), p);
    return object;
  }
  uint32_t Child(uint32_t object, uint32_t i) {
    return At<orvix::be<uint32_t>>(objects::ObjectChildAddress(Extension(object).child_table, i));
  }
  // Clones with position p, or with none.
  uint32_t Clone(uint32_t source, const Vec3f* p) {
    // The clone takes its position by guest address, so the value goes into a guest stack slot
    // first, and the frame stays alive during the call. With no position the slot is left
    // unwritten and address 0 is passed.
    bridge::GuestStackFrame frame;
    auto at = frame.Local<math::Vec3>();
    if (p != nullptr) math::Store(*at, *p);
    return GameObjectCloneTree(source, p != nullptr ? at.address() : 0);
  }
};

TEST_F(ObjectTreeCloneTest, AChildlessSourceGivesOneObjectPlacedWhereAsked) {
  const uint32_t source = NewPlaced(kPlacedFull, {1, 2, 3});
  const Vec3f to{-4, 5, 6};
  // Both passes clone the same source, so the second also relies on the first having left it
  // unchanged.
  for (const Vec3f* p : {static_cast<const Vec3f*>(nullptr), &to}) {
    SCOPED_TRACE(p != nullptr);
    const uint32_t copy = Clone(source, p);
    ASSERT_NE(copy, 0u);
    EXPECT_NE(copy, source);
    EXPECT_TRUE(Same(Position(copy), p != nullptr ? to : Vec3f{1, 2, 3}));
    EXPECT_EQ(Object(copy).state & State::kCreated, State::kCreated);
    EXPECT_TRUE(Same(Position(source), Vec3f{1, 2, 3})) << "the source stays where it was";
  }
}

TEST_F(ObjectTreeCloneTest, ChildrenAreCopiedIntoTheirSlotsAndTheSharedReferencesGivenBack) {
  if (!TypeWordMakesExtensions()) GTEST_SKIP() << "the type word makes no extension yet: a copy has no child table";
  const uint32_t source = NewPlaced(kPlacedFull | Bits::kChildTable, {0, 0, 0});
  const uint32_t a = NewPlaced(kPlacedFull, {1, 0, 0});
  const uint32_t b = NewPlaced(kPlacedFull, {0, 2, 0});
  // An entry off the diagonal, which an identity matrix would hold as 0; 0.5 is exact in binary,
  // so == can compare it later.
  Matrix(a).m[0][1] = 0.5f;
  SetChildren(source, {a, 0, b});
  // One reference each to begin with. A table copied with its references would make it 2 and
  // giving them back 1 again, so a missed release shows as 2 and a double one as 0.
  Object(a).count = 1;  // held by the source's table
  Object(b).count = 1;

  const uint32_t copy = Clone(source, nullptr);
  ASSERT_NE(copy, 0u);
  const uint32_t ca = Child(copy, 0), cb = Child(copy, 2);
  ASSERT_NE(ca, 0u);
  ASSERT_NE(cb, 0u);
  EXPECT_NE(ca, a);
  EXPECT_NE(cb, b);
  EXPECT_EQ(Child(copy, 1), 0u) << "an empty slot is skipped";
  EXPECT_EQ(Object(a).count, 1) << "the copy's table released what it held there once";
  EXPECT_EQ(Object(b).count, 1);
  EXPECT_EQ(Object(ca).count, 1) << "the copy's table holds its child copies";
  EXPECT_TRUE(Same(Position(ca), Vec3f{1, 0, 0})) << "without a position nothing moves";
  EXPECT_EQ(float(Matrix(ca).m[0][1]), 0.5f) << "a matrix child takes its source's matrix";
  EXPECT_EQ(Object(ca).state & State::kCreated, State::kCreated);

  // Placed away from the origin, the tree keeps its shape around the root.
  const Vec3f to{10, 20, 30};
  // The source root stands at the origin, so the children move by the whole of (10, 20, 30): the
  // one at (1, 0, 0) lands on (11, 20, 30).
  const uint32_t placed = Clone(source, &to);
  EXPECT_TRUE(Same(Position(placed), to));
  EXPECT_TRUE(Same(Position(Child(placed, 0)), Vec3f{11, 20, 30}));
  EXPECT_TRUE(Same(Position(Child(placed, 2)), Vec3f{10, 22, 30}));
  EXPECT_EQ(Child(source, 0), a) << "the source's table is its own";
  EXPECT_TRUE(Same(Position(a), Vec3f{1, 0, 0}));
}

}  // namespace
}  // namespace tarn::physics
