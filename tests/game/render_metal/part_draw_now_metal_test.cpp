// The immediate part draw of fixture meshes on the Metal plug-in: what reaches the recording Metal
// stand-in for each element drawn now (first index, index count from the primitive count table,
// or the vertex count of a mesh without indices), and nothing for queued or empty elements.
#include <gtest/gtest.h>

#include <vector>

#include "game/scene/entry_part_draw.h"
#include "game/scene/part_draw_now.h"
#include "tests/game/render_metal/scene_draw_metal_fixture.h"

namespace tarn::scene {
namespace {

using render::test::Drawn;
using test::ElementDesc;

class PartDrawNowMetalTest : public render::test::SceneDrawMetalTest {
 protected:
  std::vector<Drawn> Draw(uint32_t mesh, const std::vector<uint32_t>& materials) {
    const uint32_t set = NewMeshSet(1);
    const uint32_t part = SetPart(set, 0, mesh, materials);
    const uint32_t entry = NewEntry(set);
    return Draws([&] {
      BindShaders();
      PartDrawNow(renderer_, part, entry, key_, 0, 0);
    });
  }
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
