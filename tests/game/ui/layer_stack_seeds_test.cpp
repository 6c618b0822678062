// The seeds of the layer stack fuzz target, replayed and cut short at every length.
#include <gtest/gtest.h>

#include "orvix/registration/guest_function.h"
#include "tests/game/ui/fuzz/layer_stack_input.h"
#include "tests/support/element_tree.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::test {
// Gives two fuzz callbacks guest addresses and hands the same pair to every replayed input. The
// test fetches both once before the replay, and its lambda captures them by reference.
TARN_GUEST_FUNCTION(LayerFuzzDelete);
TARN_GUEST_FUNCTION(LayerFuzzNotify);
uint32_t LayerFuzzDeleteAddress() { return TARN_GUEST_ADDRESS(LayerFuzzDelete); }
uint32_t LayerFuzzNotifyAddress() { return TARN_GUEST_ADDRESS(LayerFuzzNotify); }
}  // namespace tarn::test

namespace tarn::ui {
namespace {

using LayerStackSeedsTest = test::ElementTreeTest;

TEST_F(LayerStackSeedsTest, EverySeedAndEveryCutOfItEndsEmptyWithEveryCountBack) {
  const uint32_t del = test::LayerFuzzDeleteAddress(), notify = test::LayerFuzzNotifyAddress();
  // The lower bound makes the test fail when fewer than three seeds are replayed, instead of
  // passing with nothing run. The checks on the stack itself are left to LayerStackFuzzRun.
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("layer_stack_fuzz", 64, 9,
                                          [&](const uint8_t* data, size_t size) {
                                            test::LayerStackFuzzRun(data, size, del, notify);
                                          }),
            3u);
}

}  // namespace
}  // namespace tarn::ui
