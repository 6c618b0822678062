// The natives that move the current object, called through the VM's native-call path.
#include "game/natives/position_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/objects/object_services.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;
using objects::ObjectStateBits;
using Bits = objects::ObjectTypeBits;

// Tests act on the current object, which the natives find by themselves; it is never passed as an
// argument.
class PositionNativesTest : public test::NativeTest {
 protected:
  // Sets both the physics pointer and the type bit that declares it, so that the object counts as
  // having a linked record. A busy value other than 0 keeps that record from being marked as
  // moved.
  uint32_t Linked(uint32_t object, uint8_t busy) {
    const uint32_t linked = NewZeroed(sizeof(objects::LinkedRecordHead));
    At<objects::LinkedRecordHead>(linked).busy = busy;
    Object(object).physics = linked;
    Object(object).type = Object(object).type | Bits::kPhysicsRep;
    return linked;
  }
  uint8_t Moved(uint32_t linked) { return At<objects::LinkedRecordHead>(linked).moved; }
};

// The object goes from (1, 1, 1) to (11, 21, 31), and the offset (10, 20, 30) is added to each
// child: (2, 3, 4) becomes (12, 23, 34) and (-1, 0, 1) becomes (9, 20, 31).
TEST_F(PositionNativesTest, ChildrenMoveByTheObjectsOffset) {
  objects::GameObjectApplyTypeWord(current_, Bits::kPlaced | Bits::kFullTransform | Bits::kChildTable);
  // With kFullTransform the transform is a 4x4 float matrix whose position is the fourth row, 48
  // bytes in. Without that bit the position lies at the start, as for child a.
  math::Store(At<math::Vec3>(Object(current_).transform + 48), {1, 1, 1});
  const uint32_t a = NewObject(Bits::kPlaced);
  const uint32_t b = NewObject(Bits::kPlaced | Bits::kFullTransform);
  math::Store(At<math::Vec3>(Object(a).transform), {2, 3, 4});
  math::Store(At<math::Vec3>(Object(b).transform + 48), {-1, 0, 1});
  // The null in the middle must be skipped without ending the walk, or b would stay behind.
  SetChildren(current_, {a, 0, b});
  const uint32_t own = Linked(current_, 0);
  const uint32_t idle = Linked(a, 0);
  const uint32_t busy = Linked(b, 1);
  Call(TARN_GUEST_ADDRESS(NativeObjectSetPosition), {NewVec({11, 21, 31})});
  EXPECT_EQ(Position(current_), (Vec3f{11, 21, 31}));
  EXPECT_EQ(Position(a), (Vec3f{12, 23, 34}));
  EXPECT_EQ(Position(b), (Vec3f{9, 20, 31}));
  EXPECT_EQ(Moved(own), 1);
  EXPECT_EQ(Moved(idle), 1);
  // The busy flag holds back only the mark; b itself has moved, as its position above shows.
  EXPECT_EQ(Moved(busy), 0) << "a busy linked record is left unmarked";
}

// Children follow only if the type word says there is a child table. A list in the component
// record is not enough.
TEST_F(PositionNativesTest, WithoutAChildListTheObjectMovesAlone) {
  // A zeroed object has no type bits, so it has no place yet and no declared children.
  const uint32_t unplaced = NewZeroed(sizeof(objects::GameObject));
  const uint32_t child = NewObject(Bits::kPlaced);
  SetChildren(unplaced, {child});
  SetCurrent(unplaced);
  Call(TARN_GUEST_ADDRESS(NativeObjectSetPosition), {NewVec({5, 6, 7})});
  EXPECT_EQ(Object(unplaced).type & Bits::kPlaced, Bits::kPlaced) << "setting a position places it";
  EXPECT_EQ(Position(unplaced), (Vec3f{5, 6, 7}));
  EXPECT_EQ(Position(child), (Vec3f{0, 0, 0}));

  // A placed object whose component record holds a list, but whose type word lacks the bit.
  math::Store(At<math::Vec3>(Object(current_).transform), {1, 1, 1});
  SetChildren(current_, {child});
  SetCurrent(current_);
  Call(TARN_GUEST_ADDRESS(NativeObjectSetPosition), {NewVec({4, 4, 4})});
  EXPECT_EQ(Position(current_), (Vec3f{4, 4, 4}));
  EXPECT_EQ(Position(child), (Vec3f{0, 0, 0})) << "the list is not the object's children without the bit";
}

// Moving an object with a bounds box writes the box at once, unless an update request is already
// pending. The state word keeps its value in both cases, so the move neither adds nor clears a
// request.
TEST_F(PositionNativesTest, ABoundsBoxObjectIsRefreshedOnce) {
  struct Case {
    const char* name;
    uint16_t state;
    bool refreshed;
  } cases[] = {{"no request pending", 0, true}, {"a request pending", ObjectStateBits::kUpdateRequest, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewObject(Bits::kPlaced | Bits::kBoundsBox);
    SetBounds(object, objects::kBoundsBoxBytes);
    Object(object).state = c.state;
    SetCurrent(object);
    Call(TARN_GUEST_ADDRESS(NativeObjectSetPosition), {NewVec({1, 2, 3})});
    EXPECT_EQ(Object(object).state, c.state);
    EXPECT_EQ((Object(object).box_written & objects::kBoxWritten) != 0, c.refreshed);
  }
}

// The point is taken into view space, scaled by the wanted depth over its own depth, and taken
// back. With the view shifted by 2, (3, 3, 4) becomes (3, 3, 6), half of that is (1.5, 1.5, 3),
// and back in the world it is (1.5, 1.5, 1).
TEST_F(PositionNativesTest, PlacementAtAViewDepth) {
  const uint32_t renderer = NewZeroed(sizeof(render::SceneRenderer));
  *render::g_renderer = renderer;
  math::Matrix44& view = At<render::SceneRenderer>(renderer).view_matrix;
  const uint32_t routine = TARN_GUEST_ADDRESS(NativeObjectPlaceAtViewDepth);
  struct Case {
    const char* name;
    math::Mat4f view;
    Vec3f point;
    float depth;
    Vec3f expected;
  } cases[] = {
      {"identity", math::kIdentity, {2, 4, 8}, 4, {1, 2, 4}},
      {"view moved back by 2", {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 2, 1}}}, {3, 3, 4}, 3, {1.5f, 1.5f, 1}},
      {"depth zero keeps the object", math::kIdentity, {1, 1, 0}, 5, {1.5f, 1.5f, 1}},
  };
  // The order of the cases matters: the depth-zero case expects the position left by the case
  // before it, since it must not move the object.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    math::Store(view, c.view);
    Call(routine, {NewVec(c.point), c.depth});
    EXPECT_EQ(Position(current_), c.expected);
  }
  *render::g_renderer = 0;
  // The same input gave (1, 2, 4) in the first case, so the unchanged position shows that nothing
  // was placed.
  Call(routine, {NewVec({2, 4, 8}), 4.0f});
  EXPECT_EQ(Position(current_), (Vec3f{1.5f, 1.5f, 1})) << "no renderer";
}

// The script's (x, y, z) becomes (x, z + height, -y), so (1, 2, 3) lands at (1, 3 + h, -2) before
// any shift.
TEST_F(PositionNativesTest, AnAnchorShiftsThePlacementOnItsGrid) {
  Object(current_).type = Object(current_).type | Bits::kRenderObject;
  Object(current_).render = NewZeroed(sizeof(render::RenderObject));
  const float d = objects::kAnchorStep, h = objects::kAnchorHeight;
  // The modes number a 3x3 grid: the remainder by 3 shifts x and the quotient shifts the script's
  // y, each by -d, 0 or +d. Mode 2 is thus x + d and y - d, and mode 4 is the centre. Low bytes
  // past 8, such as 9 and 0xFF, shift nothing.
  struct Case {
    uint32_t mode;  // as the script passes it: only its low byte counts
    Vec3f position;
  } cases[] = {
      {4, {1, 3 + h, -2}},          {0, {1 - d, 3 + h, -(2 - d)}}, {8, {1 + d, 3 + h, -(2 + d)}},
      {2, {1 + d, 3 + h, -(2 - d)}}, {6, {1 - d, 3 + h, -(2 + d)}}, {9, {1, 3 + h, -2}},
      {0x104, {1, 3 + h, -2}},       {0x1FF, {1, 3 + h, -2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Call(TARN_GUEST_ADDRESS(NativeObjectPlaceAnchored), {1.0f, 2.0f, 3.0f, c.mode});
    EXPECT_EQ(Position(current_), c.position);
  }
}

TEST_F(PositionNativesTest, AnAnchoredObjectTakesFullWeightAndTheAnchorBits) {
  // Neither a level record nor a parts object: the object stays.
  Call(TARN_GUEST_ADDRESS(NativeObjectPlaceAnchored), {5.0f, 5.0f, 5.0f, 4u});
  EXPECT_EQ(Position(current_), (Vec3f{0, 0, 0}));

  Object(current_).type = Object(current_).type | Bits::kRenderObject | Bits::kPartsObject;
  const uint32_t level = NewZeroed(sizeof(render::RenderObject));
  Object(current_).render = level;
  render::RenderObject& r = At<render::RenderObject>(level);
  // Starts with the link bits set but without kLightLinked, and with a kept weight scale, so both
  // removals can be seen. kPositionOnly must survive.
  r.flags = render::RenderObjectFlags::kKeepWeightScale | render::RenderObjectFlags::kPositionOnly |
            (render::RenderObjectFlags::kLightLinkBits & ~render::RenderObjectFlags::kLightLinked);
  r.weight = 10;
  r.weight_scale = 3;
  r.held_byte = 0x77;
  const uint32_t parts = NewZeroed(sizeof(objects::PartsObjectHead));
  Extension(current_).parts = parts;
  At<objects::PartsObjectHead>(parts).flags = 0x8001;
  Call(TARN_GUEST_ADDRESS(NativeObjectPlaceAnchored), {0.0f, 0.0f, 0.0f, 4u});
  EXPECT_EQ(r.flags, render::RenderObjectFlags::kFullWeight | render::RenderObjectFlags::kPositionOnly)
      << "full weight drops the kept scale, and no light link keeps its link bits";
  EXPECT_EQ(r.weight_scale, 255);
  // The product is worked out again from the new scale: 10 * 255 = 2550.
  EXPECT_EQ(r.weight_product, 2550);
  EXPECT_EQ(r.held_byte, 0);
  // Two bits, 0xA, are added to 0x8001, and the bits already set stay.
  EXPECT_EQ(At<objects::PartsObjectHead>(parts).flags, 0x800B);
  EXPECT_EQ(Position(current_), (Vec3f{0, objects::kAnchorHeight, 0}));
}

}  // namespace
}  // namespace tarn::natives
