/*
 * Delivers posted notifications to listeners, each with an area mask and a bounded queue of its
 * own. Post copies a notification to the listeners whose mask covers its area, and TakeNext
 * removes one from a single listener's queue, so listeners do not take from one another. One mutex
 * guards the listeners and the hand-over records. Reset drops both and clears the state flags.
 */
#include "orvix/kernel/notification_queue.h"

#include <algorithm>

namespace orvix::kernel {

uint32_t NotificationQueue::CreateListener(uint64_t areas) {
  std::lock_guard lock(mutex_);
  uint32_t handle = next_handle_++;
  // A counter that has wrapped yields 0, which is skipped, so that no listener gets the handle 0.
  if (handle == 0) handle = next_handle_++;
  listeners_[handle] = Listener{areas, {}};
  return handle;
}

bool NotificationQueue::CloseListener(uint32_t listener) {
  std::lock_guard lock(mutex_);
  return listeners_.erase(listener) != 0;
}

void NotificationQueue::Post(uint32_t id, uint32_t parameter) {
  std::lock_guard lock(mutex_);
  for (auto& [handle, listener] : listeners_) {
    if ((listener.areas & AreaOf(id)) == 0) continue;
    // A full queue loses its oldest entry, so a listener that is never read keeps the latest
    // kListenerBacklog notifications.
    if (listener.pending.size() == kListenerBacklog) listener.pending.pop_front();
    listener.pending.push_back({id, parameter});
  }
}

bool NotificationQueue::TakeNext(uint32_t listener, uint32_t filter, Notification* out) {
  std::lock_guard lock(mutex_);
  const auto it = listeners_.find(listener);
  if (it == listeners_.end()) return false;
  auto& pending = it->second.pending;
  // Filter 0 takes the oldest entry; another value takes the oldest with that id and leaves
  // earlier ones queued in their order.
  const auto found = std::find_if(pending.begin(), pending.end(),
                                  [filter](const Notification& n) { return filter == 0 || n.id == filter; });
  if (found == pending.end()) return false;
  *out = *found;
  pending.erase(found);
  return true;
}

void NotificationQueue::Reset() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
  hand_over_records_.clear();
  system_state_.store(0, std::memory_order_relaxed);
  media_playing_.store(false, std::memory_order_relaxed);
}

void NotificationQueue::SetHandOverRecord(uint32_t parameter, const HandOverRecord& record) {
  std::lock_guard lock(mutex_);
  hand_over_records_[parameter] = record;
}

std::optional<NotificationQueue::HandOverRecord> NotificationQueue::FindHandOverRecord(uint32_t parameter) {
  std::lock_guard lock(mutex_);
  const auto it = hand_over_records_.find(parameter);
  if (it == hand_over_records_.end()) return std::nullopt;
  return it->second;
}

NotificationQueue& notifications() {
  static NotificationQueue queue;
  return queue;
}

}  // namespace orvix::kernel
