// Timed sections of one game frame: a start records the performance counter in a record keyed by
// the section's id and the current nesting level, and the matching stop turns it into the elapsed
// count. B and D also move the level, so that a routine can bracket its whole run (B ... D) and,
// inside it, its sections (A ... C). The table lives on the frame's stack, zeroed by the frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::app {

inline constexpr uint32_t kTimeStampCapacity = 1024;

struct TimeStampRecord {
  orvix::be<uint64_t> value;  // the counter at the start; after the stop, the elapsed count
  orvix::be<uint32_t> id;     // the section's label address
  orvix::be<uint32_t> level;  // the nesting level it was started at
};
static_assert(sizeof(TimeStampRecord) == 16);

struct TimeStampTable {
  orvix::be<uint32_t> count;  // records in use
  orvix::be<uint32_t> level;  // the current nesting level; wraps below 0
  TimeStampRecord records[kTimeStampCapacity];
};
static_assert(offsetof(TimeStampTable, records) == 8);
static_assert(sizeof(TimeStampTable) == 8 + 16 * kTimeStampCapacity);

// A full table takes no new sections (its recorded ones still start and stop); a stop without a
// start does nothing, though D still ascends.
void TimeStampRecordA(uint32_t table, uint32_t id);  // start at the current level
void TimeStampRecordB(uint32_t table, uint32_t id);  // start, then descend
void TimeStampRecordC(uint32_t table, uint32_t id);  // stop at the current level
void TimeStampRecordD(uint32_t table, uint32_t id);  // ascend, then stop
// A section's id is the address of its label, a short text in guest memory.
inline constexpr uint32_t kTimeStampLabelSize = 24;
struct TimeStampLabel {
  char text[kTimeStampLabelSize];
};
// The label's guest address, its text written on first use.
inline uint32_t TimeStampLabelWrite(TimeStampLabel& label, uint32_t address, const char* text) {
  if (label.text[0] == '\0') {
    for (uint32_t i = 0; i + 1 < kTimeStampLabelSize && text[i] != '\0'; ++i) label.text[i] = text[i];
  }
  return address;
}
template <typename Global>
uint32_t TimeStampLabelAddress(Global& label, const char* text) {
  return TimeStampLabelWrite(*label.get(), label.address(), text);
}

// A timed section of the table around its scope (B ... D when outer, else A ... C); nothing
// without a table.
class TimedSection {
 public:
  TimedSection(uint32_t table, uint32_t id, bool outer) : table_(table), id_(id), outer_(outer) {
    if (table_ == 0) return;
    outer_ ? TimeStampRecordB(table_, id_) : TimeStampRecordA(table_, id_);
  }
  ~TimedSection() {
    if (table_ == 0) return;
    outer_ ? TimeStampRecordD(table_, id_) : TimeStampRecordC(table_, id_);
  }
  TimedSection(const TimedSection&) = delete;
  TimedSection& operator=(const TimedSection&) = delete;

 private:
  uint32_t table_, id_;
  bool outer_;
};

// Two routines of the module that do nothing.
void TimeStampStubA();
void TimeStampStubB();

}  // namespace tarn::app
