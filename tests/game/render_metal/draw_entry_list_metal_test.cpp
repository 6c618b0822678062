// Draw list 4's records drawn on the Metal plug-in: the draws that reach the recording Metal
// stand-in, in queue order, with each record's own indices on an indexed mesh and the element's
// vertex count on a mesh without index buffer (its first vertex: scene/mesh_instance_draw_test).
#include <gtest/gtest.h>

#include <ostream>
#include <variant>
#include <vector>

#include "game/core/short_array.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/map/mesh_instance_draw.h"
#include "game/render/render_target_stack.h"
#include "game/scene/draw_lists.h"
#include "game/scene/draw_record.h"
#include "game/scene/meshgroups/mesh_resource_lifetime.h"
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
  uint32_t first;  // first index value; 0 for a draw without indices
  uint32_t count;
  bool operator==(const Drawn&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Drawn& d) {
  return o << "{" << (d.indexed ? "indexed " : "vertices ") << d.first << ", " << d.count << "}";
}

class DrawEntryListMetalTest : public render::test::MetalPluginTest, public test::SceneDrawBuilder {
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
    ASSERT_NE(vertex_, 0u);
  }
  void TearDown() override {
    orvix::graphics::cvars::async_shader_compilation.set(saved_async_);
    orvix::graphics::cvars::metal_shader_disk_cache.set(saved_disk_cache_);
    render::RenderTargetStackRelease();
    *render::g_device_record_pointer = 0;
    MetalPluginTest::TearDown();
  }

  uint32_t Entry(uint32_t mesh) {
    const uint32_t set = NewMeshSet(1);
    SetPart(set, 0, mesh, {NewMaterial()});
    return NewEntry(set);
  }
  void Queue(uint32_t entry, uint8_t element, uint32_t first_index, uint16_t primitives) {
    const uint32_t list = renderer_ + uint32_t(offsetof(render::SceneRenderer, draw_lists)) +
                          uint32_t(sizeof(core::ShortArray)) * kDrawListPrePass;
    const uint32_t record = core::ShortArrayAppend(list, sizeof(DrawRecord));
    ASSERT_NE(record, 0u);
    DrawRecord& r = At<DrawRecord>(record);
    r.entry = entry;
    r.element = element;
    r.blend_set = kNoBlendSet;
    r.first_index = first_index;
    r.primitive_count = primitives;
    r.opacity = 0.5f;
  }

  std::vector<Drawn> Draw() {
    orvix::metal::CommandRecorder recorder;
    render::DeviceLockEnter();
    console::GpuBindShaderB(device_, At<render::GpuBufferRecord>(vertex_).resource);
    render::DrawEntryListDraw(renderer_);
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
            // The plug-in reads the guest's big-endian indices where they lie; index i is i.
            const auto* bytes = static_cast<const uint8_t*>(d->index_buffer->contents()) + d->index_buffer_offset;
            out.push_back({true, uint32_t(bytes[0] << 8 | bytes[1]), uint32_t(d->index_count)});
          } else if (const auto* v = std::get_if<orvix::metal::call::DrawPrimitives>(&c)) {
            // The first vertex reaches the stand-in through the vertex fetch, not as the start.
            out.push_back({false, 0, uint32_t(v->vertex_count)});
          }
        }
      }
    }
    return out;
  }

  bool saved_async_ = false, saved_disk_cache_ = false;
  uint32_t device_ = 0, renderer_ = 0, vertex_ = 0;
};

TEST_F(DrawEntryListMetalTest, RecordsDrawInQueueOrderWithTheirOwnIndicesOrTheirElementsVertices) {
  // Elements of 1, 2 and 4 triangles at indices 0, 3 and 9.
  const uint32_t indexed = NewMesh(test::Contiguous({1, 2, 4}), 0, 0, kFloatVertexStride, 64);
  const uint32_t plain = NewMesh(test::Contiguous({1, 2}), 0, 0, kFloatVertexStride, 64);
  MeshResourceSetIndexBuffer(plain, 0);
  Sub(plain, 1).first_vertex = 5;
  const uint32_t a = Entry(indexed), b = Entry(plain);
  Queue(a, 2, 9, 4);
  Queue(b, 1, 0, 9);  // without index buffer the element's own vertices, not the record's count
  Queue(a, 0, 3, 2);  // with one the record's indices, not the element's
  EXPECT_EQ(Draw(), (std::vector<Drawn>{{true, 9, 12}, {false, 0, 6}, {true, 3, 6}}));
  // The list is kept: a second pass draws the same.
  EXPECT_EQ(Draw().size(), 3u);
}

}  // namespace
}  // namespace tarn::scene
