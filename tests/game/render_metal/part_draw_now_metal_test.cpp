// The immediate part draw of fixture meshes on the Metal plug-in: what reaches the recording Metal
// stand-in for each element drawn now (first index, index count from the primitive count table,
// or the vertex count of a mesh without indices), and nothing for queued or empty elements.
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/render_target_stack.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/part_draw_now.h"
#include "game/ui/device_record_create.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/flags.h"
#include "orvix/metal/command_record.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/support/scene_draw_fixture.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;
using test::ElementDesc;

struct Drawn {
  bool indexed;
  uint32_t first;  // first index value, or first vertex
  uint32_t count;
  bool operator==(const Drawn&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Drawn& d) {
  return o << "{" << (d.indexed ? "indexed " : "vertices ") << d.first << ", " << d.count << "}";
}

class PartDrawNowMetalTest : public render::test::MetalPluginTest, public test::SceneDrawBuilder {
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
    device_ = render::CurrentGpuDevice();
    ASSERT_TRUE(WaitForRing());
    renderer_ = NewRenderer();
    vertex_ = ShaderRecord(console::kGpuShaderTypeVertex);
    pixel_ = ShaderRecord(console::kGpuShaderTypePixel);
    ASSERT_TRUE(vertex_ != 0 && pixel_ != 0);
    key_ = Zeroed(sizeof(DrawKey));
  }
  void TearDown() override {
    orvix::graphics::cvars::async_shader_compilation.set(saved_async_);
    orvix::graphics::cvars::metal_shader_disk_cache.set(saved_disk_cache_);
    render::RenderTargetStackRelease();
    *render::g_device_record_pointer = 0;
    MetalPluginTest::TearDown();
  }

  std::vector<Drawn> Draw(uint32_t mesh, const std::vector<uint32_t>& materials) {
    const uint32_t set = NewMeshSet(1);
    const uint32_t part = SetPart(set, 0, mesh, materials);
    const uint32_t entry = NewEntry(set);
    orvix::metal::CommandRecorder recorder;
    render::DeviceLockEnter();
    console::GpuBindShaderB(device_, At<render::GpuBufferRecord>(vertex_).resource);
    console::GpuBindShaderA(device_, At<render::GpuBufferRecord>(pixel_).resource);
    PartDrawNow(renderer_, part, entry, key_, 0, 0);
    console::GpuKickOff(device_);
    render::DeviceLockLeave();
    EXPECT_TRUE(WaitForRing());
    EXPECT_TRUE(WaitForGpuIdle());
    std::vector<Drawn> out;
    for (const orvix::metal::CommandBufferRecord& buffer : recorder.Take()) {
      for (const orvix::metal::EncoderRecord* encoder : buffer.Encoders()) {
        if (encoder->kind != orvix::metal::EncoderKind::kRender) continue;
        for (const orvix::metal::EncoderCall& c : encoder->calls) {
          if (const auto* draw = std::get_if<orvix::metal::call::DrawIndexedPrimitives>(&c)) {
            const auto* bytes = static_cast<const uint8_t*>(draw->index_buffer->contents()) + draw->index_buffer_offset;
            out.push_back({true, uint32_t(bytes[0] << 8 | bytes[1]), uint32_t(draw->index_count)});
          } else if (const auto* plain = std::get_if<orvix::metal::call::DrawPrimitives>(&c)) {
            out.push_back({false, uint32_t(plain->vertex_start), uint32_t(plain->vertex_count)});
          }
        }
      }
    }
    return out;
  }

  bool saved_async_ = false, saved_disk_cache_ = false;
  uint32_t device_ = 0, renderer_ = 0, vertex_ = 0, pixel_ = 0, key_ = 0;
};

TEST_F(PartDrawNowMetalTest, EachElementDrawnNowIsOneDrawOfItsCountedIndices) {
  const uint32_t plain = NewMaterial();
  const uint32_t translucent = NewMaterial({.flags_byte = ElementMaterialFlags::kBlended});
  // Triangles (3 per primitive), lines (2 per primitive), an empty element, a queued one, triangles
  // from an index of their own.
  std::vector<ElementDesc> e = test::Contiguous({2, 3, 0, 1, 4});
  e[1].primitive_type = PrimitiveType::kLineList;
  e[3].material = 1;
  e[4].first_index = 30;
  const uint32_t mesh = NewMesh(e, 0, 0, kFloatVertexStride, 64);
  EXPECT_EQ(Draw(mesh, {plain, translucent}), (std::vector<Drawn>{{true, 0, 6}, {true, 6, 6}, {true, 30, 12}}));
}

TEST_F(PartDrawNowMetalTest, AMeshWithoutIndicesDrawsItsElementsVertexRange) {
  const uint32_t plain = NewMaterial();
  std::vector<ElementDesc> e = test::Contiguous({2});
  const uint32_t mesh = NewMesh(e, 0, 0, kFloatVertexStride, 64);
  Sub(mesh, 0).first_vertex = 12;
  R(mesh).index_buffer = 0;
  // The plug-in starts the range where the stream does; the first vertex reaches the library as
  // the device tests show.
  const std::vector<Drawn> drawn = Draw(mesh, {plain});
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_FALSE(drawn[0].indexed);
  EXPECT_EQ(drawn[0].count, 6u);
}

}  // namespace
}  // namespace tarn::scene
