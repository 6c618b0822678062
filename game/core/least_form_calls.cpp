#include "game/core/least_form_calls.h"

#include <mutex>
#include <set>
#include <string>

#include "game/core/core_log.h"

namespace tarn::core {

namespace {
thread_local std::vector<LeastFormCall>* t_call_log = nullptr;

// Whether this is the routine's first call in the process.
bool FirstCall(std::string_view routine) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> called;
  std::lock_guard<std::mutex> lock(mutex);
  return called.emplace(routine).second;
}
}  // namespace

std::vector<LeastFormCall>* LeastFormCallsInstall(std::vector<LeastFormCall>* log) {
  std::vector<LeastFormCall>* const previous = t_call_log;
  t_call_log = log;
  return previous;
}

void LeastFormCallRecord(std::string_view routine, uint32_t a, uint32_t b, uint32_t c) {
  if (t_call_log != nullptr) t_call_log->push_back({routine, {a, b, c}});
}

void LeastFormCallLogOnce(std::string_view routine, uint32_t a, uint32_t b, uint32_t c) {
  LeastFormCallRecord(routine, a, b, c);
  if (!FirstCall(routine)) return;
  ORVIX_LOG_WARN(CoreLog(), "{}: not built yet; the call ({:#x}, {:#x}) did nothing", routine, a, b);
}

}  // namespace tarn::core
