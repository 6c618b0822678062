// The sample title's scenery, loaded from the tool's mesh blocks, grouped and merged as a world
// install does, and each group's merged mesh set drawn through the rigid scene entry draw on the
// Metal plug-in: the draws reach the recording Metal stand-in over the merged vertex and index
// buffers, at the merged sub-meshes' first indices and counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <variant>
#include <vector>

#include "game/app/grow_vector.h"
#include "game/app/world_record.h"
#include "game/app/world_sections.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/render/device_record.h"
#include "game/render/material_set.h"
#include "game/render/render_object.h"
#include "game/render/resources/mesh_resource_load.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/scene/object_light_gathering.h"
#include "game/scene/rigid_entry_draw.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/console/graphics_probes.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/registers.h"
#include "orvix/memory/memory.h"
#include "tests/game/render/mesh_merge_fixture.h"
#include "tests/game/render/pass_mark.h"
#include "tests/game/render_metal/scene_draw_metal_fixture.h"
#include "tests/support/directory_block.h"
#include "tests/support/log_capture.h"
#include "tests/support/mesh_group_objects.h"
#include "tools/mesh_stream/sample_scenery.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;

constexpr uint32_t kBoxVertices = 24;  // four a face, each face its own texture coordinates
constexpr uint32_t kBoxTriangles = 12;
constexpr uint32_t kIndexBytes = 2;
// Stream 0 of a draw is fetched through the last vertex fetch constant.
// Room for the float and the quantised layouts' declarations.
constexpr uint16_t kDeclarations = 16;

struct IndexedDraw {
  uint32_t physical;  // where the stand-in reads the draw's first index
  uint32_t count;
  bool operator==(const IndexedDraw&) const = default;
};
std::ostream& operator<<(std::ostream& o, const IndexedDraw& d) {
  return o << "{" << std::hex << d.physical << std::dec << ", " << d.count << "}";
}

// What one entry draw sent: its indexed draws, and the vertex range stream 0 was fetched from.
struct EntryDraws {
  std::vector<IndexedDraw> draws;
  std::vector<uint32_t> batches;  // the pass set up at each draw, by its mark
  uint32_t other_draws = 0;
  uint32_t stream_physical = 0, stream_bytes = 0;
};

// The pass mark the device holds at each draw.
std::vector<uint32_t> g_marks;
void MarkAtDraw(console::Register&, console::Register& device, console::Register&, console::Register&,
                console::Register&) {
  g_marks.push_back(console::GpuGetRenderState(device.u32, render::test::kPassMarkState));
}

class MeshGroupDrawMetalTest : public render::test::SceneDrawMetalTest {
 protected:
  void SetUp() override {
    SceneDrawMetalTest::SetUp();
    if (HasFatalFailure()) return;
    CommitOrFail(math::kRowScaleToleranceAddress & ~0xFFFu, 0x1000);
    test::MeshMergeBuilder::ScaleToleranceSet();
    NewDeclarationTable(*render::g_device_record_pointer, kDeclarations);
    *core::g_object_directory = Zeroed(sizeof(core::IdRegistry));
  }
  void TearDown() override {
    *core::g_object_directory = 0;
    SceneDrawMetalTest::TearDown();
  }

  // The tool's block read by the mesh loader.
  uint32_t LoadMesh(const tools::MeshResourceDesc& desc, uint32_t handle) {
    const tools::MaterialStream s = tools::WriteMeshResource(desc);
    const uint32_t block = tarn::test::DirectoryBlockPut(At<core::IdRegistry>(*core::g_object_directory), s.words, s.bytes);
    EXPECT_NE(block, 0u);
    const uint32_t mesh = render::MeshResourceReadStream(handle);
    core::HeapFreeLocked(block);
    EXPECT_NE(mesh, 0u);
    if (mesh != 0) R(mesh).ref_count = 1;  // the test's own
    return mesh;
  }

  // A world whose placed objects are the scenery's, each at its placement, installed. The
  // placements listed in painted draw the crate mesh through a set of their own whose object is
  // painted_: compatible keys, so they join the crates' group as a second object.
  void InstallScenery(const std::vector<uint32_t>& painted) {
    world_ = Zeroed(sizeof(app::WorldRecord));
    app::WorldRecord& w = At<app::WorldRecord>(world_);
    app::WorldListMakeEmpty(w.placed_list);
    for (uint32_t c = 0; c < 2; ++c) {
      for (uint32_t k = 0; k < 3; ++k) w.saved_view[c][k] = tools::kSceneryWorldBounds[3 * c + k];
    }
    meshes_.clear();
    sets_.clear();
    plain_ = render::test::MarkPasses(NewMaterial());
    painted_ = render::test::MarkPasses(NewMaterial());
    uint32_t handle = 0x500;
    for (const tools::MeshResourceDesc& desc : tools::SampleSceneryMeshes()) {
      const uint32_t mesh = LoadMesh(desc, handle++);
      meshes_.push_back(mesh);
      const uint32_t set = NewMeshSet(1);
      SetPart(set, 0, mesh, {plain_});
      sets_.push_back(set);
    }
    const uint32_t painted_set = NewMeshSet(1);
    SetPart(painted_set, 0, meshes_[0], {painted_});
    const uint32_t placed = world_ + uint32_t(offsetof(app::WorldRecord, placed_list));
    const std::vector<tools::SceneryPlacement> placements = tools::SampleSceneryPlacements();
    for (uint32_t i = 0; i < placements.size(); ++i) {
      const tools::SceneryPlacement& p = placements[i];
      const bool paint = std::find(painted.begin(), painted.end(), i) != painted.end();
      const uint32_t object =
          tarn::test::NewGroupableObject(paint ? painted_set : sets_[p.mesh], p.x, p.y, p.x + tools::kSceneryObjectSize,
                                         p.y + tools::kSceneryObjectSize);
      const math::Mat4f at = test::MeshMergeBuilder::Translation(p.x, p.y, 0.0f);
      const uint32_t transform = Zeroed(sizeof(math::Matrix44));
      math::Store(At<math::Matrix44>(transform), at);
      At<render::RenderObject>(At<objects::GameObject>(object).render).transform = transform;
      ASSERT_TRUE(app::GrowVectorPushPair(placed, object, 0));
    }
    app::WorldBatchMeshRebuild(world_, 0);
  }
  std::vector<uint32_t> MergedGroups() {
    std::vector<uint32_t> out;
    const uint32_t list = At<app::WorldRecord>(world_).batch_mesh;
    if (list == 0) return out;
    const core::ShortArray& groups = At<MeshGroupList>(list).groups;
    for (uint32_t i = 0; i < groups.count; ++i) {
      const uint32_t g = At<orvix::be<uint32_t>>(groups.data + 4 * i);
      if (g != 0 && At<MeshGroup>(g).mesh_set != 0u) out.push_back(g);
    }
    return out;
  }
  static uint32_t MergedMesh(uint32_t group) {
    return At<MeshPart>(MeshPartAddress(At<MeshGroup>(group).mesh_set, 0)).resource;
  }
  // The physical address of a buffer record's memory.
  static uint32_t Physical(uint32_t record) {
    return uint32_t(At<console::GpuResource>(Buffer(record)).base_address) & orvix::memory::kPhysicalMask;
  }

  // The group's merged set drawn as the scene draws a rigid entry: at the group's transform, opaque.
  EntryDraws DrawGroup(uint32_t group) {
    const math::Matrix44 transform = At<MeshGroup>(group).transform;
    const uint32_t entry = NewEntry(At<MeshGroup>(group).mesh_set, EntryLightFlags::kNoLights, &transform);
    At<SceneEntry>(entry).draw_word_a = 0xFFFF;
    orvix::test::LogCapture log;
    g_marks.clear();
    console::GpuProbeHooks hooks;
    hooks.draw_indexed = hooks.draw_vertices = hooks.draw_vertices_alt = &MarkAtDraw;
    console::GpuSetProbeHooks(hooks);
    const auto recorded = Recorded([&] { SceneEntryDrawRigid(renderer_, entry, 0); });
    console::GpuSetProbeHooks({});
    EXPECT_EQ(log.Count("error"), 0u);
    EntryDraws out;
    out.batches = g_marks;
    render::test::ForEachRenderEncoder(recorded, [&](const orvix::metal::EncoderRecord& encoder) {
      for (const orvix::metal::EncoderCall& c : encoder.calls) {
        if (const auto* d = std::get_if<orvix::metal::call::DrawIndexedPrimitives>(&c)) {
          EXPECT_EQ(d->index_type, MTL::IndexTypeUInt16);
          out.draws.push_back({uint32_t(d->index_buffer_offset), uint32_t(d->index_count)});
        } else if (std::holds_alternative<orvix::metal::call::DrawPrimitives>(c)) {
          ++out.other_draws;
        }
      }
    });
    const render::test::StreamFetch fetch = StreamZeroFetch();
    out.stream_physical = fetch.physical;
    out.stream_bytes = fetch.size;
    return out;
  }

  uint32_t world_ = 0, plain_ = 0, painted_ = 0;
  std::vector<uint32_t> meshes_, sets_;
};

TEST_F(MeshGroupDrawMetalTest, EachMergedGroupDrawsOverItsMergedBuffersAsItsSubMeshesSay) {
  // One merged sub-mesh per distinct object of a group: its members' boxes, in member order.
  struct Object {
    bool painted;
    uint32_t boxes;
  };
  struct Case {
    const char* name;
    std::vector<uint32_t> painted;       // placements drawn through the painted crate's set
    std::vector<Object> objects[2];      // of the crates' group, of the stones'
  } cases[] = {
      {"as the tool places them", {}, {{{false, 4}}, {{false, 3}}}},
      {"the second and fourth crate painted", {1, 3}, {{{false, 2}, {true, 2}}, {{false, 3}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallScenery(c.painted);
    if (HasFatalFailure()) return;
    const std::vector<uint32_t> groups = MergedGroups();
    ASSERT_EQ(groups.size(), tools::kSceneryGroups) << "the crates by the origin and the stones; the far crate alone";

    for (const uint32_t group : groups) {
      const uint32_t first_member = At<orvix::be<uint32_t>>(At<MeshGroup>(group).members.data);
      const uint32_t kind =
          At<render::RenderObject>(At<objects::GameObject>(first_member).render).mesh_set == sets_[0] ? 0u : 1u;
      SCOPED_TRACE(kind == 0 ? "crates" : "stones");
      const std::vector<Object>& objects = c.objects[kind];
      uint32_t members = 0;
      for (const Object& o : objects) members += o.boxes;
      ASSERT_EQ(uint32_t(At<MeshGroup>(group).members.count), members);
      const uint32_t merged = MergedMesh(group);
      ASSERT_NE(merged, 0u);
      const MeshResource& m = R(merged);
      ASSERT_NE(m.vertex_buffer, R(meshes_[kind]).vertex_buffer);
      ASSERT_NE(m.index_buffer, 0u);
      ASSERT_NE(m.index_buffer, R(meshes_[kind]).index_buffer);
      ASSERT_EQ(uint32_t(m.sub_mesh_count), objects.size());

      const EntryDraws drawn = DrawGroup(group);

      EXPECT_EQ(drawn.other_draws, 0u);
      EXPECT_EQ(drawn.stream_physical, Physical(m.vertex_buffer)) << "stream 0 is the merged vertex buffer";
      const uint32_t stride = tools::MeshVertexSize(tools::SampleSceneryMeshes()[kind].flags);
      EXPECT_EQ(drawn.stream_bytes, members * kBoxVertices * stride) << "every member's vertices at the tool's stride";
      std::vector<IndexedDraw> expected;
      std::vector<uint32_t> batches;
      uint32_t first = 0;
      for (uint32_t s = 0; s < objects.size(); ++s) {
        const uint32_t indices = 3 * kBoxTriangles * objects[s].boxes;
        EXPECT_EQ(uint32_t(Sub(merged, s).first_index), first);
        EXPECT_EQ(uint32_t(Sub(merged, s).primitive_count), kBoxTriangles * objects[s].boxes);
        expected.push_back({Physical(m.index_buffer) + kIndexBytes * first, indices});
        batches.push_back(render::MaterialSetRecord(objects[s].painted ? painted_ : plain_, 0));
        first += indices;
      }
      EXPECT_EQ(drawn.draws, expected) << "each merged sub-mesh from the merged index buffer";
      EXPECT_EQ(drawn.batches, batches) << "each through its own object";
    }
  }
}

}  // namespace
}  // namespace tarn::scene
