// The grid render pass on the Metal plug-in: the started device runs a pass over a synthetic layer
// and the plug-in's command processor turns its quads and the screen grid into Metal draws.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <variant>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/gpu_buffer.h"
#include "game/render/gpu_resource.h"
#include "game/render/grid_mesh.h"
#include "game/render/grid_pass.h"
#include "game/render/grid_pass_records.h"
#include "game/render/render_target.h"
#include "game/render/render_target_stack.h"
#include "game/render/render_target_surfaces.h"
#include "game/render/render_texture.h"
#include "game/render/resources/texture.h"
#include "game/render/view_record.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/graphics_system.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/metal/command_record.h"
#include "orvix/runtime/function_dispatcher.h"
#include "orvix/system/gpu_plugin.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
using core::GuestRef;

constexpr uint32_t kLinearArgb = 0x18280086;

class GridPassMetalTest : public test::MetalPluginTest {
 protected:
  void SetUp() override {
    MetalPluginTest::SetUp();
  }
  void TearDown() override {
    MetalPluginTest::TearDown();
  }

  static uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }
  // Gives a texture record's description a colour surface of its size in EDRAM.
  static void GiveSurface(uint32_t record, uint32_t texture_record) {
    const TextureRecord& t = GuestRef<TextureRecord>(texture_record);
    RenderTargetRecord& d = GuestRef<RenderTargetRecord>(t.render_target);
    d.width = uint16_t(t.width);
    d.height = uint16_t(t.height);
    d.viewport_width = t.width;
    d.viewport_height = t.height;
    EXPECT_EQ(RenderTargetSurfacesCreate(record, t.render_target, 5, 0, 0, 0, 1), 1u);
  }
  static uint32_t RenderTextureMake(uint32_t record, uint32_t width, uint32_t height) {
    const uint32_t slot = Zeroed(4);
    EXPECT_EQ(RenderTextureCreate(record, slot, width, height, 5, 278, 0), 1u);
    const uint32_t t = GuestRef<orvix::be<uint32_t>>(slot);
    GiveSurface(record, GuestRef<RenderTexture>(t).texture);
    return t;
  }
  static uint32_t View(uint16_t width, uint16_t height) {
    const uint32_t view = Zeroed(sizeof(ViewRecord));
    ViewRecord& v = GuestRef<ViewRecord>(view);
    v.width = width;
    v.height = height;
    v.width_fraction = 1.0f;
    v.height_fraction = 1.0f;
    return view;
  }

  test::ShadersCompiledAtOnce compiled_at_once_;
};

TEST_F(GridPassMetalTest, AGridPassOverASyntheticLayerBecomesMetalDraws) {
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t record = *g_device_record_pointer;
  ASSERT_NE(GuestRef<DeviceRecord>(record).device, 0u);
  ASSERT_TRUE(WaitForRing());
  GridPassGlobalsInit();
  *g_alt_render_mode_flag = 0;
  DeviceRecord& d = GuestRef<DeviceRecord>(record);
  const test::ExportingShaders shaders = MakeExportingShaders();
  ASSERT_TRUE(shaders.Made());
  for (uint32_t k = 0; k < kShaderPairCount; ++k) {
    d.shader_b[k] = shaders.vertex;
    d.shader_a[k] = shaders.pixel;
  }

  // The small render textures draw into EDRAM surfaces of their own (the screen's two surfaces
  // leave no room for a second full-size one: render texture 240 is not drawn into here).
  for (uint32_t t : d.render_textures_b) GiveSurface(record, GuestRef<RenderTexture>(t).texture);
  for (uint32_t i : {0u, 1u, 2u, 4u}) GiveSurface(record, GuestRef<RenderTexture>(d.render_textures_a[i]).texture);

  // A 1280 x 720 picture in a layer of its own, a grid view over all of it, and a small output
  // layer, so that the composite ends in the grid stage.
  const uint32_t source = Zeroed(sizeof(TextureRecord));
  GuestRef<TextureRecord>(source).texture =
      console::GpuCreateTexture(1280, 720, 1, 1, 0, kLinearArgb, 0, console::kGpuTexture2D);
  ASSERT_NE(GuestRef<TextureRecord>(source).texture, 0u);
  const uint32_t grid_view = View(1280, 720), output_view = View(256, 256);
  GuestRef<ViewRecord>(grid_view).gpu_resource = RenderTextureMake(record, 64, 64);
  const uint32_t output = GuestRef<RenderTexture>(RenderTextureMake(record, 256, 256)).texture;

  orvix::test::LogCapture log;
  orvix::metal::CommandRecorder recorder;
  RenderGridPass(record, output_view, grid_view, source, output, 0);
  ASSERT_TRUE(WaitForRing());
  ASSERT_TRUE(WaitForGpuIdle());

  uint32_t draws = 0;
  for (const orvix::metal::CommandBufferRecord& buffer : recorder.Take()) {
    for (const orvix::metal::EncoderRecord* encoder : buffer.Encoders()) {
      if (encoder->kind != orvix::metal::EncoderKind::kRender) continue;
      for (const orvix::metal::EncoderCall& c : encoder->calls) {
        draws += std::holds_alternative<orvix::metal::call::DrawPrimitives>(c) ||
                 std::holds_alternative<orvix::metal::call::DrawIndexedPrimitives>(c);
      }
    }
  }
  EXPECT_GT(draws, 0u);
  EXPECT_EQ(log.Count("error"), 0u);
  EXPECT_EQ(log.Count("no colour surface"), 0u);
  EXPECT_EQ(log.Count("nothing bound"), 0u);
  EXPECT_NE(*g_grid_vertex_buffer, 0u);

  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

}  // namespace
}  // namespace tarn::render
