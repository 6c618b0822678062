// Clocks: the guest's time base, the host's monotonic ticks and the guest's wall-clock time.
#pragma once

#include <cstdint>

namespace orvix::chrono {

class Clock {
 public:
  // The console's time base runs at 49.875 MHz.
  static constexpr uint64_t kGuestTickFrequency = 49'875'000;
  // The host ticks are nanoseconds of the monotonic clock.
  static constexpr uint64_t kHostTickFrequency = 1'000'000'000;

  static constexpr uint64_t guest_tick_frequency() { return kGuestTickFrequency; }
  static constexpr uint64_t host_tick_frequency() { return kHostTickFrequency; }

  // Time-base ticks since the process started; never goes back.
  static uint64_t QueryGuestTickCount();
  static uint64_t QueryHostTickCount();
  static uint64_t QueryHostUptimeMillis();
  // The current time in the console's file-time format: 100 ns units since 1601-01-01 UTC.
  static uint64_t QueryGuestSystemTime();
};

}  // namespace orvix::chrono
