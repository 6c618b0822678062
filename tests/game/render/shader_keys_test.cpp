// Shader keys: the light counts brought within the device's limit (with and without keeping the
// exact counts) and the define lists of the two stages.
#include "game/render/shader_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/render/batches/shader_defines.h"
#include "game/render/device_shader_tables.h"
#include "tests/game/render/material_test_support.h"

namespace tarn::render {
namespace {

uint32_t Counts(uint32_t first, uint32_t second, uint32_t third) { return (second << 2) | (first << 5) | (third << 8); }

class ShaderKeysTest : public test::MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    ShaderDefineStringsStaticInit();
    g_shader_define_list->count = 0;
    key_ = Zeroed(sizeof(ShaderKey));
  }
  std::string Text(uint32_t address) { return reinterpret_cast<const char*>(&At<char>(address)); }
  std::vector<std::string> Defines() {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < g_shader_define_list->count; ++i) {
      out.push_back(Text(g_shader_define_list->entries[i].name) + "=" + Text(g_shader_define_list->entries[i].value));
    }
    return out;
  }
  uint32_t key_ = 0;
};

TEST_F(ShaderKeysTest, NormalisationFitsTheCountsToTheLimit) {
  struct Case {
    const char* name;
    uint32_t word0, word1, limit;
    uint8_t option;
    uint32_t want0, want1;
  } cases[] = {
      {"budget second, first, third", 0x2 | Counts(2, 3, 1), 0, 4, 0, 0x2 | Counts(1, 3, 0), 0},
      {"exact counts dropped without 0x80000000", 0x2 | Counts(2, 3, 1), 0x2, 4, 0, 0x2 | Counts(1, 3, 0), 0},
      {"exact counts kept", 0x80000002 | Counts(2, 3, 1), 0x2, 4, 0, 0x80000002 | Counts(2, 3, 1), 0x2},
      {"clamped to the limit, exact", 0x80000002 | Counts(7, 7, 3), 0x2, 2, 0, 0x80000002 | Counts(2, 2, 2), 0x2},
      {"within the limit", 0x2 | Counts(1, 1, 1), 0, 4, 0, 0x2 | Counts(1, 1, 1), 0},
      {"over the limit sets 0x4", 0x800002 | Counts(3, 3, 0), 0, 4, 0, 0x800002 | Counts(1, 3, 0), 0x4},
      {"unused counts are cleared", 0x800000 | Counts(3, 3, 3), 0, 4, 0, 0, 0x4},
      {"the render option's bit", 0x2, 0x200, 4, 1, 0x2, 0x200},
      {"no render option clears it", 0x2, 0x200, 4, 0, 0x2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_device_shader_tables->light_count_limit = c.limit;
    *g_render_option_byte = c.option;
    At<ShaderKey>(key_) = {c.word0, c.word1};
    MaterialKeyNormalize(0, key_);
    EXPECT_EQ(uint32_t(At<ShaderKey>(key_).word0), c.want0);
    EXPECT_EQ(uint32_t(At<ShaderKey>(key_).word1), c.want1);
  }
}

TEST_F(ShaderKeysTest, DefinesFollowTheKeysBits) {
  *g_vertex_define_selector = 2;
  *g_pixel_define_selector = 7;
  g_device_shader_tables->light_count_limit = 4;
  struct Case {
    const char* name;
    bool pixel;
    uint32_t word0, word1;
    std::vector<std::string> want;
  } cases[] = {
      {"zero key, first stage", false, 0, 0, {"VS_MODE=2"}},
      {"first stage switches", false, 0x300400, 0x400 | (2 << 3) | (5 << 5) | 0x800,
       {"VS_MODE=2", "VS_KEY_0400=1", "VS_BLEND_TWO=1", "VS_WEIGHTS=5", "VS_MATERIAL_0400=1", "VS_MATERIAL_1000=1",
        "VS_MATERIAL_2000=1", "VS_KEY_0800=1"}},
      {"blend one", false, 0, 1 << 3, {"VS_MODE=2", "VS_BLEND_ONE=1"}},
      {"zero key, second stage", true, 0, 0, {"PS_MODE=1"}},
      {"lights capped by the limit", true, 0x2 | Counts(3, 3, 0), 0, {"PS_MODE=1", "PS_LIGHTS=4"}},
      {"shadow groups", true, (3 << 16) | (2 << 18) | (1u << 30), 0, {"PS_MODE=1", "PS_SHADOW_2=1", "PS_FILTER_1=1"}},
      {"0x4000000 before 0x2000000", true, 0x6000000, 0x200, {"PS_MODE=1", "PS_MATERIAL_4000=1", "PS_RENDER_OPTION=1"}},
      {"0x40000000 hides both", true, 0x46000000, 0, {"PS_MODE=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_shader_define_list->count = 0;
    At<ShaderKey>(key_) = {c.word0, c.word1};
    c.pixel ? ShaderDefinesBuildB(0, key_) : ShaderDefinesBuildA(0, key_);
    EXPECT_EQ(Defines(), c.want);
  }
}

}  // namespace
}  // namespace tarn::render
