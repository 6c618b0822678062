// The scene pass material: one record with the vertex parameter of four unit floats, held once
// by the renderer; no second one, and none without a renderer.
#include <gtest/gtest.h>

#include "game/core/heap.h"
#include "game/render/material_param_block.h"
#include "game/render/material_record.h"
#include "game/render/material_set.h"
#include "game/render/renderer.h"
#include "game/scene/format_size.h"
#include "game/scene/scene_pass_material.h"
#include "tests/support/heap_fixture.h"

namespace tarn::scene {
namespace {

class ScenePassMaterialTest : public test::GameHeapTest {
 protected:
  void TearDown() override {
    *render::g_renderer = 0;
    GameHeapTest::TearDown();
  }
};

// Goes through the creation three times: without a renderer, with a fresh one, and with one that
// already holds its material.
TEST_F(ScenePassMaterialTest, TheRendererHoldsOneMaterialWithItsParameter) {
  // With g_renderer still 0 there is nowhere to keep a material, so the call has to return without
  // touching a renderer.
  ScenePassMaterialCreate(0);  // no renderer yet
  // Zeroed, so pass_material starts at 0, the state in which the next call makes the material.
  const uint32_t renderer = core::NewLockedZeroed(sizeof(render::SceneRenderer));
  *render::g_renderer = renderer;
  ScenePassMaterialCreate(0);
  const uint32_t material = At<render::SceneRenderer>(renderer).pass_material;
  ASSERT_NE(material, 0u);
  const render::MaterialSet& m = At<render::MaterialSet>(material);
  EXPECT_EQ(m.count, 1u);
  EXPECT_EQ(m.record_count, 1u);
  EXPECT_EQ(m.flags_word, 0u);

  // The record lies inside the set's own block, so its address is the set's plus an offset.
  const uint32_t record = material + uint32_t(offsetof(render::MaterialSet, records));
  EXPECT_EQ(At<render::MaterialRecord>(record).pixel_params, 0u);
  ASSERT_NE(At<render::MaterialRecord>(record).vertex_params, 0u);
  EXPECT_EQ(At<render::ParamElementList>(At<render::MaterialRecord>(record).vertex_params).item_count, 1u);
  const uint32_t element = render::FindElementAt20(record, kPassMaterialParamId);
  ASSERT_NE(element, 0u);
  const ParamElement& e = At<ParamElement>(element);
  EXPECT_EQ(e.reg, kPassMaterialRegisterWord & 0xFF) << "the register byte of the second word";
  EXPECT_EQ(e.format, kPassMaterialParamFormat);
  EXPECT_EQ(e.count, kPassMaterialParamCount);
  // The payload is four big-endian floats, 4 bytes apart.
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(float(At<orvix::be<float>>(render::ParamElementPayload(element) + 4 * i)), kPassMaterialValue);
  }

  // The reference m still looks at the first set, so the count read below would show a record
  // added to it.
  ScenePassMaterialCreate(0);
  EXPECT_EQ(At<render::SceneRenderer>(renderer).pass_material, material) << "made once";
  EXPECT_EQ(m.count, 1u);
}

}  // namespace
}  // namespace tarn::scene
