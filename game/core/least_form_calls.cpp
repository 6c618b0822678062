#include "game/core/least_form_calls.h"

#include <mutex>
#include <set>
#include <string>

#include "game/core/core_log.h"
#include "orvix/log.h"

namespace tarn::core {

namespace {
thread_local std::vector<LeastFormCall>* t_call_log = nullptr;

std::mutex g_logged_lock;
std::set<std::string, std::less<>> g_logged;  // under g_logged_lock
}  // namespace

std::vector<LeastFormCall>* LeastFormCallsInstall(std::vector<LeastFormCall>* log) {
  std::vector<LeastFormCall>* const previous = t_call_log;
  t_call_log = log;
  return previous;
}

void LeastFormCallRecord(std::string_view routine, uint32_t a, uint32_t b, uint32_t c) {
  if (t_call_log != nullptr) t_call_log->push_back({routine, {a, b, c}});
}

void LeastFormCallLogOnce(std::string_view routine, uint32_t a, uint32_t b) {
  LeastFormCallRecord(routine, a, b);
  static std::mutex mutex;
  static std::set<std::string, std::less<>> logged;
  std::lock_guard lock(mutex);
  if (logged.contains(routine)) return;
  logged.emplace(routine);
  ORVIX_LOG_WARN(CoreLog(), "{}: not built; called with {:#010x}, {:#010x}", routine, a, b);
}

}  // namespace tarn::core
