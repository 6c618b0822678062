// A text mesh drawn on the Metal plug-in: its vertex and index buffers, as the build left them,
// bound and drawn as an indexed triangle list become an indexed Metal draw of its index count.
#include <gtest/gtest.h>

#include <variant>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/gpu_buffer.h"
#include "game/render/mesh_set.h"
#include "game/render/render_target_stack.h"
#include "game/render/text_mesh.h"
#include "game/render/text_mesh_state.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/xenos.h"
#include "orvix/metal/command_record.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/game/render_metal/recorded_draws.h"
#include "tests/support/grid_font.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
using core::GuestRef;

// Shaders compile before the draw that needs them, so that the draw is not passed over.
class TextMeshMetalTest : public test::MetalPluginTest {
 protected:
  void SetUp() override {
    MetalPluginTest::SetUp();
  }
  void TearDown() override {
    MetalPluginTest::TearDown();
  }
  test::ShadersCompiledAtOnce compiled_at_once_;
};

// The test follows one text from build to GPU: TextMeshBuild leaves a mesh set, its first part
// leads to the mesh resource, and that resource's buffers and index range are bound and drawn by
// hand. The count Metal receives is then compared with the one the build recorded.
TEST_F(TextMeshMetalTest, ABuiltTextBecomesAnIndexedMetalDraw) {
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t device = CurrentGpuDevice();
  ASSERT_TRUE(WaitForRing());
  const uint32_t state = TextMeshStateCreate();
  ASSERT_NE(state, 0u);
  GuestRef<TextMeshState>(state).font = tarn::test::GridFontCreate(128, 16);
  const uint32_t text = core::NewLockedZeroed(8);
  // Five characters go into eight zeroed bytes, so the text stays zero-terminated.
  for (uint32_t i = 0; i < 5; ++i) GuestRef<uint8_t>(text + i) = uint8_t("ab cd"[i]);
  const uint32_t set = TextMeshBuild(state, text, 0, 0);
  ASSERT_NE(set, 0u);
  const scene::MeshResource& m = GuestRef<scene::MeshResource>(GuestRef<MeshPart>(MeshPartAddress(set, 0)).resource);
  const scene::SubMesh& level = m.sub_meshes[0];
  // Primitives are triangles, two a quad, so ten means that the space gets a quad like the
  // letters.
  ASSERT_EQ(level.primitive_count, 10u) << "five quads";

  const test::ExportingShaders shaders = MakeExportingShaders();
  ASSERT_TRUE(shaders.Made());
  orvix::metal::CommandRecorder recorder;
  // The lock is held from the first binding to the kick-off, so the shaders, stream, indices and
  // draw are issued as one stretch.
  DeviceLockEnter();
  BindExportingShaders(device, shaders);
  // The stride has to be the size of the vertex the build wrote, or the indices would pick out the
  // wrong bytes.
  console::GpuSetStreamSource(device, 0, GuestRef<GpuBufferRecord>(m.vertex_buffer).resource, 0, sizeof(TextVertex));
  console::GpuSetIndices(device, GuestRef<GpuBufferRecord>(m.index_buffer).resource);
  // The draw takes a count of indices, not of triangles: 3 x 10 = 30, starting at the level's own
  // first index.
  ASSERT_EQ(console::GpuDrawVerticesAlt(device, uint32_t(orvix::graphics::xenos::PrimitiveType::kTriangleList), 0,
                                        level.first_index, 3u * level.primitive_count),
            console::kGpuOk);
  console::GpuKickOff(device);
  DeviceLockLeave();
  ASSERT_TRUE(WaitForRing());
  ASSERT_TRUE(WaitForGpuIdle());

  // Draws without indices are passed over, so the comparison fails if the text arrives unindexed,
  // in several pieces or not at all.
  std::vector<uint32_t> indexed;
  for (const test::PrimitiveDraw& d : test::PrimitiveDrawsOf(recorder.Take())) {
    if (d.indexed) indexed.push_back(d.count);
  }
  EXPECT_EQ(indexed, std::vector<uint32_t>{30u}) << "one indexed draw, six indices a quad";
  // The render targets are released while the device record pointer is still set; the pointer is a
  // global that outlives the test, so it is cleared last.
  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

}  // namespace
}  // namespace tarn::render
