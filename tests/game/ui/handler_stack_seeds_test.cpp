// The seeds of the handler stack fuzz target, replayed and cut short at every length.
#include <gtest/gtest.h>

#include "orvix/registration/guest_function.h"
#include "tests/game/ui/fuzz/handler_stack_input.h"
#include "tests/support/element_tree.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::test {
// The fuzz run takes its two handlers as guest addresses, not host pointers, so both functions are
// registered here and the helpers below hand their addresses to the tests.
TARN_GUEST_FUNCTION(HandlerFuzzDelete);
TARN_GUEST_FUNCTION(HandlerFuzzNotify);
uint32_t HandlerFuzzDeleteAddress() { return TARN_GUEST_ADDRESS(HandlerFuzzDelete); }
uint32_t HandlerFuzzNotifyAddress() { return TARN_GUEST_ADDRESS(HandlerFuzzNotify); }
}  // namespace tarn::test

namespace tarn::ui {
namespace {

using HandlerStackSeedsTest = test::ElementTreeTest;

TEST_F(HandlerStackSeedsTest, EverySeedAndEveryCutOfItBringsEveryCountBack) {
  const uint32_t del = test::HandlerFuzzDeleteAddress(), notify = test::HandlerFuzzNotifyAddress();
  // The lambda makes no expectation of its own, so the lower bound of 3 on the returned number
  // keeps a replay that found too little to run from passing.
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("handler_stack_fuzz", 64, 9,
                                          [&](const uint8_t* data, size_t size) {
                                            test::HandlerStackFuzzRun(data, size, del, notify);
                                          }),
            3u);
}

}  // namespace
}  // namespace tarn::ui
