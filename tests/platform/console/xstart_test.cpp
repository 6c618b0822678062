/*
 * Runs the title's start-up with tables of initialisers and an optional main, and checks their
 * order, XStart's result and the logged line. The start-up table is global, so each test installs
 * its own before calling XStart.
 */
#include "orvix/console/xstart.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/log_capture.h"

namespace orvix::console {
namespace {

// Global because the start-up lambdas capture nothing. The tests that use it clear it first.
std::vector<int> g_order;

TEST(XStartTest, WithoutTheGamesEntryTheTitleEndsAtOnce) {
  SetTitleStartup({});
  test::LogCapture capture;
  EXPECT_EQ(XStart(), 0u);
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("xstart: 0 start-up initialisers ran; the game's main is not part of this build"),
            std::string::npos)
      << lines[0];
}

TEST(XStartTest, WithoutMainTheInitializersStillRunAndAreCounted) {
  g_order.clear();
  TitleStartup startup;
  startup.initializers = {[] { g_order.push_back(1); }, [] { g_order.push_back(2); }, [] { g_order.push_back(3); }};
  SetTitleStartup(startup);
  test::LogCapture capture;
  EXPECT_EQ(XStart(), 0u);
  EXPECT_EQ(g_order, (std::vector<int>{1, 2, 3}));
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("xstart: 3 start-up initialisers ran; the game's main is not part of this build"),
            std::string::npos)
      << lines[0];
  // Removes this test's lambdas so that a later XStart does not run them.
  SetTitleStartup({});
}

TEST(XStartTest, InitializersRunInTableOrderThenMain) {
  g_order.clear();
  TitleStartup startup;
  startup.initializers = {[] { g_order.push_back(1); }, [] { g_order.push_back(2); }};
  // Main's return value becomes XStart's result, hence a 7 that nothing else here yields.
  startup.main = [](int32_t, uint32_t) -> uint32_t {
    g_order.push_back(3);
    return 7;
  };
  SetTitleStartup(startup);
  EXPECT_EQ(XStart(), 7u);
  EXPECT_EQ(g_order, (std::vector<int>{1, 2, 3}));
  SetTitleStartup({});
}

}  // namespace
}  // namespace orvix::console
