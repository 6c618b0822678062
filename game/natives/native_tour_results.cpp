/*
 * Counts passed and failed checks for each native id in one process-wide record of atomics.
 * Recording bumps the id's own counter and then a running total, so totals can be read without
 * walking the table. Relaxed order is enough because each counter stands alone and guards no other
 * data.
 */
#include "game/natives/native_tour_results.h"

#include <atomic>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/script/script_vm.h"
#include "orvix/log.h"

namespace tarn::natives {

namespace {

using script::kNativeCount;

struct TourRecord {
  std::atomic<uint32_t> passed[kNativeCount];
  std::atomic<uint32_t> failed[kNativeCount];
  std::atomic<uint64_t> passed_total{0};
  std::atomic<uint64_t> failed_total{0};
  std::atomic<uint32_t> refused{0};
};
// Static storage starts the two arrays at zero, though they have no initialiser.
TourRecord g_tour;

}  // namespace

void NativeTourRecord(uint32_t id, uint32_t passed) {
  if (id >= kNativeCount) {
    // fetch_add returns the count before the addition, so when several threads hit their first
    // refusal together, one sees 0 and logs.
    if (g_tour.refused.fetch_add(1, std::memory_order_relaxed) == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(),
                      "NativeTourRecord: id {} lies past the native table; the check is not recorded (later ones "
                      "are counted, not logged)",
                      id);
    }
    return;
  }
  if (passed != 0) {
    g_tour.passed[id].fetch_add(1, std::memory_order_relaxed);
    g_tour.passed_total.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const uint32_t before = g_tour.failed[id].fetch_add(1, std::memory_order_relaxed);
  g_tour.failed_total.fetch_add(1, std::memory_order_relaxed);
  if (before == 0) ORVIX_LOG_ERROR(core::CoreLog(), "native tour: the check of native {} failed", id);
}
TARN_GUEST_FUNCTION(NativeTourRecord);

std::vector<NativeTourResult> NativeTourResults() {
  std::vector<NativeTourResult> results;
  for (uint32_t id = 0; id < kNativeCount; ++id) {
    // The two loads are separate, so a result taken while checks are being recorded can mix counts
    // from slightly different moments.
    const uint32_t passed = g_tour.passed[id].load(std::memory_order_relaxed);
    const uint32_t failed = g_tour.failed[id].load(std::memory_order_relaxed);
    if (passed != 0 || failed != 0) results.push_back({uint16_t(id), passed, failed});
  }
  return results;
}

uint64_t NativeTourChecksPassed() { return g_tour.passed_total.load(std::memory_order_relaxed); }
uint64_t NativeTourChecksFailed() { return g_tour.failed_total.load(std::memory_order_relaxed); }

}  // namespace tarn::natives
