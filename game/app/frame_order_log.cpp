/*
 * Appends steps to whichever vector the calling thread last installed, and drops them while there
 * is none.
 */
#include "game/app/frame_order_log.h"

namespace tarn::app {

namespace {
thread_local std::vector<FrameOrderEntry>* t_frame_order_log = nullptr;
}  // namespace

// The vector stays the caller's, so put the returned one back before destroying it.
std::vector<FrameOrderEntry>* FrameOrderLogInstall(std::vector<FrameOrderEntry>* log) {
  std::vector<FrameOrderEntry>* const previous = t_frame_order_log;
  t_frame_order_log = log;
  return previous;
}

void FrameOrderLogAppend(std::string_view routine, uint32_t a, uint32_t b, uint32_t c) {
  if (t_frame_order_log != nullptr) t_frame_order_log->push_back({routine, {a, b, c}});
}

}  // namespace tarn::app
