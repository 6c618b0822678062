/*
 * Holds one log pointer per thread; a record goes to the log that thread installed last.
 */
#include "game/core/least_form_calls.h"

namespace tarn::core {

namespace {
thread_local std::vector<LeastFormCall>* t_call_log = nullptr;
}  // namespace

std::vector<LeastFormCall>* LeastFormCallsInstall(std::vector<LeastFormCall>* log) {
  std::vector<LeastFormCall>* const previous = t_call_log;
  t_call_log = log;
  return previous;
}

void LeastFormCallRecord(std::string_view routine, uint32_t a, uint32_t b, uint32_t c) {
  // The entry keeps a view, so routine's text must outlive the log.
  if (t_call_log != nullptr) t_call_log->push_back({routine, {a, b, c}});
}

}  // namespace tarn::core
