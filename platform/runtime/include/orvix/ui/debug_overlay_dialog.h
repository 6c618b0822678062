// The debug overlay: a small panel in a corner with the dialog layer's frame rate and, when the
// application gives a source, the guest's frame statistics.
#pragma once

#include <cstdint>
#include <functional>

#include "orvix/ui/imgui_drawer.h"

namespace orvix::ui {

struct FrameStats {
  double frames_per_second = 0;
  double frame_time_ms = 0;
  uint64_t frame_count = 0;
};

class DebugOverlayDialog final : public ImGuiDialog {
 public:
  // frame_stats may be empty: the guest's line is left out.
  DebugOverlayDialog(ImGuiDrawer* imgui_drawer, std::function<FrameStats()> frame_stats);
  void OnDraw(ImGuiIO& io) override;

 private:
  std::function<FrameStats()> frame_stats_;
};

}  // namespace orvix::ui
