#include "orvix/ui/debug_overlay_dialog.h"

namespace orvix::ui {

DebugOverlayDialog::DebugOverlayDialog(ImGuiDrawer* imgui_drawer, std::function<FrameStats()> frame_stats)
    : ImGuiDialog(imgui_drawer), frame_stats_(std::move(frame_stats)) {}

void DebugOverlayDialog::OnDraw(ImGuiIO& io) {
  const float alpha = imgui_drawer() ? imgui_drawer()->style().overlay_background_alpha : 0.85f;
  ImGui::SetNextWindowPos(ImVec2(8, 8), ImGuiCond_Always);
  ImGui::SetNextWindowBgAlpha(alpha);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                      ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs;
  if (ImGui::Begin("Debug overlay", nullptr, kFlags)) {
    ImGui::Text("UI: %.1f fps", double(io.Framerate));
    if (frame_stats_) {
      const FrameStats stats = frame_stats_();
      ImGui::Text("Guest: %.1f fps, %.2f ms, frame %llu", stats.frames_per_second, stats.frame_time_ms,
                  static_cast<unsigned long long>(stats.frame_count));
    }
  }
  ImGui::End();
}

}  // namespace orvix::ui
