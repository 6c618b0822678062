// The seeds of the interface node copy fuzz target, replayed and cut short at every length, in one
// environment.
#include <gtest/gtest.h>

#include "tests/game/ui/fuzz/interface_node_copy_input.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::ui {
namespace {

TEST(InterfaceNodeCopySeedsTest, EverySeedAndEveryCutOfItCopiesWithinItsNode) {
  test::DataArchiveEnvironment env;
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("interface_node_copy_fuzz", 256, 97, test::InterfaceNodeCopyCheck), 5u);
}

}  // namespace
}  // namespace tarn::ui
