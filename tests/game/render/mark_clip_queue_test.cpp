// The per-frame clip pass and its edge walk over candidate triangles: neighbours only from the
// kit's list, folds clipped, open borders where the list has no neighbour, the quad moved into the
// shape's frame and back, and requests whose mark is gone dropped.
#include <gtest/gtest.h>

#include "game/render/marks/mark_clip_queue.h"
#include "game/render/marks/mark_edge_walk.h"
#include "game/render/marks/mark_overlaps.h"
#include "game/render/marks/mark_place.h"
#include "game/render/marks/mark_pool.h"
#include "tests/game/render/mark_place_fixture.h"

namespace tarn::render::test {
namespace {

// The folded sheet with a fifth, flat triangle that shares the fold's edge x = 2.
MeshSpec SheetWithFlatLedge() {
  MeshSpec mesh = FoldedSheet();
  mesh.positions.push_back({3, 1, 0});
  mesh.indices.insert(mesh.indices.end(), {1, 8, 2});
  return mesh;
}

class MarkClipQueueTest : public MarkPlaceTest {
 protected:
  // A quad whose edge from vertex 1 (2.1, 0.7) to vertex 0 (1.1, 0.7) leaves triangle 0 by x = 2.
  uint32_t EdgeQuad() {
    const int32_t node = core::ShapeNodeCreate(manager_, NewOwner(), AddClass(1.0f), 1, 0);
    const uint32_t quad = core::ShapeBlockCreate(manager_, node, core::MarkQuadKind::kQuad);
    core::ShapeBlock& q = At<core::ShapeBlock>(quad);
    const Vec3f corners[4] = {{1.1f, 0.7f, 0}, {2.1f, 0.7f, 0}, {2.1f, 1.7f, 0}, {1.1f, 1.7f, 0}};
    for (int i = 0; i < 4; ++i) {
      math::Store(q.vertices[i].position, corners[i]);
      q.vertices[i].colour = 0x00FF0000;
    }
    return quad;
  }
  uint32_t Candidates(const std::vector<uint32_t>& list) {
    const uint32_t at = NewZeroed(uint32_t(4 * list.size() + 4));
    for (size_t i = 0; i < list.size(); ++i) At<orvix::be<uint32_t>>(at + uint32_t(4 * i)) = list[i];
    return at;
  }
};

TEST_F(MarkClipQueueTest, TheWalkFindsNeighboursOnlyInItsCandidateList) {
  const uint32_t shape = NewMeshShape(NewActor(), SheetWithFlatLedge());
  const uint32_t collision = NewZeroed(sizeof(physics::CollisionRecord));
  At<physics::CollisionRecord>(collision).kit_shape = shape;
  orvix::physics::KitTriangleMeshArrays arrays;
  ASSERT_TRUE(physics::CollisionRecordMesh(collision, &arrays));
  const MarkMeshView mesh{arrays.triangle_count, arrays.indices, arrays.vertex_count, arrays.positions};
  struct Case {
    const char* name;
    std::vector<uint32_t> candidates;
    uint32_t depth;
    Vec3f moved;
    uint32_t alpha;
  } cases[] = {
      {"the fold in the list: clipped by its angle", {1, 3}, 0, {2, 0.7f, 0}, 21},
      {"the fold missing: an open border", {1, 2}, 0, {2, 0.7f, 0}, 0},
      {"an empty list: an open border", {}, 0, {2, 0.7f, 0}, 0},
      {"the flat ledge first: walked on, not clipped", {4, 3}, 0, {2.1f, 0.7f, 0}, 255},
      {"the fold first: clipped", {3, 4}, 0, {2, 0.7f, 0}, 21},
      {"an index past the mesh is passed over", {99, 3}, 0, {2, 0.7f, 0}, 21},
      {"the eleventh level returns at once", {3}, 10, {2.1f, 0.7f, 0}, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t quad = EdgeQuad();
    const uint32_t v0 = quad, v1 = quad + uint32_t(sizeof(core::MarkVertex));
    MarkEdgeWalk(manager_, v1, v0, &mesh, uint32_t(c.candidates.size()), Candidates(c.candidates), 0, c.depth,
                 kMarkNoExcludedEdge);
    ExpectNear({math::Load(At<core::MarkVertex>(v1).position), math::Load(At<core::MarkVertex>(v0).position)},
               {c.moved, {1.1f, 0.7f, 0}});
    EXPECT_EQ(BaseAlpha(At<core::MarkVertex>(v1)), c.alpha);
  }
  // Without a mesh nothing is walked.
  const uint32_t quad = EdgeQuad();
  MarkEdgeWalk(manager_, quad + uint32_t(sizeof(core::MarkVertex)), quad, nullptr, 0, Candidates({}), 0, 0,
               kMarkNoExcludedEdge);
  EXPECT_EQ(float(At<core::MarkVertex>(quad + uint32_t(sizeof(core::MarkVertex))).position.x), 2.1f);
}

TEST_F(MarkClipQueueTest, QueuedQuadsAreClippedInTheShapesFrame) {
  struct Case {
    const char* name;
    bool attached;     // the body's variant has an actor: the mark rides on the shape
    bool mesh_shape;   // the slot's kit shape is the sheet, else a box (no candidates)
    std::vector<Vec3f> corners;
  } cases[] = {
      {"attached: stays in the shape's frame", true, true, {{1.1f, 0.7f, 0}, {2, 0.7f, 0}, {2, 1.7f, 0}, {1.1f, 1.7f, 0}}},
      {"in world space: into the shape's frame and back", false, true,
       {{6.1f, 0.7f, 0}, {7, 0.7f, 0}, {7, 1.7f, 0}, {6.1f, 1.7f, 0}}},
      // No candidates: the diagonal and the fold are both open borders, and the last walk sees
      // vertex 3 already on the diagonal.
      {"a box shape gives no triangles", true, false, {{1.1f, 0.7f, 0}, {2, 0.7f, 0}, {2, 1.64f, 0}, {1.1f, 1.1f, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t owner = NewOwner();
    const uint32_t object = NewMarkedObject(owner);
    const uint32_t actor = NewActor({5, 0, 0});
    const uint32_t sheet = NewMeshShape(actor, FoldedSheet());
    SetModel(object, {sheet});
    SetBody(object, {c.mesh_shape ? sheet : NewBoxShape(actor, {3, 3, 3})});
    if (!c.attached) {
      const uint32_t definition = At<physics::PhysicsBody>(Object(object).physics).definition;
      At<physics::BodyVariant>(At<physics::BodyDefinition>(definition).variants).actor_count = 0;
    }
    ASSERT_NE(MarkPlace(manager_, NewHit(object, {.point = {6.6f, 1.2f, 0}}), AddClass(1.0f), 0), 0u);
    ASSERT_EQ(Mgr().clip_requests.count, 1);
    MarkClipQueueRun(0);
    EXPECT_EQ(Mgr().clip_requests.count, 0);
    ExpectNear(Positions(QuadOf(At<RenderObject>(owner).shape_chain)), c.corners, 2e-5f);
  }
}

TEST_F(MarkClipQueueTest, RequestsWhoseMarkIsGoneAreDropped) {
  const uint32_t owner = NewOwner();
  const uint32_t object = NewMarkedObject(owner);
  const uint32_t sheet = NewMeshShape(NewActor(), FoldedSheet());
  SetModel(object, {sheet});
  SetBody(object, {sheet});
  const uint32_t cls = AddClass(1.0f);
  ASSERT_NE(MarkPlace(manager_, NewHit(object, {.point = {1.6f, 1.2f, 0}}), cls, 0), 0u);
  // The node is freed and taken by another owner before the pass runs.
  const int32_t node = At<RenderObject>(owner).shape_chain;
  ChainNodeRemove(manager_, node);
  const uint32_t other = NewOwner();
  ASSERT_EQ(core::ShapeNodeCreate(manager_, other, cls, 1, 0), node);
  const uint32_t quad = core::ShapeBlockCreate(manager_, node, core::MarkQuadKind::kQuad);
  math::Store(At<core::ShapeBlock>(quad).vertices[1].position, {2.1f, 0.7f, 0});
  MarkClipQueueRun(0);
  EXPECT_EQ(Mgr().clip_requests.count, 0);
  EXPECT_EQ(float(At<core::ShapeBlock>(quad).vertices[1].position.x), 2.1f);
  // An empty queue stays empty.
  MarkClipQueueRun(0);
  EXPECT_EQ(Mgr().clip_requests.count, 0);
}

TEST_F(MarkClipQueueTest, OnlySimilarMarksCountAsPilingUp) {
  const uint32_t owner = NewOwner();
  const uint32_t cls = AddClass(1.0f), other_cls = AddClass(1.0f);
  // Older marks: each a quad with vertex 0 and 2 around its centre and a packed tangent.
  struct Older {
    uint32_t cls;
    Vec3f centre;
    uint32_t tangent;
  };
  const uint32_t along_x = 0x1FF, along_y = 0x1FFu << 10;
  const Older older[] = {
      {cls, {0, 0, 0}, along_x},         // counts
      {other_cls, {0, 0, 0}, along_x},   // another class
      {cls, {0, 0, 0}, along_y},         // another plane
      {cls, {0.6f, 0, 0}, along_x},      // beyond the radius 0.5
      {cls, {0.3f, 0.3f, 0}, along_x},   // counts
  };
  for (const Older& o : older) {
    const int32_t node = core::ShapeNodeCreate(manager_, owner, o.cls, 1, 0);
    core::ShapeBlock& q = At<core::ShapeBlock>(core::ShapeBlockCreate(manager_, node, core::MarkQuadKind::kQuad));
    math::Store(q.vertices[0].position, {o.centre.x - 0.1f, o.centre.y - 0.1f, 0});
    math::Store(q.vertices[2].position, {o.centre.x + 0.1f, o.centre.y + 0.1f, 0});
    q.vertices[0].tangent = o.tangent;
  }
  const int32_t newest = core::ShapeNodeCreate(manager_, owner, cls, 1, 0);
  float fade = -1;
  EXPECT_EQ(MarkCountOverlaps(manager_, newest, {0, 0, 0}, {1, 0, 0}, &fade, 0.5f), MarkOverlap::kFaded);
  EXPECT_FLOAT_EQ(fade, 1.0f - 2 * kMarkOverlapFadeStep);
  EXPECT_EQ(MarkCountOverlaps(manager_, newest, {5, 5, 0}, {1, 0, 0}, &fade, 0.5f), MarkOverlap::kNone);
  EXPECT_EQ(fade, 1.0f);
  EXPECT_EQ(MarkCountOverlaps(manager_, 999, {0, 0, 0}, {1, 0, 0}, &fade, 0.5f), MarkOverlap::kNone);
}

}  // namespace
}  // namespace tarn::render::test
