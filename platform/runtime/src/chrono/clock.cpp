#include "orvix/chrono/clock.h"

#include <chrono>

namespace orvix::chrono {
namespace {

using HostClock = std::chrono::steady_clock;
static_assert(HostClock::period::den == Clock::kHostTickFrequency && HostClock::period::num == 1,
              "host ticks are nanoseconds");

// 1601-01-01 to 1970-01-01 in 100 ns units.
constexpr uint64_t kFileTimeOfUnixEpoch = 116'444'736'000'000'000ull;

// Taken on first use, so that a call from another library's static initialiser already sees it.
uint64_t HostTicksSinceStart() {
  static const HostClock::time_point process_start = HostClock::now();
  return uint64_t((HostClock::now() - process_start).count());
}
// And at the latest when the library loads.
[[maybe_unused]] const uint64_t clock_started_at_load = HostTicksSinceStart();

}  // namespace

uint64_t Clock::QueryHostTickCount() { return uint64_t(HostClock::now().time_since_epoch().count()); }

uint64_t Clock::QueryGuestTickCount() {
  // Exact in 128 bits, so the count never wraps or drifts however long the process runs.
  const unsigned __int128 ticks = (unsigned __int128)HostTicksSinceStart() * kGuestTickFrequency;
  return uint64_t(ticks / kHostTickFrequency);
}

uint64_t Clock::QueryHostUptimeMillis() { return HostTicksSinceStart() / 1'000'000; }

uint64_t Clock::QueryGuestSystemTime() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto units = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>>(since_epoch);
  return kFileTimeOfUnixEpoch + uint64_t(units.count());
}

}  // namespace orvix::chrono
