/*
 * Keeps one log pointer per thread; the caller owns the vector and must install another log, or
 * none, before destroying it, since appends write through the pointer.
 */
#include "game/render/draw_order_log.h"

namespace tarn::render {

namespace {
thread_local std::vector<DrawOrderEntry>* t_draw_order_log = nullptr;
}  // namespace

std::vector<DrawOrderEntry>* DrawOrderLogInstall(std::vector<DrawOrderEntry>* log) {
  std::vector<DrawOrderEntry>* const previous = t_draw_order_log;
  t_draw_order_log = log;
  return previous;
}

void DrawOrderLogAppend(std::string_view step, uint32_t a, uint32_t b, uint32_t c) {
  if (t_draw_order_log != nullptr) t_draw_order_log->push_back({step, {a, b, c}});
}

}  // namespace tarn::render
