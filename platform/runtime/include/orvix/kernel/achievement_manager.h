// The title's achievements and the callbacks told when one is unlocked (the achievement toast).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orvix::kernel {

struct Achievement {
  uint32_t id = 0;
  std::string title;
  std::string description;
  uint32_t gamerscore = 0;
  bool unlocked = false;
};

struct AchievementEvent {
  Achievement achievement;  // as it is once unlocked
};

class AchievementManager {
 public:
  using NotificationCallback = std::function<void(const AchievementEvent&)>;

  // The callback runs on the thread that unlocks, never under the manager's lock. Ids start at 1.
  uint64_t RegisterNotificationCallback(NotificationCallback callback);
  // Once it returns, the callback is not called again.
  void UnregisterCallback(uint64_t id);

  // The title's achievements, replacing any earlier list.
  void SetAchievements(std::vector<Achievement> achievements);
  std::vector<Achievement> achievements() const;
  // Unlocks the achievement and tells the callbacks, once; false for an unknown id or one that
  // was unlocked already.
  bool Unlock(uint32_t id);

 private:
  mutable std::mutex mutex_;
  std::vector<Achievement> achievements_;
  std::map<uint64_t, NotificationCallback> callbacks_;
  uint64_t next_callback_id_ = 1;
  // Held while callbacks run, so that UnregisterCallback waits for a call in flight.
  std::recursive_mutex notify_mutex_;
};

}  // namespace orvix::kernel
