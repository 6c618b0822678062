#include "game/core/least_form_calls.h"

#include <mutex>
#include <set>
#include <string>

#include "game/core/core_log.h"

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

void LeastFormLogOnce(std::string_view routine) {
  {
    const std::lock_guard<std::mutex> hold(g_logged_lock);
    if (!g_logged.emplace(routine).second) return;
  }
  ORVIX_LOG_WARN(CoreLog(), "{} is a least form: it builds nothing yet", routine);
}

}  // namespace tarn::core
