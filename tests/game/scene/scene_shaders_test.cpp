// The scene shader tables on the device fixture: every text compiles to a shader of its table's
// kind with one reference, the render level decides the fourteenth pixel shader, and a text that
// does not compile leaves only its own entry empty.
#include <gtest/gtest.h>

#include <cstring>

#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/gpu_buffer.h"
#include "game/render/shared_shader_tables.h"
#include "game/scene/scene_shaders.h"
#include "orvix/console/graphics.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;
using render::g_shader_table_a;
using render::g_shader_table_b;

// The helpers read the compiled code back from the device, so a shader placed in the wrong table
// is found even though its entry is not empty.
class SceneShadersTest : public render::test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // Both tables are global and may hold entries from an earlier test. Cleared first, a nonzero
    // entry can only come from this test.
    for (auto& e : g_shader_table_a->entries) e = 0;
    for (auto& e : g_shader_table_b->entries) e = 0;
  }

  // The kind of compiled code that the record's shader holds.
  uint32_t KindOf(uint32_t record, bool vertex_table) {
    const uint32_t shader = render::ShaderObjectOf(record);
    // The function is called twice: with 0 for the buffer it gives the length in bytes, and then
    // it fills a buffer of that length.
    const uint32_t size = Zeroed(4);
    (vertex_table ? console::GpuShaderGetFunctionB : console::GpuShaderGetFunctionA)(shader, 0, size);
    const uint32_t bytes = At<orvix::be<uint32_t>>(size);
    // The code must be at least as long as its header, or reading the type below would pass its
    // end. The check is not fatal because a fatal one cannot be used in a function that returns a
    // value.
    EXPECT_GE(bytes, sizeof(console::GpuShaderCode));
    const uint32_t code = Zeroed(bytes);
    (vertex_table ? console::GpuShaderGetFunctionB : console::GpuShaderGetFunctionA)(shader, code, size);
    return At<console::GpuShaderCode>(code).type;
  }
  void ExpectShader(uint32_t record, bool vertex_table) {
    // This stops only the helper, so the caller goes on to the next entry.
    ASSERT_NE(record, 0u);
    EXPECT_EQ(At<render::GpuBufferRecord>(record).ref_count, 1u);
    EXPECT_EQ(KindOf(record, vertex_table), vertex_table ? console::kGpuShaderTypeVertex : console::kGpuShaderTypePixel);
  }
};

TEST_F(SceneShadersTest, TheRenderLevelDecidesTheFourteenthPixelShader) {
  for (const int32_t level : {12, 13, 40}) {
    SCOPED_TRACE(level);
    *render::g_pixel_shader_profile_id = level;
    // An entry left from the previous level would hide that the last shader was not made in this
    // round.
    for (auto& e : g_shader_table_a->entries) e = 0;
    SceneShadersCreate();
    for (uint32_t i = 0; i < kSceneShaderBCount; ++i) {
      SCOPED_TRACE(i);
      ExpectShader(g_shader_table_b->entries[i], true);
    }
    // The loop stops one short of the end, since the last entry depends on the level and is
    // checked on its own.
    for (uint32_t i = 0; i + 1 < kSceneShaderACount; ++i) {
      SCOPED_TRACE(i);
      ExpectShader(g_shader_table_a->entries[i], false);
    }
    const uint32_t last = g_shader_table_a->entries[kSceneShaderACount - 1];
    if (level < render::kFullPixelTableShaderLevel) {
      EXPECT_EQ(last, 0u);
    } else {
      ExpectShader(last, false);
    }
  }
}

TEST_F(SceneShadersTest, ATextThatDoesNotCompileLeavesOnlyItsOwnEntryEmpty) {
  *render::g_pixel_shader_profile_id = 13;
  // The parameter list is never closed, so the text cannot be parsed. The copies below include the
  // final zero, which ends the text there even if the one it replaces was longer.
  constexpr char kBroken[] = "float4 main( : COLOR0 { return 1; }\n";
  std::memcpy(&At<char>(SceneShaderSourceB(3)), kBroken, sizeof(kBroken));
  std::memcpy(&At<char>(SceneShaderSourceA(kEffectShaderSlot)), kBroken, sizeof(kBroken));
  SceneShadersCreate();
  // Comparing the two conditions checks both directions at once: entry 3 must be empty and every
  // other one filled.
  for (uint32_t i = 0; i < kSceneShaderBCount; ++i) EXPECT_EQ(g_shader_table_b->entries[i] == 0u, i == 3) << i;
  for (uint32_t i = 0; i < kSceneShaderACount; ++i) {
    EXPECT_EQ(g_shader_table_a->entries[i] == 0u, i == kEffectShaderSlot) << i;
  }
  // An index equal to the count is the first one past the table, and it gives 0 instead of an
  // address.
  EXPECT_EQ(SceneShaderSourceB(kSceneShaderBCount), 0u);
  EXPECT_EQ(SceneShaderSourceA(kSceneShaderACount), 0u);
}

}  // namespace
}  // namespace tarn::scene
