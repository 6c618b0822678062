// The system's notifications as the runtime raises them: each is posted once and reaches every
// listener whose area mask holds the notification's area, in the order they were posted. Beside
// them, the system's answers that go with them: the hand-over records of hand-over notifications,
// the system state word and whether the system's media player plays.
#pragma once

#include <cstddef>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace orvix::kernel {

struct Notification {
  uint32_t id = 0;
  uint32_t parameter = 0;
};

class NotificationQueue {
 public:
  // Notifications a listener keeps while nobody takes them; the oldest go first past this.
  static constexpr size_t kListenerBacklog = 64;

  // The area bit of a notification id.
  static constexpr uint64_t AreaOf(uint32_t id) { return uint64_t(1) << (id >> 25); }

  // A listener's handle (never 0).
  uint32_t CreateListener(uint64_t areas);
  bool CloseListener(uint32_t listener);
  void Post(uint32_t id, uint32_t parameter);
  // Takes the listener's next notification of that id (filter 0: any); false when none waits or
  // the listener is unknown.
  bool TakeNext(uint32_t listener, uint32_t filter, Notification* out);
  // Forgets every listener and record (a new title starts).
  void Reset();

  static constexpr size_t kHandOverRecordSize = 84;
  using HandOverRecord = std::array<uint8_t, kHandOverRecordSize>;
  // The record that the system hands over with the notification whose parameter is parameter.
  void SetHandOverRecord(uint32_t parameter, const HandOverRecord& record);
  std::optional<HandOverRecord> FindHandOverRecord(uint32_t parameter);

  void set_system_state(uint32_t state) { system_state_.store(state, std::memory_order_relaxed); }
  uint32_t system_state() const { return system_state_.load(std::memory_order_relaxed); }
  void set_media_playing(bool playing) { media_playing_.store(playing, std::memory_order_relaxed); }
  bool media_playing() const { return media_playing_.load(std::memory_order_relaxed); }

 private:
  struct Listener {
    uint64_t areas = 0;
    std::deque<Notification> pending;
  };
  std::mutex mutex_;
  uint32_t next_handle_ = 0xF0000001;
  std::unordered_map<uint32_t, Listener> listeners_;
  std::unordered_map<uint32_t, HandOverRecord> hand_over_records_;
  std::atomic<uint32_t> system_state_{0};
  std::atomic<bool> media_playing_{false};
};

// The process's queue.
NotificationQueue& notifications();

}  // namespace orvix::kernel
