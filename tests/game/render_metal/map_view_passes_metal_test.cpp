// The map view's passes on the Metal plug-in: the view effect pass's quad reaches the recording
// Metal stand-in as one strip of four vertices, and the chain batches as one triangle draw per
// entry from the buffer the shape manager wrote the frame before.
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "game/app/world_record.h"
#include "game/core/shape_manager.h"
#include "game/render/device_record.h"
#include "game/render/map/chain_batches_draw.h"
#include "game/render/map/view_effect_pass.h"
#include "game/render/object_lights.h"
#include "game/render/renderer.h"
#include "game/render/shared_shader_tables.h"
#include "game/render/view_record.h"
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

}  // namespace
}  // namespace tarn::render
