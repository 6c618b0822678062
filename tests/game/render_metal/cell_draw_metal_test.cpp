// A cell grid built over frames on the Metal plug-in: the drawn cell's two passes reach Metal as
// draws of its card vertices.
#include <gtest/gtest.h>

#include <variant>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/render/cell_draw_manager.h"
#include "game/render/cell_grid_draw.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_object.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"
#include "game/scene/mesh_set.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/types/cell_grid.h"
#include "game/types/instance_cards.h"
#include "game/types/instance_layer.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/flags.h"
#include "orvix/metal/command_record.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/game/render_metal/recorded_draws.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
using core::GuestRef;
using orvix::be;

// Five floats of four bytes each, which must match the rows of the quad in Template().
constexpr uint32_t kStride = 20;
constexpr uint16_t kInstances = 2;

class CellDrawMetalTest : public test::MetalPluginTest {
 protected:
  void SetUp() override {
    MetalPluginTest::SetUp();
  }
  // The globals are cleared before the base class tears down, so they do not keep addresses from
  // this test's heap.
  void TearDown() override {
    *g_renderer = 0;
    *g_cell_draw_manager = 0;
    MetalPluginTest::TearDown();
  }
  // As a member it is built before SetUp and destroyed after TearDown, so it spans the whole test.
  test::ShadersCompiledAtOnce compiled_at_once_;
  static uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }

  // A template object whose model's part 0 is a quad of four float vertices, drawn in one pass.
  static uint32_t Template() {
    // The object is built from the inside out: the vertex buffer goes into a mesh, the mesh into
    // part 0 of a mesh set, the set into a model and the model into the object. Each block is
    // zeroed, so a field not set here reads as 0 or null.
    const uint32_t vb = Zeroed(sizeof(GpuBufferRecord));
    EXPECT_NE(GpuBufferCreateA(vb, 4 * kStride, 0), 0u);
    // The lock gives the guest address through which the vertices are written. The matching unlock
    // has to follow the last write and come before the buffer is drawn.
    const uint32_t at = console::GpuVertexBufferLock(GuestRef<GpuBufferRecord>(vb).resource, 0, 0, 0);
    const float quad[4][5] = {{-1, 0, 2, 0, 0.25f}, {-1, 0, 0, 0, 0}, {1, 0, 2, 0.5f, 0.25f}, {1, 0, 0, 0.5f, 0}};
    for (uint32_t i = 0; i < 4; ++i)
      for (uint32_t k = 0; k < 5; ++k) GuestRef<be<float>>(at + i * kStride + 4 * k) = quad[i][k];
    console::GpuVertexBufferUnlock(GuestRef<GpuBufferRecord>(vb).resource);
    const uint32_t mesh = Zeroed(sizeof(scene::MeshResource));
    GuestRef<scene::MeshResource>(mesh).vertex_buffer = vb;
    GuestRef<scene::MeshResource>(mesh).vertex_stride = uint8_t(kStride);
    // A mesh set ends in its array of parts. This block has room for one part, so both counts
    // below must stay at 1.
    const uint32_t set = Zeroed(uint32_t(offsetof(scene::MeshSet, parts) + sizeof(scene::MeshPart)));
    GuestRef<scene::MeshSet>(set).count = 1;
    GuestRef<scene::MeshSet>(set).part_count = 1;
    const uint32_t material = Zeroed(4);
    GuestRef<uint8_t>(material + 2) = 1;  // one pass
    // An array of one big-endian address, which element_count has to match.
    const uint32_t elements = Zeroed(4);
    GuestRef<be<uint32_t>>(elements) = material;
    scene::MeshPart& part = GuestRef<scene::MeshPart>(scene::MeshPartAddress(set, 0));
    part.resource = mesh;
    part.element_count = 1;
    part.elements = elements;
    const uint32_t model = Zeroed(sizeof(RenderObject));
    GuestRef<RenderObject>(model).mesh_set = set;
    const uint32_t object = Zeroed(sizeof(objects::GameObject));
    GuestRef<objects::GameObject>(object).render = model;
    return object;
  }
};

TEST_F(CellDrawMetalTest, ABuiltCellIsDrawnInBothPassesAsMetalDraws) {
  // The device has to exist first: CurrentGpuDevice, the shaders and the cell draw manager below
  // are all set up after it.
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t device = CurrentGpuDevice();
  ASSERT_NE(device, 0u);
  ASSERT_TRUE(WaitForRing());
  const test::ExportingShaders shaders = MakeExportingShaders();
  ASSERT_TRUE(shaders.Made());
  BindExportingShaders(device, shaders);
  *g_renderer = Zeroed(sizeof(SceneRenderer));
  *types::g_grid_offset_scale = {{types::kCellEdge / 2, types::kCellEdge / 2, 0}, 0};
  ASSERT_NE(CellDrawManagerCreate(), 0u);

  // One cell of two instances in front of the viewer.
  const uint32_t grid = types::InstanceGridCreate(0);
  // Six floats, the low corner and then the high one. Setting the high x and y to one cell edge
  // leaves a flat box from 0 to kCellEdge, which makes a grid of a single cell.
  const uint32_t box = Zeroed(24);
  GuestRef<be<float>>(box + 12) = types::kCellEdge;
  GuestRef<be<float>>(box + 16) = types::kCellEdge;
  types::InstanceGridBuild(grid, box);
  // cells.data is the address of the first cell, so adding the field's offset gives that cell's
  // own item list.
  const uint32_t items = GuestRef<types::InstanceGrid>(grid).cells.data + offsetof(types::GridCell, items);
  // This makes room without changing the count, so the count is set by hand afterwards and must
  // not go past kInstances.
  ASSERT_TRUE(types::ShortArrayEnsure128(items, kInstances));
  GuestRef<core::ShortArray>(items).count = kInstances;
  const uint32_t layer = Zeroed(sizeof(types::InstanceLayer));
  GuestRef<types::InstanceLayer>(layer).value = 50.0f;
  GuestRef<types::InstanceLayer>(layer).grid = grid;
  GuestRef<types::InstanceLayer>(layer).template_object = Template();
  const uint32_t object = Zeroed(sizeof(RenderObject));
  GuestRef<RenderObject>(object).flags = RenderObjectFlags::kPositionOnly;
  // Twelve zero bytes are a position of three floats at the origin, which is all that an object
  // flagged kPositionOnly carries.
  GuestRef<RenderObject>(object).transform = Zeroed(12);
  GuestRef<RenderObject>(object).bounds = box;
  const uint32_t camera = Zeroed(sizeof(ViewRenderRecord));
  // The camera looks along +x from the middle of the cell's x = 0 side. Its inverse_target stays
  // null, so the matrix in the record itself is the one that counts.
  GuestRef<ViewRenderRecord>(camera).matrix.m[1][0] = 1.0f;
  GuestRef<ViewRenderRecord>(camera).matrix.m[3][1] = types::kCellEdge / 2;

  // The recorder has to be there before the first frame, or draws made early would be missed.
  orvix::metal::CommandRecorder recorder;
  // The cell is built over several frames, so one pass of the loop is not enough to reach kReady.
  for (uint32_t frame = 0; frame < 3; ++frame) {
    // The list of sources is at the start of the manager, so the manager's address serves as the
    // array's. The source is handed in again for each frame.
    const uint32_t at = core::ShortArrayAppend(*g_cell_draw_manager, sizeof(CellSourceEntry));
    ASSERT_NE(at, 0u);
    GuestRef<CellSourceEntry>(at) = {object, layer};
    // The lock covers both the drawing and the kick-off that sends the commands on. CellSlotUpdate
    // runs once a frame after the lock is released.
    DeviceLockEnter();
    CellGridDraw(0, camera, 1);
    console::GpuKickOff(device);
    DeviceLockLeave();
    CellSlotUpdate();
  }
  // The plug-in works through the ring on its own, so the draws are taken from the recorder after
  // both waits.
  ASSERT_TRUE(WaitForRing());
  ASSERT_TRUE(WaitForGpuIdle());
  const uint32_t cell_item = CellDrawItemOf(layer, 0);
  // Checked before the draws are counted, so a cell that was not finished fails here and not as a
  // wrong count.
  ASSERT_EQ(GuestRef<CellDrawItem>(cell_item).build_state, CellState::kReady);

  uint32_t card_draws = 0;
  for (const test::PrimitiveDraw& d : test::PrimitiveDrawsOf(recorder.Take())) {
    // A card draw is told by being unindexed and having the vertices of both instances; other
    // draws add 0. The sum runs over all three frames.
    card_draws += !d.indexed && d.count == types::kCardTriangleVertices * kInstances;
  }
  EXPECT_EQ(card_draws, 2u) << "the first and the second pass";

  // The release comes while g_device_record_pointer still names the device record, and the pointer
  // is cleared after it.
  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

}  // namespace
}  // namespace tarn::render
