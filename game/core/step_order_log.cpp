/*
 * Keeps one borrowed log pointer per thread; whoever installs a log must put the previous one back
 * before the vector is destroyed.
 */
#include "game/core/step_order_log.h"

namespace tarn::core {

namespace {
thread_local std::vector<StepOrderEntry>* t_step_order_log = nullptr;
}  // namespace

std::vector<StepOrderEntry>* StepOrderLogInstall(std::vector<StepOrderEntry>* log) {
  std::vector<StepOrderEntry>* const previous = t_step_order_log;
  t_step_order_log = log;
  return previous;
}

void StepOrderLogAppend(std::string_view step, uint32_t a, uint32_t b, uint32_t c) {
  // The entry keeps a view of the name, so its text must outlive the log.
  if (t_step_order_log != nullptr) t_step_order_log->push_back({step, {a, b, c}});
}

}  // namespace tarn::core
