// Sets how long a kernel wait watches its objects before its thread sleeps, for the scope; and the
// spins the tests compare: none (every wait sleeps at once), about one hand-off (waits end in the
// spin or just after it, asleep), the default, and longer than any hand-off of a test (every wait
// ends in the spin).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "orvix/cvar.h"

namespace orvix::test {

inline constexpr const char* kWaitSpinSetting = "kernel_wait_spin_microseconds";
inline constexpr const char* kWaitSpins[] = {"0", "1", "50", "100000"};

class WaitSpin {
 public:
  explicit WaitSpin(const char* microseconds) : previous_(cvar::GetFlagByName(kWaitSpinSetting).value_or("50")) {
    EXPECT_TRUE(cvar::SetFlagByName(kWaitSpinSetting, microseconds));
  }
  ~WaitSpin() { cvar::SetFlagByName(kWaitSpinSetting, previous_); }
  WaitSpin(const WaitSpin&) = delete;
  WaitSpin& operator=(const WaitSpin&) = delete;

 private:
  std::string previous_;
};

}  // namespace orvix::test
