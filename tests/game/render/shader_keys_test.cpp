// Shader keys: the light counts brought within the device's limit (with and without keeping the
// exact counts) and the define lists of the two stages.
#include "game/render/shader_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/render/batches/shader_defines.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/device_shader_tables.h"
#include "tests/game/render/material_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::render {
namespace {

// The arguments don't run in bit order: the second lands in bits 2-4, the first in bits 5-7, the
// third in bits 8-9, so Counts(1, 3, 0) is 0xC | 0x20 = 0x2C. Nothing is masked, so a third count
// above 3 would spill into bit 0x400.
uint32_t Counts(uint32_t first, uint32_t second, uint32_t third) { return (second << 2) | (first << 5) | (third << 8); }

// The tests share one key, edited in place at key_, and the global define list. The builders
// append to that list and Defines() reads it back as text, so what one build leaves there matters
// to the next.
class ShaderKeysTest : public test::MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    // Runs before a test body writes the selectors, since this set-up leaves both at 0.
    ShaderDefineStringsStaticInit();
    *g_shader_define_list = {0, 0, 0};
    // A guest address rather than a pointer: the functions under test take it as a number and
    // rewrite the key behind it.
    key_ = Zeroed(sizeof(ShaderKey));
  }
  void TearDown() override {
    // The list's header holds the array's address, so the free comes before the header is zeroed,
    // and before the base fixture is torn down.
    if (g_shader_define_list->elements != 0u) core::HeapFreeLocked(g_shader_define_list->elements);
    *g_shader_define_list = {0, 0, 0};
    test::MaterialTest::TearDown();
  }
  std::string Text(uint32_t address) { return reinterpret_cast<const char*>(&At<char>(address)); }
  // Works the address out from the list's current elements on each call, because both growth and a
  // collection can move the array. A reference kept across either would be stale.
  const ShaderDefine& Define(uint32_t i) { return At<ShaderDefine>(ShaderDefineAddress(g_shader_define_list->elements, i)); }
  // The list's defines as name=value; a null pair as "-".
  std::vector<std::string> Defines() {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < g_shader_define_list->count; ++i) {
      const ShaderDefine& d = Define(i);
      // A null pair is recognised by its name alone; its value is not looked at.
      out.push_back(d.name == 0u ? "-" : Text(d.name) + "=" + Text(d.value));
    }
    return out;
  }
  // The pass defines only: what the builders append after the base routine's.
  std::vector<std::string> PassDefines() {
    std::vector<std::string> out;
    for (const std::string& d : Defines()) {
      // The null pair "-" has neither prefix and stays in, which is why the expected pass lists
      // end with it.
      if (!d.starts_with("VS_") && !d.starts_with("PS_")) out.push_back(d);
    }
    return out;
  }
  uint32_t key_ = 0;
};

// Without exact counts the limit is one budget, spent on the second count first. With limit 4,
// Counts(2, 3, 1) gives the second its 3, the first the remaining 1 and the third 0. Exact counts
// need both 0x80000000 in word 0 and 0x2 in word 1; each is then held to the limit by itself, so
// 7, 7, 3 under limit 2 become 2, 2, 2 although they add up to 6.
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
    // Both words are written afresh for each case, since the call below changes the key in place.
    At<ShaderKey>(key_) = {c.word0, c.word1};
    MaterialKeyNormalize(0, key_);
    EXPECT_EQ(uint32_t(At<ShaderKey>(key_).word0), c.want0);
    EXPECT_EQ(uint32_t(At<ShaderKey>(key_).word1), c.want1);
  }
}

// The selectors pick the modes, but not always as the same number: 2 gives VS_MODE=2 while 7 gives
// PS_MODE=1. In the row of first stage switches, word 1 holds 2 from bit 3 up, which selects
// VS_BLEND_TWO, and 5 from bit 5 up, which becomes VS_WEIGHTS=5.
TEST_F(ShaderKeysTest, DefinesFollowTheKeysBits) {
  *g_vertex_define_selector = 2;
  *g_pixel_define_selector = 7;
  // Caps PS_LIGHTS: the row with counts 3 and 3 adds up to 6 and is expected to give 4.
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
    // Empties the list but keeps its array, so that the comparison sees this case's defines and
    // none of the previous one's.
    g_shader_define_list->count = 0;
    At<ShaderKey>(key_) = {c.word0, c.word1};
    // A builds the vertex stage's VS_ defines and B the pixel stage's PS_ ones.
    c.pixel ? ShaderDefinesBuildB(0, key_) : ShaderDefinesBuildA(0, key_);
    EXPECT_EQ(Defines(), c.want);
  }
}

// Nothing of the game's writes the selectors: as the strings' set-up leaves them, both modes are 0.
TEST_F(ShaderKeysTest, BothModesStartAtZero) {
  g_shader_define_list->count = 0;
  At<ShaderKey>(key_) = {0, 0};
  ShaderDefinesBuildA(0, key_);
  EXPECT_EQ(Defines(), std::vector<std::string>{"VS_MODE=0"});
  // Capturing starts after the vertex build, so the count checked at the end speaks for the pixel
  // build alone.
  orvix::test::LogCapture log;
  g_shader_define_list->count = 0;
  ShaderDefinesBuildB(0, key_);
  EXPECT_EQ(Defines(), std::vector<std::string>{"PS_MODE=0"});
  EXPECT_EQ(log.Count("past the value table"), 0u);
}

// These rules drop bits that another bit makes meaningless, so that equal shaders get equal keys.
// Bits 3-4 of word 1 hold the blend: 0x10 is blend 2 and takes 0x400 away, 0x18 is 3 and leaves
// it.
TEST_F(ShaderKeysTest, CommonRulesClearBitsThatCannotMatter) {
  struct Case {
    const char* name;
    uint32_t word0, word1, want0;
  } cases[] = {
      {"0x400 goes with blend 2", 0x400, 0x10, 0},
      {"0x400 goes with no light sum", 0x401, 0, 0x1},
      {"0x400 stays otherwise", 0x400, 0x18, 0x400},
      {"0x200000 needs 0x20000", 0x200000, 0, 0},
      {"0x200000 with 0x20000", 0x220000, 0, 0x220000},
      {"0x800 drops 0x8000000", 0x8000800, 0, 0x800},
      {"0x1000 drops 0x8000000", 0x8001000, 0, 0x1000},
      {"0x8000000 alone stays", 0x8000000, 0, 0x8000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At<ShaderKey>(key_) = {c.word0, c.word1};
    ShaderKeyCommonRules(key_);
    EXPECT_EQ(uint32_t(At<ShaderKey>(key_).word0), c.want0);
    // The rules read word 1 but must leave it as it was.
    EXPECT_EQ(uint32_t(At<ShaderKey>(key_).word1), c.word1);
  }
  // Two keys that differ only in 0x400 while bit 0x1 is set become one.
  At<ShaderKey>(key_) = {0x401, 0};
  ShaderKeyCommonRules(key_);
  // A copy, not a reference: the same slot is overwritten with the second key next, and a
  // reference would end up comparing that key with itself.
  const ShaderKey a = At<ShaderKey>(key_);
  At<ShaderKey>(key_) = {0x001, 0};
  ShaderKeyCommonRules(key_);
  EXPECT_EQ(uint32_t(a.word0), uint32_t(At<ShaderKey>(key_).word0));
}

// P (bits 2-4), Q (5-7) and R (8-9) share the limit out in that order.
TEST_F(ShaderKeysTest, TheVertexLimitSharesTheLightsOutInOrder) {
  // Here the arguments do run from the low bits up, unlike those of Counts: pqr(1, 2, 3) is 0x4 |
  // 0x40 | 0x300 = 0x344.
  auto pqr = [](uint32_t p, uint32_t q, uint32_t r) { return (p << 2) | (q << 5) | (r << 8); };
  struct Case {
    int32_t limit;
    uint32_t word0, word1, want0, want1;
  } cases[] = {
      {4, 0x80800000 | pqr(3, 2, 1), 0, 0x80800000 | pqr(3, 1, 0), 0x4},
      {2, 0x80800000 | pqr(3, 2, 1), 0, 0x80800000 | pqr(2, 0, 0), 0x4},
      {0, 0x80800000 | pqr(3, 2, 1), 0, 0x80800000, 0},
      {7, pqr(1, 2, 3), 0x2, pqr(1, 2, 3), 0},       // no 0x80000000: word 1 loses 0x2
      {7, 0x80000000 | pqr(1, 2, 3), 0x2, 0x80000000 | pqr(1, 2, 3), 0x2},
      {5, pqr(1, 2, 3), 0, pqr(1, 2, 2), 0},
      {-1, pqr(1, 2, 3), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " " << std::hex << c.word0);
    *g_vertex_shader_count_limit = c.limit;
    At<ShaderKey>(key_) = {c.word0, c.word1};
    VertexShaderKeyLimit(key_);
    EXPECT_EQ(uint32_t(At<ShaderKey>(key_).word0), c.want0);
    EXPECT_EQ(uint32_t(At<ShaderKey>(key_).word1), c.want1);
  }
}

// The builders take the counts as the key has them and don't apply the limit: 3, 2, 1 under limit
// 4 still come out as PASS_SPOT=3, PASS_POINT=2 and PASS_DIRECTIONAL=1. Bit 0x1 of word 0 means no
// light sum, so only the row without it expects PASS_LIGHT_SUM.
TEST_F(ShaderKeysTest, PassDefinesFollowTheKey) {
  auto pqr = [](uint32_t p, uint32_t q, uint32_t r) { return (p << 2) | (q << 5) | (r << 8); };
  *g_vertex_shader_count_limit = 4;
  // Differs from the vertex limit of 4 on purpose of the check: PASS_LIGHT_LIMIT=6 can only come
  // from the pixel side's limit.
  g_device_shader_tables->light_count_limit = 6;
  struct Case {
    const char* name;
    bool pixel;
    uint32_t word0, word1;
    std::vector<std::string> want;
  } cases[] = {
      {"no light sum, nothing lit", false, 0x1, 0, {"PASS_MATERIAL=1", "PASS_PLAIN=1", "-"}},
      {"a light sum is lit", false, 0, 0,
       {"PASS_MATERIAL=1", "PASS_LIGHT_SUM=1", "PASS_PLAIN=1", "PASS_LIT=1", "-"}},
      {"counts, vertex limit", false, 0x1 | 0x800000 | pqr(3, 2, 1), 0x4,
       {"PASS_MATERIAL=1", "PASS_PAST_LIMIT=1", "PASS_LIGHT_LIMIT=4", "PASS_LIMIT_FLAGGED=1", "PASS_DIRECTIONAL=1",
        "PASS_POINT=2", "PASS_SPOT=3", "PASS_PLAIN=1", "PASS_LIT=1", "-"}},
      {"counts, pixel limit", true, 0x1 | pqr(1, 0, 0), 0,
       {"PASS_MATERIAL=1", "PASS_LIGHT_LIMIT=6", "PASS_SPOT=1", "PASS_PLAIN=1", "PASS_LIT=1", "-"}},
      {"lighting without counts", false, 0x3 | 0x800000, 0,
       {"PASS_MATERIAL=1", "PASS_LIMIT_FLAGGED=1", "PASS_PLAIN=1", "PASS_LIT=1", "PASS_LIT_SPECIAL=1", "-"}},
      {"the first option of four wins", false, 0x1 | 0x30000000, 0x10000,
       {"PASS_MATERIAL=1", "PASS_OPT_10000000=1", "-"}},
      {"0x40000000 and its plain define", false, 0x1 | 0x40000000, 0,
       {"PASS_MATERIAL=1", "PASS_OPT_40000000=1", "PASS_OPT_40000000_P=1", "-"}},
      {"the special light", false, 0x1 | 0x80000000, 0x2 | 0x100 | 0x10000,
       {"PASS_MATERIAL=1", "PASS_SPECIAL_LIGHT=1", "PASS_SPECIAL_SHADOW=1", "PASS_OPT_W1_100=2", "PASS_LIT=1",
        "PASS_LIT_SPECIAL=1", "-"}},
      {"word 1's switches", false, 0x1, 0x1 | 0x1000 | 0x2000 | 0x20000 | 0x40000 | 0x10000,
       {"PASS_MATERIAL=1", "PASS_NO_VERTEX_SIDE=1", "PASS_LOCAL_LIGHTS=1", "PASS_OPT_W1_1=1", "PASS_OPT_W1_20000=1",
        "-"}},
      {"word 0's switches", false, 0x1 | 0x8000000 | 0x1000 | 0x800 | 0x1000000 | 0x400000 | (3 << 16) | 0x2000,
       0x10000 | 0x40000,
       {"PASS_MATERIAL=1", "PASS_OPT_8000000=1", "PASS_OPT_1000=1", "PASS_OPT_800=1", "PASS_OPT_1000000=1",
        "PASS_OPT_W1_40000=1", "PASS_OPT_400000=1", "PASS_LIT=1", "PASS_SMALL_VALUE=3", "PASS_OPT_2000=1", "-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At<ShaderKey>(key_) = {c.word0, c.word1};
    // No reset of the count is needed before these calls, because the pass builders start the list
    // over themselves.
    c.pixel ? PixelShaderDefinesBuild(0, key_) : VertexShaderDefinesBuild(0, key_);
    EXPECT_EQ(PassDefines(), c.want);
    // PassDefines() filters the base defines out, so their presence and place are checked
    // separately here.
    EXPECT_EQ(Defines().front().substr(0, 3), c.pixel ? "PS_" : "VS_") << "the kind's base defines come first";
  }
}

// The array grows by doubling, keeps its elements and stays between builds.
TEST_F(ShaderKeysTest, TheDefineListGrowsAndIsKeptBetweenBuilds) {
  std::vector<uint32_t> capacities;
  for (uint32_t i = 0; i < 9; ++i) {
    const uint32_t element = ShaderDefineAppend();
    ASSERT_NE(element, 0u);
    // Plain numbers stand in for the string addresses, so these entries must be read through
    // Define() and not through Defines(), which would follow them as text.
    At<ShaderDefine>(element) = {i, i};
    capacities.push_back(g_shader_define_list->capacity);
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(uint32_t(Define(i).name), i);
  // With room for 16 and only four entries to come, the build has no cause to grow the array, so
  // its address must stay the same.
  const uint32_t elements = g_shader_define_list->elements;
  At<ShaderKey>(key_) = {0x1, 0};
  VertexShaderDefinesBuild(0, key_);
  EXPECT_EQ(uint32_t(g_shader_define_list->elements), elements) << "the build resets only the count";
  EXPECT_EQ(g_shader_define_list->count, 4u) << "the base define, two pass defines and the null pair";

  // Only the count is forced up; the array still has 16 slots. The append has to refuse on the
  // count, before it touches an element.
  g_shader_define_list->count = uint16_t(kShaderDefineLimit);
  EXPECT_EQ(ShaderDefineAppend(), 0u) << "a full list takes no more";
  // Puts the count back so that it no longer claims entries the array doesn't have.
  g_shader_define_list->count = 0;
}

TEST_F(ShaderKeysTest, TheDefineListMovesWithTheCollector) {
  // Taken before the list's array so that the array lies above it. Freeing it later opens a gap
  // below, which gives the collector a reason to move the array down.
  const uint32_t hole = core::NewLocked(0x4000);
  for (uint32_t i = 0; i < 3; ++i) At<ShaderDefine>(ShaderDefineAppend()) = {i + 1, i + 2};
  core::HeapFreeLocked(hole);
  const uint32_t old = g_shader_define_list->elements;
  // The list's header is outside the moved block, so this callback has to bring its elements
  // address up to date. Without it the address would still be the old one after the collection.
  SetRoots([] { GcRelocateShaderDefineList(); });
  core::GcCollect();
  EXPECT_LT(uint32_t(g_shader_define_list->elements), old);
  // The values 2, 3 and 4 must have travelled with the array.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(uint32_t(Define(i).value), i + 2);
  // Three entries sit in a capacity of 4, so this append uses the moved array's free slot instead
  // of getting a new array.
  EXPECT_NE(ShaderDefineAppend(), 0u) << "the moved array is still the list's";
}

}  // namespace
}  // namespace tarn::render
