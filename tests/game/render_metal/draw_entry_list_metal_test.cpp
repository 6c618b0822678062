// Draw list 4's records drawn on the Metal plug-in: the draws that reach the recording Metal
// stand-in, in queue order, with each record's own indices on an indexed mesh and the element's
// vertex count on a mesh without index buffer (its first vertex: scene/mesh_instance_draw_test).
#include <gtest/gtest.h>

#include <vector>

#include "game/core/short_array.h"
#include "game/render/map/mesh_instance_draw.h"
#include "game/scene/draw_lists.h"
#include "game/scene/draw_record.h"
#include "game/scene/meshgroups/mesh_resource_lifetime.h"
#include "tests/game/render_metal/scene_draw_metal_fixture.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;

using render::test::Drawn;

class DrawEntryListMetalTest : public render::test::SceneDrawMetalTest {
 protected:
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
    return Draws([&] {
      console::GpuBindShaderB(device_, At<render::GpuBufferRecord>(vertex_).resource);
      render::DrawEntryListDraw(renderer_);
    });
  }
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
