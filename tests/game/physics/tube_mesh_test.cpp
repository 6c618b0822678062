// Tube meshes read back from the graphics library's buffers: the sheet's six vertices per grid
// cell and the strand's ten-vertex rings, taken from the current point buffer; what a build hangs
// on a fixture render object and the references it holds; the per-period updates that move the
// vertices, bounds and anchor with the points; instances without points or without room for a
// mesh; and a collection that moves every block.
#include "game/physics/tube_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/math/aabb.h"
#include "game/render/device_lock.h"
#include "game/render/gpu_buffer.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/meshgroups/mesh_resource_lifetime.h"
#include "orvix/console/graphics.h"
#include "tests/game/types/runtime_heap_filler.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/heap_walker.h"
#include "tests/support/log_capture.h"
#include "tests/support/mesh_group_objects.h"

namespace tarn::physics {
namespace {

using math::Vec3f;

// Builds and updates tube meshes for hand-made instances and reads the vertices, indices, bounds
// and references back. NewInstance puts known positions in the current point buffer and distant
// ones in the other, so a read from the wrong buffer is visible, and flipping the buffer bit plays
// the part of a period. NewRenderObject supplies the object the mesh is shown on. ReleaseMesh must
// come before FreeFixture, since it puts the base set back on the render object and drops the
// tube's references before the blocks go. Most tests loop over sheet and strand shapes and finish
// each round with both calls.
Vec3f V(const math::Vec3& v) { return math::Load(v); }
// Exact equality per component: nothing is allowed for rounding, and a vector holding a NaN is not
// the same as anything, itself included.
bool Same(const Vec3f& a, const Vec3f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
Vec3f Minus(const Vec3f& a, const Vec3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Vec3f& a, const Vec3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const Vec3f& a) { return std::sqrt(Dot(a, a)); }
// Normals are compared exactly with this result, so the order of the products and differences
// matters for rounding as well as for sign.
Vec3f Cross(const Vec3f& a, const Vec3f& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A grid point's position in the current buffer (strand s, point p), and the stale one in the other.
Vec3f GridPosition(uint32_t s, uint32_t p) { return {1.5f * float(s), -2.0f * float(p), 0.25f * float(s * p) + 1.0f}; }
// The x values start at 1000 and z is −1000, far from the grid positions used here, whose x
// reaches 22.5 for 16 strands.
Vec3f StalePosition(uint32_t i) { return {1000.0f + float(i), 0.0f, -1000.0f}; }

class TubeMeshTest : public test::CollectorTest {
 protected:
  // The graphics memory count starts at zero so that a test can ask for zero again after its
  // releases.
  void SetUp() override {
    CollectorTest::SetUp();
    render::DeviceLockStaticInit();
    *render::g_gpu_memory_count = 0;
  }

  TubeInstance& T(uint32_t instance) { return At<TubeInstance>(instance); }
  // An instance of strands × length points in a zeroed block, the current buffer (1 unless told)
  // holding GridPosition and the other StalePosition.
  uint32_t NewInstance(uint8_t strands, uint8_t length, uint32_t current = 1) {
    const uint32_t instance = core::NewLockedZeroed(sizeof(TubeInstance));
    TubeInstance& t = T(instance);
    t.strand_count = strands;
    t.points_per_strand = length;
    // The count is cut to a byte as in a real instance: 16 × 16 becomes 0, which one of the cases
    // without a mesh depends on.
    t.point_count = uint8_t(strands * length);
    t.spacing_across = 0.75f;
    t.texture_scale_u = 3.0f;
    t.texture_scale_v = 5.0f;
    // Two links per point in the upper bits, a pattern in bits 0 and 2, and the current-buffer bit
    // as asked for.
    t.buffer_flags = uint8_t((2u << TubeBufferFlags::kLinkShift) | 0x05u | (current != 0 ? TubeBufferFlags::kCurrentBuffer : 0u));
    t.start_chain_id = kTubeNoChain;
    // The block is sized from the full product, not from the wrapped point_count, so the loop
    // stays inside it even for 16 × 16. With no points there is no block and the address stays 0,
    // which FreeFixture checks.
    const uint32_t n = uint32_t(strands) * length;
    t.points = n != 0 ? core::NewLockedZeroed(n * uint32_t(sizeof(TubePoint))) : 0u;
    for (uint32_t i = 0; i < n; ++i) {
      TubePoint& p = Point(instance, i);
      math::Store(p.buffer[current], GridPosition(i / length, i % length));
      math::Store(p.buffer[1 - current], StalePosition(i));
    }
    return instance;
  }
  // A point is 24 bytes, two buffers of three floats; i counts strand by strand, so point p of
  // strand s is s × length + p.
  TubePoint& Point(uint32_t instance, uint32_t i) { return At<TubePoint>(T(instance).points + i * 24u); }
  void SetCurrent(uint32_t instance, uint32_t i, const Vec3f& p) {
    math::Store(Point(instance, i).buffer[TubeCurrentBuffer(T(instance))], p);
  }
  // Swaps which buffer counts as current without touching positions, so the next update has to
  // show what was the stale set.
  void FlipBuffers(uint32_t instance) {
    T(instance).buffer_flags = uint8_t(T(instance).buffer_flags ^ TubeBufferFlags::kCurrentBuffer);
  }

  // A render object showing (and assigned) a base set of one part over a resource.
  uint32_t NewRenderObject() {
    // base_set_ and base_resource_ remember the most recent call only; a test with two render
    // objects has to save the first set and restore it before freeing that object.
    base_set_ = test::NewGroupableMeshSet(0, 0, {});
    base_resource_ = At<render::MeshPart>(render::MeshPartAddress(base_set_, 0)).resource;
    const uint32_t object = core::NewLockedZeroed(sizeof(render::RenderObject));
    render::RenderObject& ro = At<render::RenderObject>(object);
    ro.mesh_set = base_set_;
    ro.assigned_mesh_set = base_set_;
    At<render::MeshSet>(base_set_).ref_count = 2;
    ro.flags = 0x1u;
    return object;
  }
  render::RenderObject& R(uint32_t object) { return At<render::RenderObject>(object); }

  const scene::MeshResource& Mesh(uint32_t instance) { return At<scene::MeshResource>(T(instance).mesh_resource); }
  // The vertices and indices of the instance's mesh, read through the library's locks.
  std::vector<TubeMeshVertex> Vertices(uint32_t instance) {
    const scene::MeshResource& m = Mesh(instance);
    // The vertices are copied out while the buffer is locked, so the returned list stays valid
    // after the unlock and can be compared with a later reading.
    std::vector<TubeMeshVertex> out;
    const uint32_t buffer = At<render::GpuBufferRecord>(m.vertex_buffer).resource;
    const uint32_t data = orvix::console::GpuVertexBufferLock(buffer, 0, 0, 0);
    for (uint32_t i = 0; i < m.vertex_count; ++i) out.push_back(At<TubeMeshVertex>(data + i * 56u));
    orvix::console::GpuVertexBufferUnlock(buffer);
    return out;
  }
  std::vector<uint16_t> Indices(uint32_t instance) {
    const scene::MeshResource& m = Mesh(instance);
    const render::GpuBufferRecord& r = At<render::GpuBufferRecord>(m.index_buffer);
    std::vector<uint16_t> out;
    const uint32_t data = orvix::console::GpuIndexBufferLock(r.resource, 0, 0, 0);
    // The index count comes from the buffer record's extra field; each index is 16 bits wide.
    for (uint32_t i = 0; i < r.extra; ++i) out.push_back(At<be<uint16_t>>(data + 2 * i));
    orvix::console::GpuIndexBufferUnlock(r.resource);
    return out;
  }
  // Reads the two corners in place as one box, which needs bounds_max to lie directly behind
  // bounds_min in the instance.
  math::Aabb Bounds(uint32_t instance) { return At<math::Aabb>(instance + uint32_t(offsetof(TubeInstance, bounds_min))); }

  // The box of every position p gives, merged point by point.
  static void ExpectBoundsOf(const math::Aabb& box, const std::vector<Vec3f>& points) {
    // The box starts inside out, so the first point sets both corners.
    Vec3f lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (const Vec3f& p : points) {
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    EXPECT_TRUE(Same(V(box.min), lo));
    EXPECT_TRUE(Same(V(box.max), hi));
  }

  // What the instance's release gives back: its references, and the render object its base set.
  void ReleaseMesh(uint32_t instance, uint32_t object) {
    TubeInstance& t = T(instance);
    // The resource has two references: this call drops the instance's, and the other goes with the
    // set's part. The render object gets its base set back before the tube's set is released,
    // because the instance holds that set's only reference and the object must not be left showing
    // it.
    scene::MeshResourceRelease(t.mesh_resource);
    R(object).mesh_set = R(object).assigned_mesh_set;
    render::MeshSetRelease(t.mesh_set);
    t.mesh_resource = 0;
    t.mesh_set = 0;
  }
  void FreeFixture(uint32_t instance, uint32_t object) {
    // The points address is read from the instance, so the instance is freed after it. The base
    // set is released twice for the two references NewRenderObject gave it.
    if (T(instance).points != 0u) core::HeapFreeLocked(T(instance).points);
    core::HeapFreeLocked(instance);
    render::MeshSetRelease(base_set_);
    render::MeshSetRelease(base_set_);
    core::HeapFreeLocked(object);
  }
  // The summary block is in use during the reading itself, so its size is part of each result and
  // cancels out when two readings are compared.
  uint32_t HeapUsed() {
    const uint32_t summary = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary);
    const uint32_t used = At<core::HeapSummaryRecord>(summary).used_bytes;
    core::HeapFreeLocked(summary);
    return used;
  }

  uint32_t base_set_ = 0;
  uint32_t base_resource_ = 0;
};

// The grid cell's corners of each of its six vertices: P00, P10, P01, P10, P11, P01.
constexpr uint32_t kCellStrand[6] = {0, 1, 0, 1, 1, 0};
// Read together with kCellStrand: vertex 4 has 1 in both tables, so in cell (s, p) it is point p +
// 1 of strand s + 1.
constexpr uint32_t kCellPoint[6] = {0, 0, 1, 0, 1, 1};

TEST_F(TubeMeshTest, TheSheetHasSixVerticesPerCellFromTheCurrentBuffer) {
  struct Case {
    const char* name;
    uint8_t strands, length;
    uint32_t current;
  } cases[] = {{"one cell", 2, 2, 0}, {"3 x 4 grid from buffer 1", 3, 4, 1}, {"16 x 15 grid", 16, 15, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewRenderObject();
    const uint32_t instance = NewInstance(c.strands, c.length, c.current);
    TubeMeshBuild(instance, object);
    ASSERT_NE(T(instance).mesh_resource, 0u);

    // A 3 x 4 grid has 2 × 3 = 6 cells, so 36 vertices and 12 triangles; the 16 x 15 grid has 210
    // cells and 1260 vertices.
    const uint32_t cells = uint32_t(c.strands - 1) * (c.length - 1);
    const scene::MeshResource& m = Mesh(instance);
    EXPECT_EQ(m.vertex_count, 6 * cells);
    EXPECT_EQ(m.vertex_stride, 56u);
    EXPECT_EQ(m.flags & kTubeMeshResourceFlag, kTubeMeshResourceFlag);
    EXPECT_EQ(m.sub_meshes[0].vertex_count, 6 * cells);
    EXPECT_EQ(m.sub_meshes[0].primitive_count, 2 * cells);
    EXPECT_EQ(m.sub_meshes[0].primitive_type, scene::PrimitiveType::kTriangleList);
    const std::vector<uint16_t> indices = Indices(instance);
    ASSERT_EQ(indices.size(), 6 * cells);
    for (uint32_t i = 0; i < indices.size(); ++i) ASSERT_EQ(indices[i], i) << "the index list is the identity";

    const std::vector<TubeMeshVertex> vertices = Vertices(instance);
    std::vector<Vec3f> positions;
    uint32_t g = 0;
    for (uint32_t s = 0; s + 1 < c.strands; ++s) {
      for (uint32_t p = 0; p + 1 < c.length; ++p, g += 6) {
        for (uint32_t k = 0; k < 6; ++k) {
          const uint32_t ss = s + kCellStrand[k], pp = p + kCellPoint[k];
          const TubeMeshVertex& v = vertices[g + k];
          ASSERT_TRUE(Same(V(v.position), GridPosition(ss, pp))) << "cell " << s << "," << p << " vertex " << k;
          // The divisor is the count and not the count less one. With three strands and a scale of
          // 3, u runs 0, 1, 2 and does not reach 3; with four points and a scale of 5, v ends at
          // 3.75.
          const float u = 3.0f * float(ss) / float(c.strands), w = 5.0f * float(pp) / float(c.length);
          EXPECT_EQ(float(v.u0), u);
          EXPECT_EQ(float(v.v0), w);
          EXPECT_EQ(float(v.u1), u);
          EXPECT_EQ(float(v.v1), w);
          EXPECT_LT(float(v.u0), 3.0f) << "the last strand stays below U";
          EXPECT_LT(float(v.v0), 5.0f) << "the last point stays below V";
          positions.push_back(GridPosition(ss, pp));
        }
        for (uint32_t tri = 0; tri < 2; ++tri) {
          const Vec3f a = V(vertices[g + 3 * tri].position), b = V(vertices[g + 3 * tri + 1].position),
                      d = V(vertices[g + 3 * tri + 2].position);
          // A build gives the three corners one shared normal, the plain cross product without
          // scaling to unit length. The update works out each corner separately, so its test
          // compares differently.
          const Vec3f n = Cross(Minus(b, a), Minus(d, a));
          for (uint32_t k = 0; k < 3; ++k) EXPECT_TRUE(Same(V(vertices[g + 3 * tri + k].normal), n));
        }
      }
    }
    ExpectBoundsOf(Bounds(instance), positions);
    EXPECT_TRUE(Same(V(T(instance).anchor), GridPosition(0, 0)));

    const render::RenderObject& ro = R(object);
    EXPECT_EQ(ro.mesh_set, T(instance).mesh_set);
    EXPECT_EQ(ro.assigned_mesh_set, base_set_) << "the base set stays assigned";
    // The render object points into the instance itself, so the anchor and bounds are shared
    // rather than copied, and these addresses have to follow when the instance moves.
    EXPECT_EQ(ro.transform, instance + offsetof(TubeInstance, anchor));
    EXPECT_EQ(ro.bounds, instance + offsetof(TubeInstance, bounds_min));
    EXPECT_EQ(ro.flags, 0x1u | render::RenderObjectFlags::kPositionOnly);
    EXPECT_EQ(T(instance).render_object, object);
    EXPECT_EQ(At<render::MeshPart>(render::MeshPartAddress(ro.mesh_set, 0)).resource, T(instance).mesh_resource);
    EXPECT_EQ(m.ref_count, 2u) << "the instance and the new set's part";
    EXPECT_EQ(At<render::MeshSet>(T(instance).mesh_set).ref_count, 1u) << "the instance's only";
    EXPECT_EQ(At<scene::MeshResource>(base_resource_).ref_count, 1u) << "the copied part gave its reference back";

    ReleaseMesh(instance, object);
    FreeFixture(instance, object);
    // The buffers can go only when the resource's last reference does, so a nonzero count here
    // means that one was left behind.
    EXPECT_EQ(*render::g_gpu_memory_count, 0u) << "both buffers went with the resource";
    EXPECT_TRUE(test::CheckHeapInvariants());
  }
}

TEST_F(TubeMeshTest, ACollinearTriangleHasTheZeroNormal) {
  const uint32_t object = NewRenderObject();
  const uint32_t instance = NewInstance(2, 2);
  SetCurrent(instance, 0, {0, 0, 0});
  // With two points per strand the numbering is s × 2 + p, so P10 is point 2 and P01 is point 1.
  SetCurrent(instance, 2, {1, 1, 1});  // P10
  SetCurrent(instance, 1, {2, 2, 2});  // P01: on the line through P00 and P10
  SetCurrent(instance, 3, {0, 5, 0});
  TubeMeshBuild(instance, object);
  const std::vector<TubeMeshVertex> v = Vertices(instance);
  ASSERT_EQ(v.size(), 6u);
  // The edges (1, 1, 1) and (2, 2, 2) have a zero cross product. The result must be true zeros: a
  // NaN from dividing by a zero length would fail Same.
  for (uint32_t k = 0; k < 3; ++k) EXPECT_TRUE(Same(V(v[k].normal), {0, 0, 0})) << k;
  // The second triangle is not flat: its edges (−1, 4, −1) and (1, 1, 1) give (5, 0, −5).
  EXPECT_FALSE(Same(V(v[3].normal), {0, 0, 0}));
  ReleaseMesh(instance, object);
  FreeFixture(instance, object);
}

// Rows 0 and 1 span the ring's plane with the radius, row 2 is the segment, row 3 its start.
TEST_F(TubeMeshTest, TheSegmentFrameIsTheRingPlaneAndTheSegment) {
  struct Case {
    // The two x cases cover both directions of one axis, the z case runs downwards from 1 to −1,
    // and the last has no direction at all.
    const char* name;
    Vec3f a, b;
  } cases[] = {{"along +x", {1, 2, 3}, {4, 2, 3}},  {"along -x", {0, 0, 0}, {-2, 0, 0}},
               {"along y", {0, 0, 0}, {0, 3, 0}},  {"along z", {0, 0, 1}, {0, 0, -1}},
               {"diagonal", {1, -1, 2}, {3, 4, -2}}, {"zero length", {5, 6, 7}, {5, 6, 7}}};
  const float radius = 0.5f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    math::Vec3 a, b;
    math::Store(a, c.a);
    math::Store(b, c.b);
    TubeSegmentMatrix(a, b, radius);
    // The result is left in one shared scratch matrix, so it has to be read before the next
    // segment is worked out.
    const math::Matrix44& m = *g_tube_scratch_matrix;
    const Vec3f r0{m.m[0][0], m.m[0][1], m.m[0][2]}, r1{m.m[1][0], m.m[1][1], m.m[1][2]},
        r2{m.m[2][0], m.m[2][1], m.m[2][2]}, r3{m.m[3][0], m.m[3][1], m.m[3][2]};
    const Vec3f d = Minus(c.b, c.a);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(float(m.m[i][3]), 0.0f);
    EXPECT_EQ(float(m.m[3][3]), 1.0f);
    EXPECT_TRUE(Same(r3, c.a));
    EXPECT_NEAR(Length(r0), radius, 1e-6f);
    EXPECT_NEAR(Length(r1), radius, 1e-6f);
    EXPECT_NEAR(Dot(r0, r1), 0.0f, 1e-6f);
    // Row 2 is the whole segment and not a unit vector: from (1, 2, 3) to (4, 2, 3) it is (3, 0,
    // 0), so a ring at depth 0 lies on the start and one at depth 1 on the end.
    for (const auto& [got, want] : {std::pair{r2.x, d.x}, {r2.y, d.y}, {r2.z, d.z}}) EXPECT_NEAR(got, want, 1e-5f);
    EXPECT_NEAR(Dot(r0, r2), 0.0f, 1e-5f);
    EXPECT_NEAR(Dot(r1, r2), 0.0f, 1e-5f);
    if (Length(d) != 0.0f) {
      // row 0 × row 1 points along the segment, so the rings turn the same way everywhere.
      EXPECT_GT(Dot(Cross(r0, r1), d), 0.0f);
    } else {
      // Two points in the same place must give finite rows: the ring falls back to the x and y
      // axes and the segment row is zero, so the ring is drawn flat around the point.
      EXPECT_TRUE(Same(r0, {radius, 0, 0}) && Same(r1, {0, radius, 0})) << "unrotated";
      EXPECT_TRUE(Same(r2, {0, 0, 0}));
    }
  }
}

TEST_F(TubeMeshTest, TheStrandTubeHasTwoTenVertexRingsPerSegment) {
  struct Case {
    const char* name;
    uint8_t length;
  } cases[] = {{"two points", 2}, {"five points", 5}, {"255 points", 255}};
  // The shortest strand with a segment, a middling one, and the longest a byte can count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewRenderObject();
    const uint32_t instance = NewInstance(1, c.length);
    TubeMeshBuild(instance, object);
    ASSERT_NE(T(instance).mesh_resource, 0u);
    // Five points make four segments: 80 vertices, 80 triangles and 240 indices. At 255 points
    // there are 254 segments and 5080 vertices, which still fit 16-bit indices.
    const uint32_t segments = c.length - 1u;
    const scene::MeshResource& m = Mesh(instance);
    EXPECT_EQ(m.vertex_count, 20 * segments);
    EXPECT_EQ(m.sub_meshes[0].primitive_count, 20 * segments);
    const std::vector<uint16_t> indices = Indices(instance);
    ASSERT_EQ(indices.size(), 60 * segments);
    const std::vector<TubeMeshVertex> v = Vertices(instance);
    std::vector<Vec3f> positions;
    for (uint32_t h = 0; h < segments; ++h) {
      const uint32_t b = 20 * h;
      // The last quad closes the ring onto position 0.
      const uint16_t last[6] = {uint16_t(b + 18), uint16_t(b + 19), uint16_t(b), uint16_t(b + 19), uint16_t(b + 1),
                                uint16_t(b)};
      // Quad k uses vertices 2k to 2k + 3 of its segment. For k = 9 the last two would be 20 and
      // 21, which belong to the next segment, so they wrap to 0 and 1.
      for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(indices[60 * h + 54 + i], last[i]);
      const uint16_t first[6] = {uint16_t(b), uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3),
                                 uint16_t(b + 2)};
      for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(indices[60 * h + i], first[i]);
      const Vec3f near_point = GridPosition(0, h), far_point = GridPosition(0, h + 1);
      const Vec3f axis = Minus(far_point, near_point);
      for (uint32_t k = 0; k < 10; ++k) {
        // The two rings are interleaved: even offsets lie around the segment's far point and odd
        // ones around its near point.
        const TubeMeshVertex& far = v[b + 2 * k];
        const TubeMeshVertex& near = v[b + 2 * k + 1];
        const Vec3f far_offset = Minus(V(far.position), far_point), near_offset = Minus(V(near.position), near_point);
        EXPECT_NEAR(Length(far_offset), 0.75f * kTubeGridShare, 1e-5f) << "ring around point h + 1";
        EXPECT_NEAR(Length(near_offset), 0.75f * kTubeGridShare, 1e-5f) << "ring around point h";
        EXPECT_NEAR(Dot(far_offset, axis), 0.0f, 1e-4f);
        EXPECT_NEAR(Dot(near_offset, axis), 0.0f, 1e-4f);
        EXPECT_EQ(float(far.v0), 5.0f * float(h) / float(segments)) << "the far ring takes v from h";
        EXPECT_EQ(float(near.v0), 5.0f * float(h + 1) / float(segments));
        // The scale is multiplied by k before the step, in the order the exact comparison needs.
        // Both rings have ten positions, so u stops one step short of closing the circle.
        EXPECT_EQ(float(far.u0), (3.0f * float(k)) * kTubeRingTexStep);
        EXPECT_EQ(float(far.u1), float(far.u0));
        EXPECT_EQ(float(near.v1), float(near.v0));
        // The strand carries the same constant normal on each vertex; unlike the sheet, nothing is
        // derived from the positions.
        EXPECT_TRUE(Same(V(far.normal), {1, 1, 1}) && Same(V(near.normal), {1, 1, 1}));
        positions.push_back(V(far.position));
        positions.push_back(V(near.position));
      }
    }
    if (segments >= 2) {
      // Rings are not shared: at point 1 lie the far ring of segment 0 and the near ring of segment 1.
      EXPECT_EQ(float(v[0].v0), 0.0f);
      // With five points this is 5 × 2 / 4 = 2.5, while vertex 0 at the same point has 0. The two
      // rings therefore cannot share vertices.
      EXPECT_EQ(float(v[21].v0), 5.0f * 2.0f / float(segments));
    } else {
      EXPECT_EQ(float(v[0].v0), 0.0f);
      EXPECT_EQ(float(v[1].v0), 5.0f);
    }
    ExpectBoundsOf(Bounds(instance), positions);
    EXPECT_TRUE(Same(V(T(instance).anchor), GridPosition(0, 0)));
    EXPECT_EQ(R(object).transform, instance + offsetof(TubeInstance, anchor));
    EXPECT_EQ(R(object).bounds, instance + offsetof(TubeInstance, bounds_min));
    ReleaseMesh(instance, object);
    FreeFixture(instance, object);
    EXPECT_EQ(*render::g_gpu_memory_count, 0u);
  }
}

// One point per strand: empty buffers, nothing filled, the mesh still shown.
TEST_F(TubeMeshTest, ShapesWithoutCellsOrSegmentsStillPublish) {
  // Three strands of one point have no cells and a single point has no segment, but both have
  // points, so they count as instances to build.
  const uint8_t shapes[][2] = {{3, 1}, {1, 1}};
  for (const auto& [strands, length] : shapes) {
    SCOPED_TRACE(int(strands));
    const uint32_t object = NewRenderObject();
    const uint32_t instance = NewInstance(strands, length);
    TubeMeshBuild(instance, object);
    ASSERT_NE(T(instance).mesh_resource, 0u);
    EXPECT_EQ(Mesh(instance).vertex_count, 0u);
    EXPECT_EQ(Mesh(instance).sub_meshes[0].primitive_count, 0u);
    EXPECT_EQ(R(object).mesh_set, T(instance).mesh_set);
    EXPECT_TRUE(Same(V(T(instance).anchor), GridPosition(0, 0)));
    // With no vertex to merge, the box keeps its empty form, minimum above maximum; the anchor
    // comes from point 0 and is set all the same.
    EXPECT_EQ(float(Bounds(instance).min.x), math::kAabbEmptyExtent);
    EXPECT_EQ(float(Bounds(instance).max.x), -math::kAabbEmptyExtent);
    ReleaseMesh(instance, object);
    FreeFixture(instance, object);
  }
}

// Counts that disagree or are zero read no point: no mesh, nothing allocated, nothing shown.
TEST_F(TubeMeshTest, InstancesWithoutPointsGetNoMesh) {
  // point_count has to be nonzero and equal to strands × length for a build to go ahead. The 3 x 3
  // grid with a count of 6 passes the first condition and fails the second.
  struct Case {
    const char* name;
    uint8_t strands, length, point_count;
  } cases[] = {{"zero strands", 0, 5, 0},
               {"zero points per strand", 1, 0, 0},
               {"released grid", 3, 3, 0},
               {"count wrapped in a byte", 16, 16, 0},
               {"count disagreeing with the grid", 3, 3, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewRenderObject();
    const uint32_t instance = NewInstance(c.strands, c.length);
    T(instance).point_count = c.point_count;
    // Read after the fixture's own blocks are made, so a difference later can only come from the
    // build.
    const uint32_t heap_before = HeapUsed();
    orvix::test::LogCapture log;
    TubeMeshBuild(instance, object);
    EXPECT_EQ(log.Count("has no mesh to build"), 1u);
    EXPECT_EQ(T(instance).mesh_resource, 0u);
    EXPECT_EQ(T(instance).mesh_set, 0u);
    EXPECT_EQ(R(object).mesh_set, base_set_);
    // The refusal comes before the render object is touched: it still shows its base set, and its
    // transform was not pointed at the instance.
    EXPECT_EQ(R(object).transform, 0u);
    EXPECT_EQ(HeapUsed(), heap_before);
    FreeFixture(instance, object);
  }
}

// The vertex buffer cannot be made: the build gives back what it made and leaves all as it was.
TEST_F(TubeMeshTest, NoRoomForTheVertexBufferBuildsNoMesh) {
  // The sheet of 16 x 15 needs 70560 bytes of vertices and 2520 of indices; the strand of 15 needs
  // 15680 and 1680. So in both shapes the index buffer can be made before the vertex buffer fails,
  // and it has to be given back.
  for (const uint8_t strands : {uint8_t(16), uint8_t(1)}) {
    SCOPED_TRACE(int(strands));
    const uint32_t object = NewRenderObject();
    const uint32_t instance = NewInstance(strands, 15);
    // A marker the build would overwrite; finding it afterwards shows that the failure came before
    // anything was written to the instance.
    math::Store(T(instance).anchor, {7, 7, 7});
    const uint32_t heap_before = HeapUsed();
    orvix::test::LogCapture log;
    {
      // The filler has its own scope, so it ends before the checks and the frees that follow.
      test::PhysicalMemoryFiller filler;
      filler.FillLeavingOnePage();  // room for the index buffer, not for the vertices
      TubeMeshBuild(instance, object);
    }
    EXPECT_EQ(log.Count("its buffers cannot be locked"), 1u);
    EXPECT_EQ(T(instance).mesh_resource, 0u);
    EXPECT_EQ(T(instance).mesh_set, 0u);
    EXPECT_TRUE(Same(V(T(instance).anchor), {7, 7, 7}));
    // The instance came from a zeroed block, so 0 means untouched; a box prepared for merging
    // would show the empty extent instead.
    EXPECT_EQ(float(Bounds(instance).min.x), 0.0f) << "the bounds are not emptied";
    EXPECT_EQ(R(object).mesh_set, base_set_);
    EXPECT_EQ(R(object).transform, 0u);
    EXPECT_EQ(R(object).bounds, 0u);
    EXPECT_EQ(HeapUsed(), heap_before);
    EXPECT_EQ(*render::g_gpu_memory_count, 0u);
    FreeFixture(instance, object);
    EXPECT_TRUE(test::CheckHeapInvariants());
  }
}

// After each period the sheet shows the current buffer: six vertices per cell rewritten, the
// texture pairs as built, bounds and anchor following.
TEST_F(TubeMeshTest, TheSheetUpdateFollowsTheCurrentBuffer) {
  const uint32_t object = NewRenderObject();
  const uint32_t instance = NewInstance(3, 4);
  TubeMeshBuild(instance, object);
  // Kept from before the flip, because the update rewrites the same buffer and the texture pairs
  // are compared with their old values.
  const std::vector<TubeMeshVertex> built = Vertices(instance);
  FlipBuffers(instance);  // the stale buffer becomes current
  TubeMeshUpdate(instance);
  const std::vector<TubeMeshVertex> v = Vertices(instance);
  ASSERT_EQ(v.size(), built.size());
  std::vector<Vec3f> positions;
  uint32_t g = 0;
  for (uint32_t s = 0; s < 2; ++s) {
    for (uint32_t p = 0; p < 3; ++p, g += 6) {
      for (uint32_t k = 0; k < 6; ++k) {
        // The buffers were filled by plain point number, so a cell corner is turned back into
        // strand × 4 + point.
        const Vec3f want = StalePosition((s + kCellStrand[k]) * 4 + p + kCellPoint[k]);
        ASSERT_TRUE(Same(V(v[g + k].position), want)) << g + k;
        EXPECT_EQ(float(v[g + k].u0), float(built[g + k].u0));
        EXPECT_EQ(float(v[g + k].v1), float(built[g + k].v1));
        positions.push_back(want);
      }
      // Each corner's normal from its own two edges: the face normal up to rounding.
      for (uint32_t tri = 0; tri < 2; ++tri) {
        const Vec3f a = V(v[g + 3 * tri].position), b = V(v[g + 3 * tri + 1].position), d = V(v[g + 3 * tri + 2].position);
        const Vec3f face = Cross(Minus(b, a), Minus(d, a));
        EXPECT_TRUE(Same(V(v[g + 3 * tri].normal), face));
        EXPECT_TRUE(Same(V(v[g + 3 * tri + 1].normal), Cross(Minus(d, b), Minus(a, b))));
        EXPECT_TRUE(Same(V(v[g + 3 * tri + 2].normal), Cross(Minus(a, d), Minus(b, d))));
        EXPECT_NEAR(Length(Minus(V(v[g + 3 * tri + 2].normal), face)), 0.0f, 1e-3f * Length(face));
      }
    }
  }
  ExpectBoundsOf(Bounds(instance), positions);
  EXPECT_TRUE(Same(V(T(instance).anchor), StalePosition(0)));
  // The render object still points at the instance's own anchor, so it sees the new position
  // without being given a new address.
  EXPECT_EQ(R(object).transform, instance + offsetof(TubeInstance, anchor));
  ReleaseMesh(instance, object);
  FreeFixture(instance, object);
}

// The refresh writes what a build on the same points writes, and keeps the texture pairs.
TEST_F(TubeMeshTest, TheStrandRefreshMatchesABuildOnTheSamePoints) {
  const uint32_t object = NewRenderObject();
  const uint32_t instance = NewInstance(1, 6);
  TubeMeshBuild(instance, object);
  const std::vector<TubeMeshVertex> built = Vertices(instance);
  // The second render object below overwrites base_set_, and the first set is needed again to free
  // the first object.
  const uint32_t first_set = base_set_;
  FlipBuffers(instance);
  TubeMeshUpdate(instance);
  const std::vector<TubeMeshVertex> refreshed = Vertices(instance);

  const uint32_t other_object = NewRenderObject();
  const uint32_t other = NewInstance(1, 6, 0);
  // NewInstance filled buffer 0 with grid positions, since it was asked for as current; they are
  // replaced by the positions the flipped instance now shows.
  for (uint32_t i = 0; i < 6; ++i) math::Store(Point(other, i).buffer[0], StalePosition(i));
  TubeMeshBuild(other, other_object);
  const std::vector<TubeMeshVertex> reference = Vertices(other);
  ASSERT_EQ(refreshed.size(), reference.size());
  for (uint32_t i = 0; i < refreshed.size(); ++i) {
    // Equality is exact, so the refresh and the build have to run the same arithmetic on the
    // points, not merely arrive close to each other.
    ASSERT_TRUE(Same(V(refreshed[i].position), V(reference[i].position))) << i;
    EXPECT_TRUE(Same(V(refreshed[i].normal), V(reference[i].normal))) << i;
    EXPECT_EQ(float(refreshed[i].u0), float(built[i].u0));
    EXPECT_EQ(float(refreshed[i].v0), float(built[i].v0));
  }
  EXPECT_TRUE(Same(V(Bounds(instance).min), V(Bounds(other).min)));
  EXPECT_TRUE(Same(V(Bounds(instance).max), V(Bounds(other).max)));
  EXPECT_TRUE(Same(V(T(instance).anchor), StalePosition(0)));
  // The second pair is freed first, while base_set_ still names its set; then the saved set is put
  // back for the first pair.
  ReleaseMesh(other, other_object);
  FreeFixture(other, other_object);
  base_set_ = first_set;
  ReleaseMesh(instance, object);
  FreeFixture(instance, object);
}

TEST_F(TubeMeshTest, UpdatesWithoutAMeshOrPointsTouchNothing) {
  for (const uint8_t strands : {uint8_t(1), uint8_t(3)}) {
    SCOPED_TRACE(int(strands));
    const uint32_t object = NewRenderObject();
    const uint32_t instance = NewInstance(strands, 3);
    // Set by hand so that the update has an object it could write to; the missing mesh alone must
    // stop it.
    T(instance).render_object = object;
    math::Store(T(instance).anchor, {7, 7, 7});
    math::Store(T(instance).bounds_min, {1, 2, 3});
    TubeMeshUpdate(instance);  // never given a mesh
    EXPECT_TRUE(Same(V(T(instance).anchor), {7, 7, 7}));
    EXPECT_TRUE(Same(V(T(instance).bounds_min), {1, 2, 3}));
    EXPECT_EQ(R(object).transform, 0u);
    EXPECT_EQ(R(object).flags, 0x1u);

    TubeMeshBuild(instance, object);
    const std::vector<TubeMeshVertex> built = Vertices(instance);
    T(instance).point_count = 0;  // released: its points are gone
    const uint32_t points = T(instance).points;
    // The address is taken out so that an update that went on regardless would not find the old
    // points; it is put back below so that FreeFixture can free the block.
    T(instance).points = 0;
    // The build has just set the anchor, so the marker is written again for the second half of the
    // test.
    math::Store(T(instance).anchor, {7, 7, 7});
    TubeMeshUpdate(instance);
    EXPECT_TRUE(Same(V(T(instance).anchor), {7, 7, 7}));
    T(instance).points = points;
    T(instance).point_count = uint8_t(strands * 3);
    const std::vector<TubeMeshVertex> after = Vertices(instance);
    for (uint32_t i = 0; i < after.size(); ++i) EXPECT_TRUE(Same(V(after[i].position), V(built[i].position)));
    ReleaseMesh(instance, object);
    FreeFixture(instance, object);
  }
}

// Grids of one point per strand: no vertex, empty bounds, the anchor still follows.
TEST_F(TubeMeshTest, UpdatesWithoutCellsOrSegmentsMoveOnlyTheAnchor) {
  for (const uint8_t strands : {uint8_t(1), uint8_t(4)}) {
    SCOPED_TRACE(int(strands));
    const uint32_t object = NewRenderObject();
    const uint32_t instance = NewInstance(strands, 1);
    TubeMeshBuild(instance, object);
    FlipBuffers(instance);
    // The build already left an empty box here, so it is overwritten first; the empty values below
    // must then come from the update.
    math::Store(T(instance).bounds_min, {1, 2, 3});
    TubeMeshUpdate(instance);
    EXPECT_EQ(float(Bounds(instance).min.y), math::kAabbEmptyExtent);
    EXPECT_EQ(float(Bounds(instance).max.y), -math::kAabbEmptyExtent);
    EXPECT_TRUE(Same(V(T(instance).anchor), StalePosition(0)));
    ReleaseMesh(instance, object);
    FreeFixture(instance, object);
  }
}

// Every block behind a hole moves: the instance's mesh fields and the render object's pointers
// into the instance follow, and the moved mesh still updates.
TEST_F(TubeMeshTest, AMovedInstanceAndMeshStayLinked) {
  for (const uint8_t strands : {uint8_t(1), uint8_t(3)}) {
    SCOPED_TRACE(int(strands));
    // Allocated ahead of the blocks under test and freed before the collection, so that they have
    // room to move down.
    const uint32_t hole = core::NewLocked(0x10000);
    const uint32_t object = NewRenderObject();
    const uint32_t instance = NewInstance(strands, 4);
    TubeMeshBuild(instance, object);
    const TubeInstance& t = T(instance);
    // The order fixes the indices used after the move: 0 instance, 1 points, 2 render object, 3
    // mesh set, 4 resource, 5 vertex buffer, 6 index buffer.
    const uint32_t blocks[] = {instance, t.points, object, t.mesh_set, t.mesh_resource, Mesh(instance).vertex_buffer,
                               Mesh(instance).index_buffer};
    std::vector<size_t> at;
    for (const uint32_t block : blocks) at.push_back(AddRoot(block, test::FieldKind::kWord));
    core::HeapFreeLocked(hole);
    SetRoots([&] {
      MarkRootArray();
      // The root array is marked first and yields the instance's new address. From there the order
      // matters: the points field is relocated before the block it names is visited, and the mesh
      // fields are marked before the render object is reached through the instance.
      const uint32_t moved = Root(at[0]);
      core::GcVisitObject(moved);
      core::GcRelocateField(T(moved).points);
      core::GcVisitObject(T(moved).points);
      TubeMeshGcMark(moved);
      render::GcMarkRenderObject(T(moved).render_object);
    });
    core::GcCollect();
    // A block that did not move would make the address checks below pass without testing anything.
    for (size_t i = 0; i < at.size(); ++i) ASSERT_NE(Root(at[i]), blocks[i]) << i << ": every block must move";

    const uint32_t moved = Root(at[0]), moved_object = Root(at[2]);
    const TubeInstance& m = T(moved);
    EXPECT_EQ(m.points, Root(at[1]));
    EXPECT_EQ(m.render_object, moved_object);
    EXPECT_EQ(m.mesh_set, Root(at[3]));
    EXPECT_EQ(m.mesh_resource, Root(at[4]));
    EXPECT_EQ(Mesh(moved).vertex_buffer, Root(at[5]));
    EXPECT_EQ(Mesh(moved).index_buffer, Root(at[6]));
    EXPECT_EQ(R(moved_object).mesh_set, Root(at[3]));
    // These addresses point inside the instance and not at the start of a block, so they have to
    // be worked out again from its new address and the field offsets.
    EXPECT_EQ(R(moved_object).transform, moved + offsetof(TubeInstance, anchor));
    EXPECT_EQ(R(moved_object).bounds, moved + offsetof(TubeInstance, bounds_min));
    EXPECT_EQ(At<render::MeshPart>(render::MeshPartAddress(m.mesh_set, 0)).resource, Root(at[4]));
    EXPECT_TRUE(test::CheckHeapInvariants());

    FlipBuffers(moved);
    TubeMeshUpdate(moved);
    EXPECT_TRUE(Same(V(T(moved).anchor), StalePosition(0)));
    // Only a sheet vertex sits exactly on a point; a strand's vertices lie on rings around the
    // points.
    if (strands == 3) {
      EXPECT_TRUE(Same(V(Vertices(moved)[0].position), StalePosition(0)));
    }
    // The fixture still holds the base set's address from before the collection, so the current
    // one is read from the moved render object before FreeFixture uses it.
    base_set_ = R(moved_object).assigned_mesh_set;
    ReleaseMesh(moved, moved_object);
    FreeFixture(moved, moved_object);
    EXPECT_EQ(*render::g_gpu_memory_count, 0u);
    EXPECT_TRUE(test::CheckHeapInvariants());
  }
}

}  // namespace
}  // namespace tarn::physics
