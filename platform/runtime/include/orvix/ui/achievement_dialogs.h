// The achievements overlay (the title's achievements, unlocked first) and the toast that announces
// an unlocked achievement for a few seconds.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>

#include "orvix/kernel/achievement_manager.h"
#include "orvix/ui/imgui_drawer.h"

namespace orvix {
class Runtime;
}

namespace orvix::ui {

class AchievementsOverlayDialog final : public ImGuiDialog {
 public:
  // The achievements carry no pictures here: the immediate drawer is not used.
  AchievementsOverlayDialog(ImGuiDrawer* imgui_drawer, ImmediateDrawer* immediate_drawer, Runtime* runtime,
                            kernel::AchievementManager* achievements);
  void OnDraw(ImGuiIO& io) override;

 private:
  Runtime* runtime_;
  kernel::AchievementManager* achievements_;
};

class AchievementToastDialog final : public ImGuiDialog {
 public:
  // runtime's window is asked for a paint when a toast comes.
  AchievementToastDialog(ImGuiDrawer* imgui_drawer, ImmediateDrawer* immediate_drawer, Runtime* runtime);
  // Queues the toast of an unlocked achievement; any thread.
  void Show(const kernel::AchievementEvent& event);
  void OnDraw(ImGuiIO& io) override;
  // Toasts waiting or showing.
  size_t pending() const;

 private:
  Runtime* runtime_;
  mutable std::mutex mutex_;
  std::deque<kernel::AchievementEvent> queue_;  // guarded by mutex_
  std::chrono::steady_clock::time_point shown_since_{};  // UI thread: when the front toast appeared
};

}  // namespace orvix::ui
