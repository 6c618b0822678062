// Sets how long a kernel wait may watch its objects before its thread sleeps, for the scope (and
// SpinUnderLoad lets waits spin whatever the machine's load, for the scope); and the spins the tests
// compare: none (every wait sleeps at once), about one hand-off (waits end in the
// spin or just after it, asleep), the default, and longer than any hand-off of a test (every wait
// ends in the spin).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "orvix/cvar.h"

namespace orvix::test {

inline constexpr const char* kWaitSpinSetting = "kernel_wait_spin_microseconds";
inline constexpr const char* kWaitSpinUnderLoadSetting = "kernel_wait_spin_under_load";
inline constexpr const char* kWaitSpins[] = {"0", "1", "50", "100000"};

class ScopedWaitSetting {
 public:
  ScopedWaitSetting(const char* name, const char* value, const char* fallback)
      : name_(name), previous_(cvar::GetFlagByName(name).value_or(fallback)) {
    EXPECT_TRUE(cvar::SetFlagByName(name_, value));
  }
  ~ScopedWaitSetting() { cvar::SetFlagByName(name_, previous_); }
  ScopedWaitSetting(const ScopedWaitSetting&) = delete;
  ScopedWaitSetting& operator=(const ScopedWaitSetting&) = delete;

 private:
  std::string name_;
  std::string previous_;
};

class WaitSpin : public ScopedWaitSetting {
 public:
  explicit WaitSpin(const char* microseconds) : ScopedWaitSetting(kWaitSpinSetting, microseconds, "50") {}
};

class SpinUnderLoad : public ScopedWaitSetting {
 public:
  SpinUnderLoad() : ScopedWaitSetting(kWaitSpinUnderLoadSetting, "true", "false") {}
};

}  // namespace orvix::test
