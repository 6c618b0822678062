// Runs a test's body in a child process (gtest's re-executing death-test style), for cases whose
// fault is a crash: a crash or a failed expectation in the child fails the test without taking
// the test program down. The child exits 0 when its expectations held.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarn::test {

template <typename Body>
void ExpectCleanInChild(Body body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace tarn::test
