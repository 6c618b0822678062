/*
 * Keeps one process-wide refusal count, shared by all calling natives, and thins the log by it.
 */
#include "game/natives/guest_range.h"

#include <atomic>
#include <bit>

#include "game/core/core_log.h"

namespace tarn::natives {

namespace {
std::atomic<uint32_t> g_refused_addresses{0};
}  // namespace

bool RefuseScriptAddress(const char* native, uint32_t address) {
  // fetch_add gives the old value, hence the + 1: the first refusal counts 1.
  const uint32_t count = g_refused_addresses.fetch_add(1, std::memory_order_relaxed) + 1;
  if (std::has_single_bit(count)) {
    ORVIX_LOG_WARN(core::CoreLog(), "{}: {:08X} is no record a script may hand it; refused ({} refused so far)",
                   native, address, count);
  }
  return false;
}

}  // namespace tarn::natives
