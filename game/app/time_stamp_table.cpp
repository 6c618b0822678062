/*
 * Measures nested sections by keeping a counter value per pair of id and level in a table the
 * caller owns. Starts find or append the pair's record and store the counter; stops look the same
 * pair up and replace the value with the difference. A start and its stop must therefore see the
 * same level.
 */
#include "game/app/time_stamp_table.h"

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "orvix/console/performance_counter.h"

namespace tarn::app {

namespace {

TimeStampTable& Table(uint32_t table) { return core::GuestRef<TimeStampTable>(table); }

uint32_t RecordAddress(uint32_t table, uint32_t index) {
  return table + uint32_t(offsetof(TimeStampTable, records) + index * sizeof(TimeStampRecord));
}

// The newest record of the pair, searching back from the last one in use; -1 when none.
int32_t Find(const TimeStampTable& t, uint32_t id, uint32_t level) {
  // The count is clamped so that the search stays inside the array; a count of 0 starts i at -1
  // and the loop never runs.
  for (int32_t i = int32_t(std::min<uint32_t>(t.count, kTimeStampCapacity)) - 1; i >= 0; --i) {
    if (t.records[i].level == level && t.records[i].id == id) return i;
  }
  return -1;
}

// The pair's record, appended when it has none; -1 when it has none and the table is full.
int32_t FindOrAppend(TimeStampTable& t, uint32_t id, uint32_t level) {
  const int32_t found = Find(t, id, level);
  if (found >= 0) return found;
  const uint32_t count = t.count;
  if (count >= kTimeStampCapacity) return -1;
  t.count = count + 1;
  return int32_t(count);
}

void Start(uint32_t table, uint32_t index, uint32_t id, uint32_t level) {
  TimeStampRecord& r = Table(table).records[index];
  r.id = id;
  r.level = level;
  // The counter is read last, which keeps the record search and the writes above out of the
  // measured time.
  orvix::console::GuestQueryPerformanceCounter(RecordAddress(table, index) + offsetof(TimeStampRecord, value));
}

void Stop(TimeStampTable& t, uint32_t id, uint32_t level) {
  const int32_t index = Find(t, id, level);
  if (index < 0) return;
  // The counter routine writes through a guest address, so its result needs a slot on the guest
  // stack.
  bridge::GuestStackFrame frame;
  auto now = frame.Local<orvix::be<uint64_t>>();
  orvix::console::GuestQueryPerformanceCounter(now.address());
  TimeStampRecord& r = t.records[index];
  r.value = uint64_t(*now) - uint64_t(r.value);
}

}  // namespace

void TimeStampRecordA(uint32_t table, uint32_t id) {
  TimeStampTable& t = Table(table);
  const uint32_t level = t.level;
  const int32_t index = FindOrAppend(t, id, level);
  if (index >= 0) Start(table, uint32_t(index), id, level);
}

void TimeStampRecordB(uint32_t table, uint32_t id) {
  TimeStampTable& t = Table(table);
  const uint32_t level = t.level;
  const int32_t index = FindOrAppend(t, id, level);
  if (index < 0) return;
  // The record keeps the old level: from level 0, B stores 0 and leaves 1 for the sections inside.
  t.level = level + 1;
  Start(table, uint32_t(index), id, level);
}

void TimeStampRecordC(uint32_t table, uint32_t id) {
  TimeStampTable& t = Table(table);
  Stop(t, id, t.level);
}

void TimeStampRecordD(uint32_t table, uint32_t id) {
  TimeStampTable& t = Table(table);
  // Lowering comes first, so that the lookup uses the level B stored: 1 becomes 0 again.
  t.level = t.level - 1;
  Stop(t, id, t.level);
}

void TimeStampStubA() {}
void TimeStampStubB() {}

}  // namespace tarn::app
