// The map view's passes on the Metal plug-in: the view effect pass's quad reaches the recording
// Metal stand-in as one strip of four vertices, and the chain batches as one triangle draw per
// entry from the buffer the shape manager wrote the frame before.
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "game/app/world_record.h"
#include "game/core/shape_manager.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/map/chain_batches_draw.h"
#include "game/render/map/view_effect_pass.h"
#include "game/render/object_lights.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "game/render/shared_shader_tables.h"
#include "game/render/view_record.h"
#include "game/ui/device_record_create.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/flags.h"
#include "orvix/metal/command_record.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/support/scene_draw_fixture.h"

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

class MapViewPassesMetalTest : public test::MetalPluginTest, public scene::test::SceneDrawBuilder {
 protected:
  using SceneDrawBuilder::At;
  using SceneDrawBuilder::Zeroed;
  void SetUp() override {
    MetalPluginTest::SetUp();
    if (HasFatalFailure()) return;
    saved_async_ = orvix::graphics::cvars::async_shader_compilation.get();
    saved_disk_cache_ = orvix::graphics::cvars::metal_shader_disk_cache.get();
    orvix::graphics::cvars::async_shader_compilation.set(false);
    orvix::graphics::cvars::metal_shader_disk_cache.set(false);
    ASSERT_EQ(ui::DeviceRecordCreate(), 1u);
    device_ = CurrentGpuDevice();
    ASSERT_TRUE(WaitForRing());
    NewDeclarationTable(*g_device_record_pointer, 64);
    ObjectLightsStaticInit();
    renderer_ = NewRenderer();
    *g_renderer = renderer_;
    vertex_ = ShaderRecord(console::kGpuShaderTypeVertex);
    pixel_ = ShaderRecord(console::kGpuShaderTypePixel);
    ASSERT_TRUE(vertex_ != 0 && pixel_ != 0);
  }
  void TearDown() override {
    orvix::graphics::cvars::async_shader_compilation.set(saved_async_);
    orvix::graphics::cvars::metal_shader_disk_cache.set(saved_disk_cache_);
    *g_renderer = 0;
    *g_effect_object = 0;
    *core::g_shape_manager_instance = 0;
    *g_shader_table_a = {};
    *g_shader_table_b = {};
    RenderTargetStackRelease();
    *g_device_record_pointer = 0;
    MetalPluginTest::TearDown();
  }
  SceneRenderer& Renderer() { return At<SceneRenderer>(renderer_); }

  template <typename Draw>
  std::vector<Drawn> Recorded(Draw draw) {
    orvix::metal::CommandRecorder recorder;
    DeviceLockEnter();
    draw();
    console::GpuKickOff(device_);
    DeviceLockLeave();
    EXPECT_TRUE(WaitForRing());
    EXPECT_TRUE(WaitForGpuIdle());
    std::vector<Drawn> out;
    for (const orvix::metal::CommandBufferRecord& buffer : recorder.Take()) {
      for (const orvix::metal::EncoderRecord* encoder : buffer.Encoders()) {
        if (encoder->kind != orvix::metal::EncoderKind::kRender) continue;
        for (const orvix::metal::EncoderCall& c : encoder->calls) {
          if (const auto* d = std::get_if<orvix::metal::call::DrawPrimitives>(&c)) {
            out.push_back({uint32_t(d->vertex_start), uint32_t(d->vertex_count), d->type});
          }
        }
      }
    }
    return out;
  }

  bool saved_async_ = false, saved_disk_cache_ = false;
  uint32_t device_ = 0, renderer_ = 0, vertex_ = 0, pixel_ = 0;
};

TEST_F(MapViewPassesMetalTest, EffectPassQuadIsOneStripOfFour) {
  Renderer().camera = ViewRenderRecordCreate();
  Renderer().pixel_rect = {0, 0, 1280, 720};
  *g_effect_object = ReadyObject(1, vertex_, pixel_);
  const std::vector<Drawn> drawn = Recorded([&] { SetupViewMatrices(renderer_, 1); });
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
  m.frame_counter = 3;  // the previous frame wrote buffer 2
  const std::vector<Drawn> drawn = Recorded([&] { ChainBatchesDraw(renderer_); });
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
