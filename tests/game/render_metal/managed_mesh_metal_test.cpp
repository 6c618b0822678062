// Managed meshes of one and two streams drawn on the Metal plug-in: the draws that reach the
// recording Metal stand-in, indexed from index 0 with one stream, without indices with two, three
// vertices per triangle, once per pass of the render object.
#include <gtest/gtest.h>

#include <vector>

#include "game/app/world_record.h"
#include "game/render/device_state.h"
#include "game/render/object_lights.h"
#include "game/render/renderer.h"
#include "game/render/resources/buffer_records.h"
#include "game/render/scene_services.h"
#include "game/render/view_record.h"
#include "game/scene/managed_mesh_draw.h"
#include "tests/game/render_metal/scene_draw_metal_fixture.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;

using render::test::Drawn;

class ManagedMeshMetalTest : public render::test::SceneDrawMetalTest {
 protected:
  void SetUp() override {
    SceneDrawMetalTest::SetUp();
    if (HasFatalFailure()) return;
    NewDeclarationTable(*render::g_device_record_pointer, kManagedTwoStreamDeclaration + 1);
    render::ObjectLightsStaticInit();
    Renderer().ambient = Zeroed(sizeof(app::WorldColourRecord));
    *render::g_renderer = renderer_;
  }
  void TearDown() override {
    *render::g_renderer = 0;
    SceneDrawMetalTest::TearDown();
  }

  uint32_t Mesh(bool two_streams, uint8_t passes, uint16_t triangles) {
    const uint32_t entry = NewEntry(0);
    At<SceneEntry>(entry).bounds = Zeroed(6 * sizeof(float));
    const uint32_t mesh = Zeroed(sizeof(ManagedMesh));
    ManagedMesh& m = At<ManagedMesh>(mesh);
    m.entry = entry;
    m.render_object = ReadyExportingObject(passes);
    m.vertex_buffer = render::VertexBufferRecordCreate(64 * kManagedOneStreamStride, 0);
    m.index_buffer = render::IndexBufferRecordCreate(3u * triangles, 0);
    // Index i is i: a draw's first index value is where it starts.
    const uint32_t buffer = At<render::GpuBufferRecord>(m.index_buffer).resource;
    const uint32_t data = console::GpuIndexBufferLock(buffer, 0, 0, 0);
    if (data != 0) {
      for (uint32_t i = 0; i < 3u * triangles; ++i) At<orvix::be<uint16_t>>(data + 2 * i) = uint16_t(i);
      console::GpuIndexBufferUnlock(buffer);
    }
    if (two_streams) m.second_buffer = render::VertexBufferRecordCreate(64 * kManagedSecondStride, 0);
    m.triangle_count = triangles;
    return mesh;
  }

  std::vector<Drawn> Draw(uint32_t mesh) {
    return Draws([&] {
      ManagedMeshSetup(renderer_, mesh, key_);
      ManagedMeshDraw(renderer_, mesh, key_);
    });
  }
};

TEST_F(ManagedMeshMetalTest, OneStreamDrawsIndexedAndTwoStreamsWithoutIndicesOncePerPass) {
  EXPECT_EQ(Draw(Mesh(false, 2, 4)), (std::vector<Drawn>{{true, 0, 12}, {true, 0, 12}}));
  EXPECT_EQ(Draw(Mesh(true, 1, 5)), (std::vector<Drawn>{{false, 0, 15}}));
}

// Through the entry manager: every mesh once per pass of its object, in the manager's order, and
// the six saved states as they were.
TEST_F(ManagedMeshMetalTest, TheManagerDrawsEachMeshOncePerPassAndGivesItsStatesBack) {
  const std::vector<uint32_t> meshes = {Mesh(false, 2, 4), Mesh(true, 1, 5), Mesh(false, 1, 1)};
  const uint32_t manager = Zeroed(sizeof(EntryManager));
  core::ShortArray& a = At<EntryManager>(manager).meshes;
  a.data = Zeroed(uint32_t(4 * meshes.size()));
  a.capacity = a.count = uint16_t(meshes.size());
  for (size_t i = 0; i < meshes.size(); ++i) At<orvix::be<uint32_t>>(a.data + uint32_t(4 * i)) = meshes[i];
  std::vector<uint32_t> before;
  for (uint32_t s : render::kManagerSavedStates) before.push_back(render::DeviceStateGet(device_, s));
  Renderer().camera = Zeroed(sizeof(render::ViewRenderRecord));

  EXPECT_EQ(Draws([&] { render::ManagerEntriesDraw(manager, Renderer().camera, 1); }),
            (std::vector<Drawn>{{true, 0, 12}, {true, 0, 12}, {false, 0, 15}, {true, 0, 3}}));
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(render::DeviceStateGet(device_, render::kManagerSavedStates[i]), before[i]) << render::kManagerSavedStates[i];
  }
}

}  // namespace
}  // namespace tarn::scene
