// The seeds of the interface text fuzz target, replayed and cut short at every length, in one
// environment.
#include <gtest/gtest.h>

#include "game/core/heap.h"
#include "tests/game/ui/fuzz/interface_text_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::ui {
namespace {

TEST(InterfaceTextSeedsTest, EverySeedAndEveryCutOfItKeepsPagesGlyphsAndReadsInBounds) {
  test::DataArchiveEnvironment env;
  InterfaceStreamStaticInit();
  InterfaceFontStaticInit();
  const uint32_t owner = core::NewLockedZeroed(sizeof(render::ElementOwner));
  ASSERT_NE(owner, 0u);
  *render::g_element_owner = owner;
  test::InterfaceTextEnvironmentSet();
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("interface_text_fuzz", 128, 61, test::InterfaceTextCheck), 4u);
  *render::g_element_owner = 0;
  *render::g_device_record_pointer = 0;
  *g_element_draw_state = 0;
}

}  // namespace
}  // namespace tarn::ui
