// Mesh groups to merge: mesh resources of the three merge layouts with vertex and index buffers,
// members (game object, render object, mesh set with one part and its objects) and groups.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/core/short_array.h"
#include "game/math/matrix_point.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/render/gpu_buffer.h"
#include "game/render/material_set.h"
#include "game/render/render_object.h"
#include "game/scene/mesh_parts.h"
#include "game/scene/mesh_set.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/meshgroups/mesh_resource_build.h"
#include "game/scene/meshgroups/mesh_resource_lifetime.h"
#include "game/scene/meshgroups/mesh_vertices_process.h"
#include "orvix/console/graphics.h"
#include "tests/game/render/material_test_support.h"  // the merge tests' fixture

namespace tarn::scene::test {

// Aggregate order matters, because tests write these as brace lists: {0, 3, 0, 1} is one triangle
// of three vertices whose sub-mesh names object slot 0. The last two values may be left out.
struct SubMeshDesc {
  uint16_t first_vertex, vertex_count, first_index, primitive_count;
  uint8_t type = PrimitiveType::kTriangleList;
  uint8_t slot = 0;
};

// The builders use the game heap and the console library of whatever fixture runs them.
class MeshMergeBuilder {
 public:
  template <typename T>
  static T& At(uint32_t address) {
    return core::GuestRef<T>(address);
  }
  // EXPECT does not stop the test, so after a failed allocation the address 0 is still returned.
  // Nothing in this builder frees the blocks it hands out.
  static uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  // The image's tolerance of the scale test of transforms.
  static void ScaleToleranceSet() {
    // Writes straight to a fixed guest address, so its page has to be committed first; the
    // fixture's SetUp does that.
    for (auto& t : At<math::RowScaleTolerance>(math::kRowScaleToleranceAddress).row) t = 0.001f;
  }

  static MeshResource& R(uint32_t r) { return At<MeshResource>(r); }
  SubMesh& Sub(uint32_t r, uint32_t i) { return At<SubMesh>(SubMeshAddress(r, i)); }
  uint32_t Buffer(uint32_t record) { return At<render::GpuBufferRecord>(record).resource; }

  // A mesh of vertex_count vertices of the layout (flags and format as the loader gives them),
  // each filled by fill(vertex index, guest address), and the indices given (an index buffer only
  // when some are given, or when indexed).
  uint32_t NewMesh(uint32_t flags, uint8_t format, uint8_t stride, uint32_t vertex_count,
                   const std::vector<SubMeshDesc>& subs, const std::vector<uint16_t>& indices = {},
                   const std::function<void(uint32_t, uint32_t)>& fill = {}, bool indexed = false) {
    // The sub-mesh count is narrowed to a byte, so a mesh can be described with at most 255 of
    // them.
    const uint32_t r = AllocZeroedBlock(uint8_t(subs.size()));
    for (uint32_t i = 0; i < subs.size(); ++i) {
      SubMesh& s = Sub(r, i);
      s.first_vertex = subs[i].first_vertex;
      s.vertex_count = subs[i].vertex_count;
      s.first_index = subs[i].first_index;
      s.primitive_count = subs[i].primitive_count;
      s.primitive_type = subs[i].type;
      s.object_slot = subs[i].slot;
    }
    R(r).flags = flags;
    R(r).vertex_format = format;
    R(r).vertex_stride = stride;
    // The count is stored in 16 bits while the buffer size is computed in 32: 65,535 vertices is
    // the most that a mesh can state, and 65,536 would be recorded as 0.
    MeshVertexBufferAssign(r, MeshVertexBufferCreate(vertex_count * stride), uint16_t(vertex_count));
    // Without a fill function the vertex contents are not written, which is enough for tests that
    // look at counts and limits.
    if (fill && vertex_count != 0) {
      const uint32_t buffer = Buffer(R(r).vertex_buffer);
      const uint32_t data = orvix::console::GpuVertexBufferLock(buffer, 0, 0, 0);
      for (uint32_t v = 0; v < vertex_count; ++v) fill(v, data + v * stride);
      orvix::console::GpuVertexBufferUnlock(buffer);
    }
    if (!indices.empty() || indexed) {
      MeshResourceSetIndexBuffer(r, MeshIndexBufferCreate(uint32_t(indices.size())));
      if (!indices.empty()) {
        const uint32_t buffer = Buffer(R(r).index_buffer);
        const uint32_t data = orvix::console::GpuIndexBufferLock(buffer, 0, 0, 0);
        // Index words are big-endian in guest memory and lie 2 bytes apart, so they go through
        // orvix::be instead of a plain copy of the vector.
        for (uint32_t i = 0; i < indices.size(); ++i) At<orvix::be<uint16_t>>(data + 2 * i) = indices[i];
        orvix::console::GpuIndexBufferUnlock(buffer);
      }
    }
    R(r).ref_count = 1;  // the test's own
    return r;
  }
  uint32_t NewFloatMesh(uint32_t vertex_count, const std::vector<SubMeshDesc>& subs,
                        const std::vector<uint16_t>& indices = {},
                        const std::function<void(uint32_t, uint32_t)>& fill = {}) {
    return NewMesh(0, VertexFormat::kFloat, kFloatVertexStride, vertex_count, subs, indices, fill);
  }

  // Quantised positions are decoded against this box, so a quantised mesh needs one before it is
  // merged. The float tests do without.
  void SetBox(uint32_t r, float low, float high) {
    R(r).low_x = low;
    R(r).low_y = low;
    R(r).low_z = low;
    R(r).high_x = high;
    R(r).high_y = high;
    R(r).high_z = high;
  }

  // The flags byte decides where the merge puts the object in the merged part: see the bucket
  // test, where 0x04 sends an object behind the others.
  uint32_t NewEngineObject(uint8_t flags_byte = 0) {
    const uint32_t object = render::MaterialSetCreate(0);
    At<render::MaterialSet>(object).flags_byte = flags_byte;
    At<render::MaterialSet>(object).count = 1;  // the test's own
    return object;
  }

  // Guest addresses of the pieces of one member, kept so that tests can alter or check them after
  // the merge. The transform is a Vec3 or a Matrix44, depending on how the member was made.
  struct Member {
    uint32_t game_object, render_object, set, transform;
  };
  // A game object drawing resource with the objects in its part's slots; its transform the matrix,
  // or with position_only the matrix's translation alone.
  Member NewMember(uint32_t resource, const std::vector<uint32_t>& objects, const math::Mat4f& m,
                   bool position_only = false) {
    Member out;
    out.set = render::MeshSetCreate(1, 1);
    const uint32_t part = MeshPartAddress(out.set, 0);
    At<MeshPart>(part).resource = resource;
    // The fields are written directly, so the references they stand for are added by hand. A mesh
    // drawn by two members ends with a count of 3: the test's own and one for each part.
    core::RefCounted16Add(resource);
    // The element array has to be sized before its slots are written below. The count is narrowed
    // to a byte, so a part takes at most 255 objects.
    RefObjectArraySetSize(part, uint8_t(objects.size()));
    for (uint32_t j = 0; j < objects.size(); ++j) {
      At<orvix::be<uint32_t>>(At<MeshPart>(part).elements + 4 * j) = objects[j];
      core::RefCounted16Add(objects[j]);
    }
    out.render_object = Zeroed(sizeof(render::RenderObject));
    render::RenderObject& ro = At<render::RenderObject>(out.render_object);
    ro.mesh_set = out.set;
    core::RefCounted16Add(out.set);
    // The flag and the shape of the block go together: a position-only transform is 12 bytes,
    // taken from row 3 of the matrix, and has no rows of rotation or scale behind it. Other
    // members keep flags 0.
    if (position_only) {
      out.transform = Zeroed(sizeof(math::Vec3));
      At<math::Vec3>(out.transform) = {m[3][0], m[3][1], m[3][2]};
      ro.flags = render::RenderObjectFlags::kPositionOnly;
    } else {
      out.transform = Zeroed(sizeof(math::Matrix44));
      math::Store(At<math::Matrix44>(out.transform), m);
    }
    At<render::RenderObject>(out.render_object).transform = out.transform;
    out.game_object = Zeroed(sizeof(objects::GameObject));
    At<objects::GameObject>(out.game_object).render = out.render_object;
    return out;
  }

  // The record starts zeroed, so the group has no owner, mesh set or flags until a test or the
  // merge sets them. The array holds game objects, from which the merge reaches the render
  // objects.
  uint32_t NewGroup(const std::vector<Member>& members) {
    const uint32_t group = Zeroed(sizeof(MeshGroup));
    core::ShortArray& a = At<MeshGroup>(group).members;
    // Room for one entry is taken even for an empty group, so data is not null while count and
    // capacity are 0.
    a.data = Zeroed(uint32_t(4 * std::max<size_t>(members.size(), 1)));
    a.capacity = uint16_t(members.size());
    a.count = uint16_t(members.size());
    for (uint32_t i = 0; i < members.size(); ++i) At<orvix::be<uint32_t>>(a.data + 4 * i) = members[i].game_object;
    return group;
  }

  // Points are row vectors, so the translation sits in the last row: Translation(4, 0, 0) takes
  // (1, 2, 3) to (5, 2, 3).
  static math::Mat4f Translation(float x, float y, float z) {
    math::Mat4f m = math::kIdentity;
    m[3] = {x, y, z, 1.0f};
    return m;
  }

  // The merged resource's vertices and indices as they lie in its buffers.
  uint32_t LockVertices(uint32_t r) { return orvix::console::GpuVertexBufferLock(Buffer(R(r).vertex_buffer), 0, 0, 0); }
  // Has to follow each LockVertices once the test has finished reading through the address that it
  // returned.
  void UnlockVertices(uint32_t r) { orvix::console::GpuVertexBufferUnlock(Buffer(R(r).vertex_buffer)); }
  // Copies the indices out, so the buffer is unlocked again before the caller looks at them. A
  // resource without an index buffer gives an empty vector.
  std::vector<uint16_t> Indices(uint32_t r) {
    std::vector<uint16_t> out;
    const uint32_t record = R(r).index_buffer;
    if (record == 0) return out;
    const uint32_t buffer = Buffer(record);
    const uint32_t data = orvix::console::GpuIndexBufferLock(buffer, 0, 0, 0);
    // The record's size is in bytes, two for each index: 12 bytes give 6 indices.
    const uint32_t n = At<render::GpuBufferRecord>(record).size / 2;
    for (uint32_t i = 0; i < n; ++i) out.push_back(At<orvix::be<uint16_t>>(data + 2 * i));
    orvix::console::GpuIndexBufferUnlock(buffer);
    return out;
  }
};

// Both bases offer At and Zeroed; the using declarations choose the builder's, since an
// unqualified call would otherwise be ambiguous.
class MeshMergeTest : public render::test::MaterialTest, public MeshMergeBuilder {
 protected:
  using MeshMergeBuilder::At;
  using MeshMergeBuilder::Zeroed;
  void SetUp() override {
    MaterialTest::SetUp();
    *render::g_gpu_memory_count = 0;
    // The base SetUp has to run first. The address is rounded down to its 4 KiB page and that page
    // is committed; writing the tolerance before this would touch memory that is not there.
    CommitOrFail(math::kRowScaleToleranceAddress & ~0xFFFu, 0x1000);
    ScaleToleranceSet();
  }
};

}  // namespace tarn::scene::test
