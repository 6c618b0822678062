// The physics-side refresh of matrix-form objects: each piece's box on its node frames times the
// object's matrix, the fallback to the matrix alone, and the scaled form's radii and two-node rule.
#include "game/physics/physics_side_update.h"

#include <gtest/gtest.h>

#include "game/math/aabb.h"
#include "tests/support/shape_list_fixture.h"

namespace tarn::physics {
namespace {

using test::ExpectBox;
using test::Translation;

// Holds one bounds box, one object matrix and a render object with two nodes. The nodes rest on
// different axes, so a box shows which node a piece was placed on.
class PhysicsSideUpdateTest : public test::ShapeListTest {
 protected:
  void SetUp() override {
    ShapeListTest::SetUp();
    bounds_ = NewZeroed(sizeof(math::Aabb));
    transform_ = NewZeroed(sizeof(math::Matrix44));
    // Node 0 rests at (0, 5, 0), node 1 at (0, 0, 7).
    render_ = NewPosedRender({Translation(0, 5, 0), Translation(0, 0, 7)}, {math::kIdentity, math::kIdentity});
  }
  math::Aabb& Bounds() { return At<math::Aabb>(bounds_); }
  // An empty box takes the exact extent of the first piece added, so each case starts from one and
  // sees its own piece alone.
  void Empty() { math::AabbSetEmpty(&Bounds()); }
  void SetTransform(const math::Mat4f& m) { math::Store(At<math::Matrix44>(transform_), m); }
  // The nodes default to 0 and 1, the two that the render object has. The flags decide whether a
  // piece uses them.
  uint32_t Piece(uint8_t kind, std::initializer_list<float> data, uint16_t flags, uint8_t node = 0, uint8_t node2 = 1) {
    const uint32_t e = NewEntry(kind, data, flags);
    Entry(e).node = node;
    Entry(e).node2 = node2;
    return e;
  }
  uint32_t bounds_ = 0, transform_ = 0, render_ = 0;
};

TEST_F(PhysicsSideUpdateTest, PiecesOnTheirNodesTimesTheObjectsMatrix) {
  SetTransform(Translation(10, 0, 0));
  // The unit sphere moves to node 0 at (0, 5, 0) and then by the matrix to (10, 5, 0), which gives
  // the box (9, 4, -1) to (11, 6, 1).
  const uint32_t on_node = Piece(ShapeEntryKind::kSphere, {0, 0, 0, 1}, ShapeEntryFlags::kNodeAttached);
  // One end goes to node 0 and the other to node 1, so after the matrix they are at (10, 5, 0) and
  // (10, 0, 7). With radius 1 the box around both runs from (9, -1, -1) to (11, 6, 8).
  const uint32_t swept = Piece(ShapeEntryKind::kCapsule, {0, 0, 0, 0, 0, 0, 1}, ShapeEntryFlags::kSwept);
  const uint32_t plain = Piece(ShapeEntryKind::kSphere, {0, 0, 0, 1}, 0);
  // Node 9 does not exist in a render object of two nodes. The piece is not dropped but falls back
  // to the matrix alone, so its box equals that of the piece on no node.
  const uint32_t missing_node = Piece(ShapeEntryKind::kSphere, {0, 0, 0, 1}, ShapeEntryFlags::kSwept, 0, 9);
  const struct {
    const char* name;
    uint32_t piece;
    uint32_t render;
    math::Vec3f min, max;
  } cases[] = {
      {"on its node", on_node, render_, {9, 4, -1}, {11, 6, 1}},
      {"swept between its nodes", swept, render_, {9, -1, -1}, {11, 6, 8}},
      {"on no node", plain, render_, {9, -1, -1}, {11, 1, 1}},
      {"without a render object", on_node, 0, {9, -1, -1}, {11, 1, 1}},
      {"a node frame that cannot be had", missing_node, render_, {9, -1, -1}, {11, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Empty();
    PhysicsSideUpdateMatrix(NewList({c.piece}), bounds_, transform_, c.render);
    ExpectBox(Bounds(), c.min, c.max);
  }

  // The pieces grow the bounds the object already has, and no pieces leave them as they are.
  math::Store(Bounds().min, {0, 0, 0});
  math::Store(Bounds().max, {10.5f, 0.5f, 0.5f});
  // The 0 in the list is an empty slot and is skipped. The sphere spans 9 to 11 in x and -1 to 1
  // in y and z, so it extends the old bounds to (0, -1, -1) and (11, 1, 1) while the old minimum x
  // of 0 stays.
  PhysicsSideUpdateMatrix(NewList({0, plain}), bounds_, transform_, render_);
  ExpectBox(Bounds(), {0, -1, -1}, {11, 1, 1});
  PhysicsSideUpdateMatrix(NewList({}), bounds_, transform_, render_);
  ExpectBox(Bounds(), {0, -1, -1}, {11, 1, 1});
}

TEST_F(PhysicsSideUpdateTest, TheScaledFormScalesRadiiAndSweepsOnlyCapsules) {
  // Rows of length 2 at (10, 0, 0).
  SetTransform({{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {10, 0, 0, 1}}});
  const uint32_t plain = Piece(ShapeEntryKind::kSphere, {0, 0, 0, 1}, 0);
  // The matrix scales the node's rest position as well: (0, 5, 0) becomes (0, 10, 0), and radius 2
  // gives 8 to 12 in y.
  const uint32_t on_node = Piece(ShapeEntryKind::kSphere, {0, 0, 0, 1}, ShapeEntryFlags::kNodeAttached);
  // The ends land at (10, 10, 0) and (10, 0, 14), and the radius becomes 2, so the box reaches 12
  // in y and 16 in z.
  const uint32_t capsule = Piece(ShapeEntryKind::kCapsule, {0, 0, 0, 0, 0, 0, 1}, ShapeEntryFlags::kSwept);
  const uint32_t swept_point = Piece(ShapeEntryKind::kTwoPoint, {0, 0, 0, 0, 0, 0}, ShapeEntryFlags::kSwept);
  const struct {
    const char* name;
    uint32_t piece;
    math::Vec3f min, max;
  } cases[] = {
      {"the radius times the scale", plain, {8, -2, -2}, {12, 2, 2}},
      {"on its node, the node's rest scaled by the matrix", on_node, {8, 8, -2}, {12, 12, 2}},
      {"a capsule between its nodes", capsule, {8, -2, -2}, {12, 12, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Empty();
    // The scale is passed apart from the matrix and has to match the length of its rows, here 2.
    // The matrix places the centres and the number enlarges the radii.
    PhysicsSideUpdateScaled(NewList({c.piece}), bounds_, transform_, 0, render_, 2.0f);
    ExpectBox(Bounds(), c.min, c.max);
  }
  // A two-node piece of another kind adds nothing: the box keeps the piece before it.
  Empty();
  PhysicsSideUpdateScaled(NewList({swept_point}), bounds_, transform_, 0, render_, 2.0f);
  // The bounds were emptied just before, so a box that is still invalid proves that the piece
  // added not even a point.
  EXPECT_FALSE(math::AabbIsValid(&Bounds()));
  PhysicsSideUpdateScaled(NewList({plain, swept_point}), bounds_, transform_, 0, render_, 2.0f);
  ExpectBox(Bounds(), {8, -2, -2}, {12, 2, 2});
}

}  // namespace
}  // namespace tarn::physics
