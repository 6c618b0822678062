/*
 * Logs a guest call skipped on a host thread once per target address, remembering targets in a
 * locked set; logging happens outside the lock.
 */
#include "bridge/guest_thread.h"

#include <mutex>
#include <unordered_set>

#include "orvix/log.h"

namespace tarn::bridge {

void ReportGuestCallOnHostThread(uint32_t target) {
  static std::mutex mutex;
  static std::unordered_set<uint32_t> reported;
  {
    std::lock_guard lock(mutex);
    if (!reported.insert(target).second) return;
  }
  ORVIX_LOG_ERROR(orvix::log::cpu(), "TARN bridge: guest call of {:#010x} on a host thread skipped", target);
}

}  // namespace tarn::bridge
