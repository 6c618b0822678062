// The seeds of the list box fuzz target, replayed and cut short at every length.
#include <gtest/gtest.h>

#include "orvix/registration/guest_function.h"
#include "tests/game/ui/fuzz/list_box_input.h"
#include "tests/support/element_tree.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::test {
TARN_GUEST_FUNCTION(ListBoxFuzzRowBounds);
uint32_t ListBoxFuzzRowBoundsAddress() { return TARN_GUEST_ADDRESS(ListBoxFuzzRowBounds); }
}  // namespace tarn::test

namespace tarn::ui {
namespace {

using ListBoxSeedsTest = test::ElementTreeTest;

TEST_F(ListBoxSeedsTest, EverySeedAndEveryCutOfItKeepsTheSelectionAndTheWindowValid) {
  const uint32_t bounds = test::ListBoxFuzzRowBoundsAddress();
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("list_box_fuzz", 64, 17,
                                          [&](const uint8_t* data, size_t size) {
                                            test::ListBoxFuzzRun(data, size, bounds);
                                          }),
            4u);
}

}  // namespace
}  // namespace tarn::ui
