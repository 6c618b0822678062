#include "game/app/script_runtime.h"
#include "game/script/script_globals.h"

#include <gtest/gtest.h>

#include "game/core/heap.h"
#include "game/script/script_vm.h"
#include "tests/support/script_vm_fixture.h"

namespace tarn::script {
namespace {

class ScriptGlobalsTest : public test::ScriptVmTest {
 protected:
  ScriptGlobals& Globals() { return At<ScriptGlobals>(*g_script_globals); }
  void PutWord(uint32_t k, uint32_t word, bool reference) {
    for (uint32_t b = 0; b < 4 && k + b < kScriptGlobalBytes; ++b) Globals().global_bytes[k + b] = uint8_t(word >> (24 - 8 * b));
    if (reference) Globals().global_ref_bits[k >> 3] |= uint8_t(1u << (k & 7));
  }
  uint32_t Word(uint32_t k) {
    uint32_t w = 0;
    for (uint32_t b = 0; b < 4; ++b) w = w << 8 | Globals().global_bytes[k + b];
    return w;
  }
};

// References at any byte offset follow their blocks; unmarked words, numbers and bits past the last
// word start stay as they are.
TEST_F(ScriptGlobalsTest, CollectorRelocatesTheMarkedWordsOnly) {
  const uint32_t gap = core::NewLocked(30000);
  ASSERT_NE(gap, 0u);
  *g_script_globals = ScriptGlobalsCreate();
  const uint32_t old_globals = *g_script_globals;
  const uint32_t target = NewObject(7, 32);
  PutWord(0, target, true);
  PutWord(5, target, true);  // unaligned
  PutWord(64, target, false);
  PutWord(100, 4000, true);  // a number
  // The last word unmarked, with a bit at 16381: a word read there would run past the block.
  PutWord(kLastGlobalWordStart, target, false);
  Globals().global_ref_bits[(kScriptGlobalBytes - 3) >> 3] |= uint8_t(1u << ((kScriptGlobalBytes - 3) & 7));
  core::HeapFreeLocked(gap);

  SetRoots([] { app::ScriptRuntimeRelocate(); });
  core::GcCollect();

  ASSERT_LT(uint32_t(*g_script_globals), old_globals);
  const uint32_t moved = Word(0);
  EXPECT_LT(moved, target);
  EXPECT_EQ(At<test::FixtureObject>(moved).id, 7u);
  EXPECT_EQ(Word(5), moved);
  EXPECT_EQ(Word(64), target) << "no reference bit";
  EXPECT_EQ(Word(100), 4000u);
  EXPECT_EQ(Word(kLastGlobalWordStart), target) << "the bit at 16381 is never read as a word";
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::script
