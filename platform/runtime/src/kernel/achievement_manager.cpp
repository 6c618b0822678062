/*
 * Keeps the achievement list and reports each new unlock to the registered callbacks. mutex_
 * guards the data and notify_mutex_ spans a whole unlock with its notifications; where both are
 * needed, notify_mutex_ is taken first.
 */
#include "orvix/kernel/achievement_manager.h"

#include <algorithm>

#include "orvix/log.h"

namespace orvix::kernel {

uint64_t AchievementManager::RegisterNotificationCallback(NotificationCallback callback) {
  std::lock_guard lock(mutex_);
  const uint64_t id = next_callback_id_++;
  callbacks_.emplace(id, std::move(callback));
  return id;
}

void AchievementManager::UnregisterCallback(uint64_t id) {
  // Waits for an unlock in progress on another thread, so once this returns the callback is no
  // longer running there and its captures may go.
  std::lock_guard notify_lock(notify_mutex_);
  std::lock_guard lock(mutex_);
  callbacks_.erase(id);
}

void AchievementManager::SetAchievements(std::vector<Achievement> achievements) {
  std::lock_guard lock(mutex_);
  achievements_ = std::move(achievements);
}

std::vector<Achievement> AchievementManager::achievements() const {
  std::lock_guard lock(mutex_);
  return achievements_;
}

bool AchievementManager::Unlock(uint32_t id) {
  std::lock_guard notify_lock(notify_mutex_);
  AchievementEvent event;
  std::vector<NotificationCallback> callbacks;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(achievements_.begin(), achievements_.end(), [id](const Achievement& a) { return a.id == id; });
    if (it == achievements_.end()) {
      ORVIX_LOG_WARN(log::core(), "Achievements: no achievement {} to unlock", id);
      return false;
    }
    // A repeated unlock returns false and notifies nobody.
    if (it->unlocked) return false;
    it->unlocked = true;
    event.achievement = *it;
    // Copied so the callbacks run without mutex_ and can call achievements().
    for (const auto& [callback_id, callback] : callbacks_) callbacks.push_back(callback);
  }
  ORVIX_LOG_INFO(log::core(), "Achievement unlocked: {} ({})", event.achievement.title, id);
  for (const NotificationCallback& callback : callbacks) callback(event);
  return true;
}

}  // namespace orvix::kernel
