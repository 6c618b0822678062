#include "orvix/ui/achievement_dialogs.h"

#include "orvix/kernel/kernel_state.h"
#include "orvix/runtime/runtime.h"
#include "orvix/ui/window.h"

namespace orvix::ui {

AchievementsOverlayDialog::AchievementsOverlayDialog(ImGuiDrawer* imgui_drawer, ImmediateDrawer*, Runtime* runtime,
                                                     kernel::AchievementManager* achievements)
    : ImGuiDialog(imgui_drawer), runtime_(runtime), achievements_(achievements) {}

void AchievementsOverlayDialog::OnDraw(ImGuiIO& io) {
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480, 360), ImGuiCond_Appearing);
  if (imgui_drawer()) ImGui::SetNextWindowBgAlpha(imgui_drawer()->style().overlay_background_alpha);
  if (ImGui::Begin("Achievements", nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    if (runtime_ && runtime_->kernel_state()) ImGui::Text("Title %08X", runtime_->kernel_state()->title_id());
    const std::vector<kernel::Achievement> list = achievements_ ? achievements_->achievements()
                                                                : std::vector<kernel::Achievement>{};
    if (list.empty()) {
      ImGui::TextUnformatted("The title has no achievements.");
    } else {
      size_t unlocked = 0;
      for (const kernel::Achievement& a : list) unlocked += a.unlocked;
      ImGui::Text("%zu of %zu unlocked", unlocked, list.size());
      ImGui::Separator();
      for (bool show_unlocked : {true, false}) {
        for (const kernel::Achievement& a : list) {
          if (a.unlocked != show_unlocked) continue;
          ImGui::TextDisabled("%s", a.unlocked ? "[x]" : "[ ]");
          ImGui::SameLine();
          ImGui::Text("%s (%u)", a.title.c_str(), a.gamerscore);
          if (!a.description.empty()) ImGui::TextWrapped("%s", a.description.c_str());
        }
      }
    }
  }
  ImGui::End();
}

AchievementToastDialog::AchievementToastDialog(ImGuiDrawer* imgui_drawer, ImmediateDrawer*, Runtime* runtime)
    : ImGuiDialog(imgui_drawer), runtime_(runtime) {}

void AchievementToastDialog::Show(const kernel::AchievementEvent& event) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(event);
  }
  if (runtime_ && runtime_->window()) runtime_->window()->RequestPaint();
}

size_t AchievementToastDialog::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void AchievementToastDialog::OnDraw(ImGuiIO& io) {
  kernel::AchievementEvent event;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    const float seconds = imgui_drawer() ? imgui_drawer()->style().toast_seconds : 5.0f;
    if (shown_since_ == std::chrono::steady_clock::time_point{}) shown_since_ = now;
    if (std::chrono::duration<float>(now - shown_since_).count() >= seconds) {
      queue_.pop_front();
      shown_since_ = queue_.empty() ? std::chrono::steady_clock::time_point{} : now;
      if (queue_.empty()) return;
    }
    event = queue_.front();
  }
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y - 16), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  if (imgui_drawer()) ImGui::SetNextWindowBgAlpha(imgui_drawer()->style().overlay_background_alpha);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                      ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs;
  if (ImGui::Begin("Achievement unlocked", nullptr, kFlags)) {
    ImGui::TextUnformatted("Achievement unlocked");
    ImGui::Text("%s (%u)", event.achievement.title.c_str(), event.achievement.gamerscore);
  }
  ImGui::End();
}

}  // namespace orvix::ui
