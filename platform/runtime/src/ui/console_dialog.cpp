#include "orvix/ui/console_dialog.h"

#include <spdlog/common.h>

namespace orvix::ui {
namespace {

ImVec4 LevelColor(int level) {
  switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug: return ImVec4(0.6f, 0.6f, 0.6f, 1.0f);
    case spdlog::level::warn: return ImVec4(1.0f, 0.8f, 0.3f, 1.0f);
    case spdlog::level::err:
    case spdlog::level::critical: return ImVec4(1.0f, 0.4f, 0.4f, 1.0f);
    default: return ImVec4(0.9f, 0.9f, 0.9f, 1.0f);
  }
}

}  // namespace

ConsoleDialog::ConsoleDialog(ImGuiDrawer* imgui_drawer, std::shared_ptr<LogLineSource> source)
    : ImGuiDialog(imgui_drawer), source_(std::move(source)) {}

void ConsoleDialog::Refresh() {
  if (!source_) return;
  const uint64_t total = source_->total();
  if (refreshed_once_ && total == seen_total_) return;
  refreshed_once_ = true;
  seen_total_ = total;
  lines_.clear();
  source_->ForEachLine([this](int level, std::string_view line) { lines_.push_back({level, std::string(line)}); });
}

void ConsoleDialog::OnDraw(ImGuiIO& io) {
  Refresh();
  const ImVec2 size(io.DisplaySize.x, io.DisplaySize.y * 0.4f);
  ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  if (imgui_drawer()) ImGui::SetNextWindowBgAlpha(imgui_drawer()->style().overlay_background_alpha);
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("Console", nullptr, kFlags)) {
    ImGui::Text("%llu messages", static_cast<unsigned long long>(seen_total_));
    ImGui::Separator();
    if (ImGui::BeginChild("lines", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar)) {
      const bool at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
      ImGuiListClipper clipper;
      clipper.Begin(static_cast<int>(lines_.size()));
      while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
          const Line& line = lines_[static_cast<size_t>(i)];
          ImGui::PushStyleColor(ImGuiCol_Text, LevelColor(line.level));
          ImGui::TextUnformatted(line.text.data(), line.text.data() + line.text.size());
          ImGui::PopStyleColor();
        }
      }
      if (at_bottom) ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();
  }
  ImGui::End();
}

}  // namespace orvix::ui
