// The system library's time values: 64-bit file times (100-nanosecond units since 1601-01-01,
// the high word first) and their calendar fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace orvix::console {

struct GuestFileTime {
  be<uint32_t> high;
  be<uint32_t> low;
};
static_assert(sizeof(GuestFileTime) == 8);

struct GuestSystemTime {
  be<uint16_t> year;
  be<uint16_t> month;        // 1 to 12
  be<uint16_t> day_of_week;  // 0 Sunday to 6 Saturday
  be<uint16_t> day;          // 1 to 31
  be<uint16_t> hour;
  be<uint16_t> minute;
  be<uint16_t> second;
  be<uint16_t> milliseconds;
};
static_assert(offsetof(GuestSystemTime, day) == 6);
static_assert(sizeof(GuestSystemTime) == 16);

// The current universal time as a file time at file_time (left alone when not writable).
void GuestGetSystemTimeAsFileTime(uint32_t file_time);

// The universal file time at utc as a local file time at local, by the host's time zone at that
// moment. Non-zero on success; 0 when a record is not accessible or the result leaves the range.
uint32_t GuestGetLocalTime(uint32_t utc, uint32_t local);
// The calendar fields of the file time at file_time. Non-zero on success; 0 for a value of 2^63 or
// more (as the console's routine) or a record that is not accessible.
uint32_t GuestFileTimeToSystemTime(uint32_t file_time, uint32_t system_time);

}  // namespace orvix::console
