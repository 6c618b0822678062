// The port's native for test results: the tour world's scripts call a native of the table, check
// what they can see of its outcome, and record the check here under the native's id, so that one
// run tells which ids hold. The record is the process's; the frame summary shows its totals.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn::natives {

// Records one check of the native at id: passed non-zero when it held. An id past the native table
// is refused (logged once, then counted). The first failure of each id is logged.
void NativeTourRecord(uint32_t id, uint32_t passed);

struct NativeTourResult {
  uint16_t id = 0;
  uint32_t passed = 0;  // checks that held
  uint32_t failed = 0;  // checks that did not
};
// Every id with a recorded check, by rising id.
std::vector<NativeTourResult> NativeTourResults();
// The checks recorded so far, in all, that held and that did not; any thread.
uint64_t NativeTourChecksPassed();
uint64_t NativeTourChecksFailed();

}  // namespace tarn::natives
