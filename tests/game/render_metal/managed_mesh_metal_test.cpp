// Managed meshes of one and two streams drawn on the Metal plug-in: the draws that reach the
// recording Metal stand-in, indexed from index 0 with one stream, without indices with two, three
// vertices per triangle, once per pass of the render object.
#include <gtest/gtest.h>

#include <ostream>
#include <variant>
#include <vector>

#include "game/app/world_record.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/material_set.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/material_graph.h"
#include "game/render/materials/program_cache.h"
#include "game/render/object_lights.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "game/render/resources/buffer_records.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/shader_records.h"
#include "game/scene/managed_mesh_draw.h"
#include "game/ui/device_record_create.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/flags.h"
#include "orvix/metal/command_record.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/support/scene_draw_fixture.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;

struct Drawn {
  bool indexed;
  uint32_t first_index;  // 0 for a draw without indices
  uint32_t count;
  bool operator==(const Drawn&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Drawn& d) {
  return o << "{" << (d.indexed ? "indexed " : "vertices ") << d.first_index << ", " << d.count << "}";
}

class ManagedMeshMetalTest : public render::test::MetalPluginTest, public test::SceneDrawBuilder {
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
    NewDeclarationTable(*render::g_device_record_pointer, kManagedTwoStreamDeclaration + 1);
    render::ObjectLightsStaticInit();
    renderer_ = NewRenderer();
    Renderer().ambient = Zeroed(sizeof(app::WorldColourRecord));
    *render::g_renderer = renderer_;
    key_ = Zeroed(sizeof(DrawKey));
  }
  void TearDown() override {
    orvix::graphics::cvars::async_shader_compilation.set(saved_async_);
    orvix::graphics::cvars::metal_shader_disk_cache.set(saved_disk_cache_);
    *render::g_renderer = 0;
    render::RenderTargetStackRelease();
    *render::g_device_record_pointer = 0;
    MetalPluginTest::TearDown();
  }
  render::SceneRenderer& Renderer() { return At<render::SceneRenderer>(renderer_); }

  // A render object of passes records whose programs (two exporting shaders) are ready for every key.
  uint32_t ReadyObject(uint8_t passes) {
    const uint32_t set = render::MaterialSetCreate(passes);
    const uint32_t resource = render::RegisteredResourceCreate(0, 0);
    const uint32_t pair = render::BufferPairCreate();
    EXPECT_TRUE(set != 0 && resource != 0 && pair != 0);
    At<render::MaterialSet>(set).count = 1;
    At<render::MaterialSet>(set).resource = resource;
    At<render::BufferPairRecord>(pair).ref_count = 1;
    At<render::BufferPairRecord>(pair).shader_b = ShaderRecord(console::kGpuShaderTypeVertex);
    At<render::BufferPairRecord>(pair).shader_a = ShaderRecord(console::kGpuShaderTypePixel);
    for (uint32_t level = 0; level < render::kMaterialGraphCount; ++level) {
      const uint32_t graph = render::MaterialGraphAddress(resource, level);
      At<render::MaterialGraph>(graph).build_lock = 1;
      for (uint32_t key = 0; key < render::kTransformClasses * 16 * render::kLightingKinds; ++key) {
        const uint32_t entry = render::VariantTableFindOrAdd(render::VariantTableAddress(graph), key, graph);
        EXPECT_NE(entry, 0u);
        At<render::VariantEntry>(entry).pair = pair;
        At<render::BufferPairRecord>(pair).ref_count = uint16_t(At<render::BufferPairRecord>(pair).ref_count + 1);
      }
    }
    return set;
  }
  uint32_t Mesh(bool two_streams, uint8_t passes, uint16_t triangles) {
    const uint32_t entry = NewEntry(0);
    At<SceneEntry>(entry).bounds = Zeroed(6 * sizeof(float));
    const uint32_t mesh = Zeroed(sizeof(ManagedMesh));
    ManagedMesh& m = At<ManagedMesh>(mesh);
    m.entry = entry;
    m.render_object = ReadyObject(passes);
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
    orvix::metal::CommandRecorder recorder;
    render::DeviceLockEnter();
    ManagedMeshSetup(renderer_, mesh, key_);
    ManagedMeshDraw(renderer_, mesh, key_);
    console::GpuKickOff(device_);
    render::DeviceLockLeave();
    EXPECT_TRUE(WaitForRing());
    EXPECT_TRUE(WaitForGpuIdle());
    std::vector<Drawn> out;
    for (const orvix::metal::CommandBufferRecord& buffer : recorder.Take()) {
      for (const orvix::metal::EncoderRecord* encoder : buffer.Encoders()) {
        if (encoder->kind != orvix::metal::EncoderKind::kRender) continue;
        for (const orvix::metal::EncoderCall& c : encoder->calls) {
          if (const auto* d = std::get_if<orvix::metal::call::DrawIndexedPrimitives>(&c)) {
            const auto* bytes = static_cast<const uint8_t*>(d->index_buffer->contents()) + d->index_buffer_offset;
            out.push_back({true, uint32_t(bytes[0] << 8 | bytes[1]), uint32_t(d->index_count)});
          } else if (const auto* v = std::get_if<orvix::metal::call::DrawPrimitives>(&c)) {
            out.push_back({false, 0, uint32_t(v->vertex_count)});
          }
        }
      }
    }
    return out;
  }

  bool saved_async_ = false, saved_disk_cache_ = false;
  uint32_t device_ = 0, renderer_ = 0, key_ = 0;
};

TEST_F(ManagedMeshMetalTest, OneStreamDrawsIndexedAndTwoStreamsWithoutIndicesOncePerPass) {
  EXPECT_EQ(Draw(Mesh(false, 2, 4)), (std::vector<Drawn>{{true, 0, 12}, {true, 0, 12}}));
  EXPECT_EQ(Draw(Mesh(true, 1, 5)), (std::vector<Drawn>{{false, 0, 15}}));
}

}  // namespace
}  // namespace tarn::scene
