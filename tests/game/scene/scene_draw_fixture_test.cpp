// The scene draw fixture's records as the draws read them: a mesh's elements and buffers, its
// blend streams, a material's bindings and stages, a weight record's arrays and units, the
// entry's set and transform.
#include "tests/support/scene_draw_device_fixture.h"

namespace tarn::scene::test {
namespace {

TEST_F(SceneDrawTest, BuildsWhatTheDrawsRead) {
  const uint32_t mesh = NewMesh({{.first_index = 0, .primitive_count = 2},
                                 {.first_index = 6, .primitive_count = 1, .material = 1, .palette = {3, 1}, .has_palette = true}});
  EXPECT_EQ(R(mesh).sub_mesh_count, 2u);
  EXPECT_NE(Buffer(R(mesh).vertex_buffer), 0u);
  EXPECT_NE(Buffer(R(mesh).index_buffer), 0u);
  // The index buffer covers both elements: (2 + 1) triangles of 3 indices make 9. The second
  // element's first index, 6, is where the first one's 2 * 3 indices end.
  EXPECT_EQ(uint32_t(At<render::GpuBufferRecord>(R(mesh).index_buffer).extra), 9u);
  const uint32_t blob = Sub(mesh, 1).blob;
  // Fatal, because the lines below read through this address.
  ASSERT_NE(blob, 0u);
  EXPECT_EQ(At<SubMeshBlob>(blob).length, 2u);
  EXPECT_EQ(At<SubMeshBlob>(blob).bytes[0], 3u);

  const uint32_t streams = AddBlendStreams(mesh, 3, 4);
  EXPECT_EQ(At<types::VertexStreamSet>(streams).stream_count, 3u);
  // The expected offset is 96: two runs of 4 * 12 bytes, 4 being the last argument of the call
  // above.
  EXPECT_EQ(uint32_t(At<types::VertexStream>(streams + types::kVertexStreamSetHeader + 16).offset), 2u * 4 * 12);

  const uint32_t material = NewMaterial({.flags_byte = 0x4, .state56 = 3, .state100 = 7});
  AddStage(material, 2, 0);
  AddStage(material, 0, 4, 0xE4, 0x30);
  const render::MaterialRecord& r = At<render::MaterialRecord>(render::MaterialSetRecord(material, 0));
  ASSERT_EQ(r.binding_count, 2u);
  EXPECT_EQ(uint32_t(At<render::RenderStateBinding>(r.bindings).value), 3u);
  ASSERT_EQ(r.stage_count, 2u);
  // Stages are 28 bytes apart, so this reads the second one added, the only one given 0xE4.
  EXPECT_EQ(At<render::MaterialStage>(r.stages + 28).filter, 0xE4u);

  const uint32_t set = NewMeshSet(2, 2);
  SetPart(set, 3, mesh, {material, NewMaterial()}, 0x40);
  EXPECT_EQ(At<MeshPart>(MeshPartAddress(set, 3)).element_count, 2u);
  EXPECT_EQ(R(mesh).ref_count, 2u);

  const uint32_t entry = NewEntry(set);
  const uint32_t weights = NewWeightRecord(entry, 2, 3, {{.a = 1, .c = 1}, {.a = 0, .c = 1, .weight = 100}}, {0, 7, 0xFFFF});
  const WeightRecord& w = At<WeightRecord>(weights);
  EXPECT_EQ(w.node_count, 2u);
  EXPECT_EQ(w.part_slots, 3u);
  EXPECT_EQ(w.unit_count, 2u);
  // Blend records are 6 bytes apart; the second unit is the one set up with weight 100.
  EXPECT_EQ(int(At<BlendRecord>(w.units + 6).weight), 100);
  // Three part weights were passed, 0, 7 and 0xFFFF. At 4 bytes an entry, offset 8 is the third,
  // so the largest 16-bit value must come through whole.
  EXPECT_EQ(uint32_t(At<render::WeightEntry>(w.part_weights + 8).weight_product), 0xFFFFu);
  // 64 bytes skip the first matrix and 4 more skip one float, so this is element [0][1] of the
  // second part's matrix.
  EXPECT_EQ(float(At<orvix::be<float>>(w.part_matrices + 64 + 4)), 201.01f);
  EXPECT_EQ(uint32_t(At<SceneEntry>(entry).mesh_set), set);
  EXPECT_EQ(uint32_t(At<SceneEntry>(entry).pose), weights);
  EXPECT_EQ(float(At<math::Matrix44>(At<SceneEntry>(entry).transform).m[2][2]), 1.0f);
  EXPECT_NE(Declaration(record_, kFixtureDeclarations - 1), 0u);
  EXPECT_NE(uint32_t(Renderer().pass_material), 0u);
}

}  // namespace
}  // namespace tarn::scene::test
