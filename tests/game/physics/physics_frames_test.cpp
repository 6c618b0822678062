// Frames of an object, of a skeleton node and of a shape-list entry, and the attachment frame
// built from them: the missing-data cases give the identity, translations carry the object's
// largest scale, and kind-5 entries take their fixed turns.
#include "game/physics/physics_frames.h"

#include <gtest/gtest.h>

#include "game/math/types.h"
#include "tests/support/shape_list_fixture.h"

namespace tarn::physics {
namespace {

using objects::ObjectTypeBits;
using test::ExpectMatrix;
using test::Translation;

class PhysicsFramesTest : public test::ShapeListTest {
 protected:
  // Node 0 rests at (1, 2, 3) and is posed a quarter turn about z; node 1 rests at (0, 0, 5) and
  // has no pose matrix.
  uint32_t NewSkeleton() {
    return NewPosedRender({Translation(1, 2, 3), Translation(0, 0, 5)}, {test::TurnZ(0, 0, 0)});
  }
};

TEST_F(PhysicsFramesTest, TheObjectsMatrixOrItsPositionOnTheIdentity) {
  math::Matrix44 out;
  ObjectWorldMatrix(&out, NewFramed(ObjectTypeBits::kFullTransform, kDoubled));
  ExpectMatrix(out, kDoubled, 0);
  ObjectWorldMatrix(&out, NewFramed(0, Translation(4, 5, 6)));
  ExpectMatrix(out, Translation(4, 5, 6), 0);
}

TEST_F(PhysicsFramesTest, NodeFramesInTheObjectsSpace) {
  const uint32_t skeleton = NewSkeleton();
  const uint32_t no_table = NewPosedRender({}, {});
  At<render::MeshSet>(At<render::RenderObject>(no_table).mesh_set).node_table = 0;
  const struct {
    const char* name;
    uint32_t type;
    uint32_t render;
    uint8_t node;
    uint8_t use_pose;
    math::Mat4f want;
  } cases[] = {
      {"the rest matrix, translation scaled", kFramed, skeleton, 0, 0, Translation(2, 4, 6)},
      {"posed: rest × pose", kFramed, skeleton, 0, 1, test::TurnZ(-4, 2, 6)},
      {"a node without a pose matrix rests", kFramed, skeleton, 1, 1, Translation(0, 0, 10)},
      {"a node equal to the count: identity, unscaled", kFramed, skeleton, 2, 1, math::kIdentity},
      {"no render object", ObjectTypeBits::kFullTransform, skeleton, 0, 1, math::kIdentity},
      {"no node table", kFramed, no_table, 0, 1, math::kIdentity},
      {"a position-only object: unscaled", ObjectTypeBits::kRenderObject, skeleton, 0, 0, Translation(1, 2, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    math::Matrix44 out;
    math::Store(out, Translation(9, 9, 9));
    ObjectNodeFrame(&out, NewFramed(c.type, kDoubled, c.render), c.node, c.use_pose);
    ExpectMatrix(out, c.want);
  }
}

TEST_F(PhysicsFramesTest, ShapeEntryFramesOnTheObjectOrOnTheirNode) {
  const uint32_t skeleton = NewSkeleton();
  const uint32_t sphere = NewEntry(ShapeEntryKind::kSphere, {1, 2, 3, 1});
  const uint32_t on_node = NewEntry(ShapeEntryKind::kSphere, {1, 0, 0, 1}, ShapeEntryFlags::kNodeAttached);
  const uint32_t on_posed_node = NewEntry(ShapeEntryKind::kSphere, {1, 0, 0, 1}, ShapeEntryFlags::kNodeAttached);
  const uint32_t shapeless = NewEntry(ShapeEntryKind::kNone, {});
  const uint32_t list = NewList({sphere, 0, on_node, on_posed_node, shapeless});
  const struct {
    const char* name;
    uint8_t entry;
    uint8_t use_pose;
    math::Mat4f want;
  } cases[] = {
      {"its own pose, translation scaled", 0, 0, Translation(2, 4, 6)},
      {"an empty slot", 1, 0, math::kIdentity},
      {"an index past the list", 5, 0, math::kIdentity},
      {"on its node, the centre scaled along the node's rows", 2, 0, Translation(4, 4, 6)},
      {"on its posed node", 3, 1, test::TurnZ(-4, 4, 6)},
      {"no volume: the object's origin", 4, 0, math::kIdentity},
  };
  const uint32_t object = NewFramed(kFramed, kDoubled, skeleton);
  GiveList(object, list);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    math::Matrix44 out;
    math::Store(out, Translation(9, 9, 9));
    ShapeEntryFrame(&out, object, c.entry, c.use_pose);
    ExpectMatrix(out, c.want);
  }
  SCOPED_TRACE("an object whose type has no shape list");
  math::Matrix44 out;
  ShapeEntryFrame(&out, NewFramed(kFramed, kDoubled, skeleton), 0, 0);
  ExpectMatrix(out, math::kIdentity);
}

TEST_F(PhysicsFramesTest, CapsuleEntriesTakeTheQuarterTurnOnANodeAndTheFixedTurnOnRequest) {
  const uint32_t skeleton = NewSkeleton();
  // Along x from the origin: its own pose has rows (0, 0, 1), (1, 0, 0), (0, 1, 0) at (1, 0, 0).
  const std::initializer_list<float> along_x = {0, 0, 0, 2, 0, 0, 1};
  const struct {
    const char* name;
    uint16_t flags;
    math::Mat4f want;
  } cases[] = {
      {"own pose", 0, {{{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 1}}}},
      // The fixed turn: row 1 takes row 2, row 2 takes row 1 negated.
      {"own pose, fixed turn but no quarter turn", ShapeEntryFlags::kExtraTurn,
       {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {1, 0, 0, 1}}}},
      // On node 1 (identity rows at (0, 0, 5)): the quarter turn swaps rows 0 and 1, negating the new 1.
      {"on a node: the quarter turn", ShapeEntryFlags::kNodeAttached,
       {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 5, 1}}}},
      {"on a node: the quarter turn, then the fixed turn", ShapeEntryFlags::kNodeAttached | ShapeEntryFlags::kExtraTurn,
       {{{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {1, 0, 5, 1}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t capsule = NewEntry(ShapeEntryKind::kCapsule, along_x, c.flags);
    Entry(capsule).node = 1;
    const uint32_t object = NewFramed(kFramed, math::kIdentity, skeleton);
    GiveList(object, NewList({capsule}));
    math::Matrix44 out;
    ShapeEntryFrame(&out, object, 0, 0);
    ExpectMatrix(out, c.want);
  }
}

TEST_F(PhysicsFramesTest, AttachmentFramesAreOrthonormalAndWithoutScale) {
  const uint32_t skeleton = NewSkeleton();
  // A placed box whose placement block is all zero: taken as no rotation, its translation kept.
  const uint32_t flat = NewEntry(ShapeEntryKind::kBoxHalfExtents,
                                 {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1});
  const uint32_t object = NewFramed(kFramed, kDoubled, skeleton);
  GiveList(object, NewList({flat}));
  const struct {
    const char* name;
    uint8_t flags;
    uint8_t index;
    math::Mat4f want;
  } cases[] = {
      {"the object, rows normalised", 0x00, 0, Translation(100, 0, 0)},
      {"inactive does not stop it", 0x80, 0, Translation(100, 0, 0)},
      {"the object, orthonormalised", 0x0C, 0, Translation(100, 0, 0)},
      // Node 0's posed frame (scaled translation (-4, 2, 6)) carried by the unscaled object.
      {"a node", 0x04, 0, test::TurnZ(96, 2, 6)},
      {"a node, inactive", 0x84, 0, test::TurnZ(96, 2, 6)},
      {"a degenerate shape entry", 0x08, 0, Translation(102, 2, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AttachmentRef ref = {c.flags, c.index};
    math::Matrix44 out;
    AttachmentFrameGet(&out, &ref, object);
    ExpectMatrix(out, c.want, 1e-4f);
  }
}

}  // namespace
}  // namespace tarn::physics
