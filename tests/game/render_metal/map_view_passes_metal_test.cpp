// The map view's passes on the Metal plug-in: the view effect pass's quad reaches the recording
// Metal stand-in as one strip of four vertices, and the chain batches as one triangle draw per
// entry from the buffer the shape manager wrote the frame before; the surface marks' frame update
// fills that buffer.
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "game/app/world_record.h"
#include "game/core/heap.h"
#include "game/core/shape_manager.h"
#include "game/render/device_record.h"
#include "game/render/map/chain_batches_draw.h"
#include "game/render/map/view_effect_pass.h"
#include "game/render/marks/mark_frame_update.h"
#include "game/render/render_object.h"
#include "game/scene/record_vector.h"
#include "game/scene/short_array_ensure.h"
#include "game/render/object_lights.h"
#include "game/render/renderer.h"
#include "game/render/shared_shader_tables.h"
#include "game/render/view_record.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "tests/game/render_metal/scene_draw_metal_fixture.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;

struct Drawn {
  uint32_t start, count;
  MTL::PrimitiveType type;
  bool operator==(const Drawn&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Drawn& d) {
  return o << "{" << d.start << ", " << d.count << ", type " << int(d.type) << "}";
}

class MapViewPassesMetalTest : public test::SceneDrawMetalTest {
 protected:
  void SetUp() override {
    SceneDrawMetalTest::SetUp();
    if (HasFatalFailure()) return;
    NewDeclarationTable(*g_device_record_pointer, 64);
    ObjectLightsStaticInit();
    *g_renderer = renderer_;
  }
  void TearDown() override {
    *g_renderer = 0;
    *g_effect_object = 0;
    *core::g_shape_manager_instance = 0;
    *g_shader_table_a = {};
    *g_shader_table_b = {};
    SceneDrawMetalTest::TearDown();
  }

  // The draws without indices that the draw records.
  template <typename Draw>
  std::vector<Drawn> PlainDraws(Draw draw) {
    std::vector<Drawn> out;
    test::ForEachRenderEncoder(Recorded(draw), [&](const orvix::metal::EncoderRecord& encoder) {
      for (const orvix::metal::EncoderCall& c : encoder.calls) {
        if (const auto* d = std::get_if<orvix::metal::call::DrawPrimitives>(&c)) {
          out.push_back({uint32_t(d->vertex_start), uint32_t(d->vertex_count), d->type});
        }
      }
    });
    return out;
  }
};

TEST_F(MapViewPassesMetalTest, EffectPassQuadIsOneStripOfFour) {
  Renderer().camera = ViewRenderRecordCreate();
  Renderer().pixel_rect = {0, 0, 1280, 720};
  *g_effect_object = ReadyObject(1, vertex_, pixel_);
  const std::vector<Drawn> drawn = PlainDraws([&] { SetupViewMatrices(renderer_, 1); });
  EXPECT_EQ(drawn, (std::vector<Drawn>{{0, 4, MTL::PrimitiveTypeTriangleStrip}}));
}

TEST_F(MapViewPassesMetalTest, ChainBatchesDrawThePreviousFramesBuffer) {
  const uint32_t view = Zeroed(sizeof(ViewRecord));
  At<ViewRecord>(view).flag_word = kChainBatchesEnabled;
  Renderer().camera_aux = view;
  for (uint32_t i : {14u, 15u}) g_shader_table_b->entries[i] = vertex_;
  for (uint32_t i : {5u, 6u}) g_shader_table_a->entries[i] = pixel_;
  const uint32_t manager = Zeroed(sizeof(core::ShapeManager));
  *core::g_shape_manager_instance = manager;
  core::ShapeManager& m = At<core::ShapeManager>(manager);
  for (auto& b : m.gpu_buffers) b.resource = console::GpuCreateVertexBuffer(64 * kChainVertexStride, 0, 0, 0);
  // Counts per buffer of three entries: buffer 2 holds 6 and 7 (drawn as 6) and a short one.
  const uint32_t counts[3][3] = {{3, 3, 6}, {3, 3, 7}, {3, 3, 2}};
  m.entries.data = Zeroed(3 * sizeof(core::ShapeDrawEntry));
  m.entries.capacity = 3;
  m.entries.count = 3;
  for (uint32_t i = 0; i < 3; ++i) {
    core::ShapeDrawEntry& e = At<core::ShapeDrawEntry>(m.entries.data + i * uint32_t(sizeof(core::ShapeDrawEntry)));
    for (uint32_t k = 0; k < 3; ++k) e.vertex_counts[k] = counts[i][k];
  }
  m.buffer_index = 3;  // the previous frame wrote buffer 2
  const std::vector<Drawn> drawn = PlainDraws([&] { ChainBatchesDraw(renderer_); });
  // The start vertex reaches the plug-in in the vertex fetch, not as the draw's start (the device
  // fixture's test follows it at the library).
  ASSERT_EQ(drawn.size(), 2u);
  for (const Drawn& d : drawn) {
    EXPECT_EQ(d.count, 6u);
    EXPECT_EQ(d.type, MTL::PrimitiveTypeTriangle);
  }
  for (auto& b : m.gpu_buffers) console::GpuResourceDecRef(b.resource);
}

TEST_F(MapViewPassesMetalTest, TheMarksFrameUpdateFillsTheBufferThatIsDrawnOneListPerClass) {
  const uint32_t view = Zeroed(sizeof(ViewRecord));
  At<ViewRecord>(view).flag_word = kChainBatchesEnabled;
  Renderer().camera_aux = view;
  for (uint32_t i : {14u, 15u}) g_shader_table_b->entries[i] = vertex_;
  for (uint32_t i : {5u, 6u}) g_shader_table_a->entries[i] = pixel_;
  const uint32_t manager = core::NewLockedZeroed(sizeof(core::ShapeManager));
  core::ShapeManagerInit(manager);
  *core::g_shape_manager_instance = manager;
  // Two classes, each its own batch: two quads of class 0 and a triangle of class 1.
  for (uint32_t c = 0; c < 2; ++c) {
    const uint32_t cls = scene::RecordVectorPush60(manager + uint32_t(offsetof(core::ShapeManager, entries)));
    At<core::ShapeDrawEntry>(cls).head = c;
    At<core::ShapeDrawEntry>(cls).p[core::MarkClassParameter::kInitialLife] = 5.0f;
    const uint32_t batch = scene::ShortArrayPush64(manager + uint32_t(offsetof(core::ShapeManager, groups)));
    At<core::ShapeDrawGroup>(batch).head = c;
  }
  const uint32_t owner = Zeroed(sizeof(RenderObject));
  At<RenderObject>(owner).shape_chain = kNoShapeChain;
  At<RenderObject>(owner).visible_mark = 255;
  At<RenderObject>(owner).weight_product = 255 * 255;
  const struct {
    uint32_t cls, kind;
  } quads[] = {{0, core::MarkQuadKind::kQuad}, {0, core::MarkQuadKind::kQuad}, {1, core::MarkQuadKind::kTriangle}};
  for (const auto& q : quads) {
    const int32_t node = core::ShapeNodeCreate(manager, owner, q.cls, 1, 0);
    core::ShapeBlock& quad = At<core::ShapeBlock>(core::ShapeBlockCreate(manager, node, q.kind));
    for (uint32_t i = 0; i < 4; ++i) {
      quad.vertices[i].position = {float(node), float(i), 0.0f};
      quad.vertices[i].colour = 0x00FF0000;
    }
  }

  MarkFrameUpdate(manager, 0.0f);
  const core::ShapeManager& m = At<core::ShapeManager>(manager);
  ASSERT_EQ(uint32_t(m.vertices_written), 15u);
  // The buffer's 32-byte vertices, class 0's marks first: node 0's quad as 0, 1, 3, 1, 2, 3.
  const uint32_t order[] = {0, 1, 3, 1, 2, 3};
  for (uint32_t k = 0; k < 6; ++k) {
    const core::MarkVertex& v = At<core::MarkVertex>(m.write_address + k * 32);
    EXPECT_EQ(float(v.position.x), 0.0f);
    EXPECT_EQ(float(v.position.y), float(order[k])) << k;
    EXPECT_EQ(uint32_t(v.colour), 0xFFFF0000u);
  }
  EXPECT_EQ(float(At<core::MarkVertex>(m.write_address + 12 * 32).position.x), 2.0f) << "class 1's triangle";
  EXPECT_EQ(uint32_t(m.write_address), uint32_t(At<console::GpuResource>(m.gpu_buffers[0].resource).base_address))
      << "buffer 0, in guest memory";
  EXPECT_EQ(uint32_t(m.buffer_index), 1u) << "so the drawing binds buffer (1 + 2) mod 3";

  const std::vector<Drawn> drawn = PlainDraws([&] { ChainBatchesDraw(renderer_); });
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].count, 12u);
  EXPECT_EQ(drawn[1].count, 3u);
  for (const Drawn& d : drawn) EXPECT_EQ(d.type, MTL::PrimitiveTypeTriangle);
  core::ShapeManagerRelease(manager);
}

}  // namespace
}  // namespace tarn::render
