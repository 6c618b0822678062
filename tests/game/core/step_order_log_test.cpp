// The step order log: which thread's log a step lands in, and the words a step keeps.
#include "game/core/step_order_log.h"

#include <gtest/gtest.h>

#include <bit>
#include <thread>
#include <vector>

namespace tarn::core {
namespace {

// Installing a log returns the one it replaces, so logs can be nested and put back in reverse
// order. The second thread has none installed, so its step is dropped and reaches neither vector.
TEST(StepOrderLogTest, StepsGoToTheLogInstalledOnTheirThreadOnly) {
  StepOrderLogAppend("Dropped", 1);  // none installed: nothing is kept anywhere
  std::vector<StepOrderEntry> outer;
  std::vector<StepOrderEntry>* const before = StepOrderLogInstall(&outer);
  StepOrderLogAppend("Outer", 1, 2, 3);
  std::vector<StepOrderEntry> inner;
  EXPECT_EQ(StepOrderLogInstall(&inner), &outer);
  StepOrderLogAppend("Inner", 4);
  std::thread([] { StepOrderLogAppend("OtherThread", 5); }).join();
  EXPECT_EQ(StepOrderLogInstall(&outer), &inner) << "the previous log comes back to be restored";
  StepOrderLogAppend("OuterAgain", 6);
  // The thread must not keep pointing at outer once that local vector is gone, so the log found at
  // the start is put back first.
  StepOrderLogInstall(before);
  EXPECT_EQ(outer, (std::vector<StepOrderEntry>{{"Outer", {1, 2, 3}}, {"OuterAgain", {6, 0, 0}}}));
  EXPECT_EQ(inner, (std::vector<StepOrderEntry>{{"Inner", {4, 0, 0}}}));
}

// Arguments that are not given are kept as 0 and a fourth one is dropped. A double is first
// narrowed to float, so 2.0 is stored as the bits of 2.0f, and -1 is stored as 0xFFFFFFFF.
TEST(StepOrderLogTest, AStepKeepsItsFirstThreeArgumentsFloatsByTheirBits) {
  std::vector<StepOrderEntry> log;
  std::vector<StepOrderEntry>* const before = StepOrderLogInstall(&log);
  StepOrderLogStep("None");
  StepOrderLogStep("Mixed", 7u, 0.5f, int32_t(-1));
  StepOrderLogStep("Double", 2.0);
  StepOrderLogStep("Four", 1u, 2u, 3u, 4u);
  StepOrderLogInstall(before);
  const uint32_t half = std::bit_cast<uint32_t>(0.5f), two = std::bit_cast<uint32_t>(2.0f);
  EXPECT_EQ(log, (std::vector<StepOrderEntry>{{"None", {0, 0, 0}},
                                              {"Mixed", {7, half, 0xFFFFFFFFu}},
                                              {"Double", {two, 0, 0}},
                                              {"Four", {1, 2, 3}}}));
}

}  // namespace
}  // namespace tarn::core
