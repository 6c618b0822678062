/*
 * Serves the guest's clock and file time calls, where a file time counts 100 ns units from the
 * start of 1601 in two 32-bit halves. RecordAt checks the guest records, and Value and Store join
 * and split the halves. The two conversions return 1, or 0 with the output untouched.
 */
#include "orvix/console/system_time.h"

#include <chrono>
#include <ctime>

#include "console_log.h"
#include "orvix/console/guest_range.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

constexpr int64_t kUnitsPerSecond = 10'000'000;
constexpr int64_t kUnitsPerMillisecond = 10'000;
// 369 years with 89 leap days are 134,774 days of 86,400 seconds.
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;
// The largest signed 64-bit value, so a file time that passes this limit can be cast to int64_t
// without turning negative.
constexpr uint64_t kLargestFileTime = 0x7FFFFFFFFFFFFFFFull;

template <typename T>
T* RecordAt(uint32_t address, uint32_t protect) {
  memory::Memory* memory = memory::Memory::active();
  if (!memory || address == 0 || !GuestRangeOk(*memory, address, sizeof(T), protect)) return nullptr;
  return memory->At<T>(address);
}

uint64_t Value(const GuestFileTime& t) { return (uint64_t(t.high) << 32) | t.low; }
void Store(GuestFileTime& t, uint64_t value) {
  t.high = uint32_t(value >> 32);
  t.low = uint32_t(value);
}

}  // namespace

void GuestGetSystemTimeAsFileTime(uint32_t file_time) {
  GuestFileTime* out = RecordAt<GuestFileTime>(file_time, memory::kProtectReadWrite);
  if (!out) return;
  const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
  // Cast to nanoseconds first, as the tick of system_clock differs between hosts.
  const int64_t units = std::chrono::duration_cast<std::chrono::nanoseconds>(since_1970).count() / 100;
  Store(*out, uint64_t(units + kSecondsFrom1601To1970 * int64_t(kUnitsPerSecond)));
}

uint32_t GuestGetLocalTime(uint32_t utc, uint32_t local) {
  const GuestFileTime* in = RecordAt<GuestFileTime>(utc, memory::kProtectRead);
  GuestFileTime* out = RecordAt<GuestFileTime>(local, memory::kProtectReadWrite);
  if (!in || !out) return 0;
  // Copied before anything is stored, so utc and local may be the same record.
  const uint64_t value = Value(*in);
  if (value > kLargestFileTime) return 0;
  // Times before 1970 come out negative: a file time of 0 gives -11,644,473,600.
  const std::time_t seconds = std::time_t(int64_t(value / kUnitsPerSecond) - kSecondsFrom1601To1970);
  std::tm fields{};
  if (!localtime_r(&seconds, &fields)) return 0;
  // The offset in force at that moment, daylight saving included: two hours east is 7,200 seconds,
  // or 72,000,000,000 units. Adding it to the full value keeps the fraction of a second.
  const int64_t offset = int64_t(fields.tm_gmtoff) * kUnitsPerSecond;
  // East of UTC the latest times have no local time that a file time can hold.
  if (offset > 0 && int64_t(value) > int64_t(kLargestFileTime) - offset) return 0;
  const int64_t shifted = int64_t(value) + offset;
  // West of UTC the earliest times would fall before 1601: 01:00 on the first day, five hours
  // west, is four hours too early.
  if (shifted < 0) return 0;
  Store(*out, uint64_t(shifted));
  return 1;
}

uint32_t GuestFileTimeToSystemTime(uint32_t file_time, uint32_t system_time) {
  using namespace std::chrono;
  const GuestFileTime* in = RecordAt<GuestFileTime>(file_time, memory::kProtectRead);
  GuestSystemTime* out = RecordAt<GuestSystemTime>(system_time, memory::kProtectReadWrite);
  if (!in || !out) return 0;
  const uint64_t value = Value(*in);
  if (value > kLargestFileTime) {
    ORVIX_LOG_WARN(LogCategory(), "GuestFileTimeToSystemTime: {:#x} is out of range", value);
    return 0;
  }
  const int64_t total_seconds = int64_t(value / kUnitsPerSecond);
  const int64_t day_count = total_seconds / 86400;
  const int64_t second_of_day = total_seconds % 86400;
  const sys_days day = sys_days(year{1601} / January / 1) + days(day_count);
  const year_month_day date(day);
  out->year = uint16_t(int(date.year()));
  out->month = uint16_t(unsigned(date.month()));
  // Sunday is 0; day 0, 1 January 1601, is a Monday and gives 1.
  out->day_of_week = uint16_t(weekday(day).c_encoding());
  out->day = uint16_t(unsigned(date.day()));
  out->hour = uint16_t(second_of_day / 3600);
  out->minute = uint16_t(second_of_day / 60 % 60);
  out->second = uint16_t(second_of_day % 60);
  // Cut, not rounded: a remainder of 1,239,999 units gives 123.
  out->milliseconds = uint16_t(int64_t(value % kUnitsPerSecond) / kUnitsPerMillisecond);
  return 1;
}

}  // namespace orvix::console
