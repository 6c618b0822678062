// A quad edge clipped across a collision mesh: open borders, folds, nearly coplanar neighbours of
// either winding, split vertices, the depth limit, and meshes whose indices run past their arrays.
#include "game/render/marks/mark_edge_clip.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/core/heap.h"
#include "game/core/shape_manager.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

using core::MarkVertex;
using math::Vec3f;
using Triangle = std::array<uint32_t, 3>;

inline constexpr uint32_t kColour = 0x80FF1234;  // base alpha 0xFF

class MarkEdgeClipTest : public test::GameHeapTest {
 protected:
  MarkMeshView Mesh(const std::vector<Vec3f>& positions, const std::vector<Triangle>& triangles) {
    MarkMeshView mesh;
    mesh.vertex_count = uint32_t(positions.size());
    mesh.triangle_count = uint32_t(triangles.size());
    mesh.positions = core::NewLockedZeroed(uint32_t(positions.size() * sizeof(math::Vec3)));
    mesh.indices = core::NewLockedZeroed(uint32_t(triangles.size() * 12));
    for (size_t i = 0; i < positions.size(); ++i) math::Store(At<math::Vec3>(mesh.positions + uint32_t(i * 12)), positions[i]);
    for (size_t t = 0; t < triangles.size(); ++t) {
      for (uint32_t k = 0; k < 3; ++k) At<orvix::be<uint32_t>>(mesh.indices + uint32_t(t * 12 + k * 4)) = triangles[t][k];
    }
    return mesh;
  }
  // The quad edge: A (u 0) and B (u 1).
  void Edge(Vec3f a, Vec3f b) {
    edge_ = core::NewLockedZeroed(2 * sizeof(MarkVertex));
    for (uint32_t i = 0; i < 2; ++i) {
      MarkVertex& v = Vertex(i);
      math::Store(v.position, i == 0 ? a : b);
      v.colour = kColour;
      v.u = float(i);
      v.v = 2.0f;
    }
  }
  MarkVertex& Vertex(uint32_t i) { return At<MarkVertex>(A() + i * uint32_t(sizeof(MarkVertex))); }
  uint32_t A() { return edge_; }
  uint32_t B() { return edge_ + uint32_t(sizeof(MarkVertex)); }
  Vec3f Position(uint32_t i) { return math::Load(Vertex(i).position); }
  uint32_t BaseAlpha(uint32_t i) { return (uint32_t(Vertex(i).colour) >> 16) & 0xFF; }
  void Walk(const MarkMeshView& mesh, uint32_t t = 0) { MarkMeshEdgeWalk(0, A(), B(), mesh, t, 0, kMarkNoExcludedEdge); }

  uint32_t edge_ = 0;
};

void ExpectAt(Vec3f p, Vec3f expected) {
  EXPECT_FLOAT_EQ(p.x, expected.x);
  EXPECT_FLOAT_EQ(p.y, expected.y);
  EXPECT_FLOAT_EQ(p.z, expected.z);
}

// Triangle 0 in the plane z = 0 with its edge 0 from (0, 0, 0) to (4, 0, 0); below that edge,
// the neighbour that a case gives by its third corner and its winding.
const std::vector<Vec3f> kBase = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};

TEST_F(MarkEdgeClipTest, AtAnOpenBorderTheOuterVertexLandsOnTheBorderWithoutAlpha) {
  const MarkMeshView mesh = Mesh(kBase, {{0, 1, 2}});
  for (bool outer_is_b : {true, false}) {
    SCOPED_TRACE(outer_is_b ? "B outside" : "A outside");
    const Vec3f inside{1, 1, 0}, outside{1, -1, 0};
    Edge(outer_is_b ? inside : outside, outer_is_b ? outside : inside);
    Walk(mesh);
    const uint32_t moved = outer_is_b ? 1 : 0;
    ExpectAt(Position(moved), {1, 0, 0});
    ExpectAt(Position(1 - moved), inside);
    EXPECT_FLOAT_EQ(float(Vertex(moved).u), 0.5f);
    EXPECT_FLOAT_EQ(float(Vertex(moved).v), 2.0f);
    EXPECT_EQ(BaseAlpha(moved), 0u);
    EXPECT_EQ(uint32_t(Vertex(moved).colour) & 0xFF00FFFFu, kColour & 0xFF00FFFFu) << "only the base alpha";
    EXPECT_EQ(uint32_t(Vertex(1 - moved).colour), kColour);
  }
}

TEST_F(MarkEdgeClipTest, AnEdgeInsideTheTriangleChangesNothing) {
  const MarkMeshView mesh = Mesh(kBase, {{0, 1, 2}});
  Edge({1, 1, 0}, {2, 0.5f, 0});
  Walk(mesh);
  ExpectAt(Position(0), {1, 1, 0});
  ExpectAt(Position(1), {2, 0.5f, 0});
  EXPECT_EQ(uint32_t(Vertex(1).colour), kColour);
}

TEST_F(MarkEdgeClipTest, FoldsClipWithTheirSharpnessAndNearlyFlatNeighboursAreWalkedInto) {
  struct Case {
    const char* name;
    Vec3f corner;   // the neighbour's third corner
    bool reversed;  // wound the same way round as triangle 0 over the shared edge
    Vec3f b;        // where B ends
    uint32_t alpha;
  } cases[] = {
      {"flat: walked into, B inside it", {2, -4, 0}, false, {1, -1, 0}, 0xFF},
      {"flat, reversed winding", {2, -4, 0}, true, {1, -1, 0}, 0xFF},
      {"right-angle fold: full alpha", {2, 0, 4}, false, {1, 0, 0}, 0xFF},
      {"sixty-degree fold", {2, -2, 3.4641016f}, false, {1, 0, 0}, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vec3f> positions = kBase;
    positions.push_back(c.corner);
    const Triangle neighbour = c.reversed ? Triangle{0, 1, 3} : Triangle{1, 0, 3};
    const MarkMeshView mesh = Mesh(positions, {{0, 1, 2}, neighbour});
    Edge({1, 1, 0}, {1, -1, 0});
    Walk(mesh);
    ExpectAt(Position(1), c.b);
    EXPECT_EQ(BaseAlpha(1), c.alpha);
  }
}

TEST_F(MarkEdgeClipTest, TheWalkGoesOnToTheNeighboursBorderAndMatchesPositionsNotIndices) {
  // The neighbour's corners on the shared edge are vertices of their own at the same places.
  const std::vector<Vec3f> positions = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {4, 0, 0}, {0, 0, 0}, {2, -4, 0}};
  const MarkMeshView mesh = Mesh(positions, {{0, 1, 2}, {3, 4, 5}});
  Edge({1, 1, 0}, {1, -5, 0});
  Walk(mesh);
  ExpectAt(Position(1), {1, -2, 0});  // on the neighbour's edge from (0, 0) to (2, -4)
  EXPECT_EQ(BaseAlpha(1), 0u);
}

TEST_F(MarkEdgeClipTest, AWalkVisitsAtMostTenTriangles) {
  // A strip of triangles along x crossed by the edge y = 0.5: its right border is clipped only
  // when the strip's last triangle is at most the tenth.
  struct Case {
    uint32_t columns;
    Vec3f b;
  } cases[] = {{5, {5, 0.5f, 0}}, {6, {20, 0.5f, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(2 * c.columns);
    std::vector<Vec3f> positions;
    for (uint32_t i = 0; i <= c.columns; ++i) {
      positions.push_back({float(i), 0, 0});
      positions.push_back({float(i), 1, 0});
    }
    std::vector<Triangle> triangles;
    for (uint32_t i = 0; i < c.columns; ++i) {
      const uint32_t b0 = 2 * i, t0 = 2 * i + 1, b1 = 2 * i + 2, t1 = 2 * i + 3;
      triangles.push_back({b0, b1, t0});
      triangles.push_back({b1, t1, t0});
    }
    const MarkMeshView mesh = Mesh(positions, triangles);
    Edge({0.1f, 0.5f, 0}, {20, 0.5f, 0});
    Walk(mesh);
    ExpectAt(Position(1), c.b);
  }
}

TEST_F(MarkEdgeClipTest, TheClipItselfLeavesZeroLengthEdgesAndFarCrossingsAlone) {
  Edge({1, 3, 0}, {1, 1, 0});
  EXPECT_EQ(MarkEdgeClip(A(), B(), {2, 0, 0}, {2, 0, 0}, {0, 4, 0}, true, 1.0f), kMarkDegenerateEdge);
  // The line y = 0 lies past B as seen from A: τ 1.5.
  EXPECT_FLOAT_EQ(MarkEdgeClip(A(), B(), {0, 0, 0}, {4, 0, 0}, {0, 4, 0}, true, 1.0f), 1.5f);
  ExpectAt(Position(1), {1, 1, 0});
  EXPECT_EQ(uint32_t(Vertex(1).colour), kColour);
  // Without clip the crossing is measured but nothing moves.
  Edge({1, 1, 0}, {1, -1, 0});
  EXPECT_FLOAT_EQ(MarkEdgeClip(A(), B(), {0, 0, 0}, {4, 0, 0}, {0, 4, 0}, false, 0.0f), 0.5f);
  ExpectAt(Position(1), {1, -1, 0});
}

TEST_F(MarkEdgeClipTest, IndicesPastTheMeshAreRefused) {
  Edge({1, 1, 0}, {1, -1, 0});
  const MarkMeshView bad_vertex = Mesh(kBase, {{0, 1, 7}});
  Walk(bad_vertex);
  Walk(Mesh(kBase, {{0, 1, 2}}), 3);  // no triangle 3
  ExpectAt(Position(1), {1, -1, 0});
  // A neighbour with a bad index is no neighbour: the shared edge is an open border.
  const MarkMeshView mesh = Mesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {2, -4, 0}}, {{0, 1, 2}, {1, 0, 9}});
  Walk(mesh);
  ExpectAt(Position(1), {1, 0, 0});
}

}  // namespace
}  // namespace tarn::render
