// The first controller as navigation keys of the runtime's own dialogs, while a system dialog of
// the console shows (the dialogs read no controller themselves), and the per-frame window scaling
// of their style. Also the flag that tells the options dialog the press-start screen is up.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "orvix/ui/imgui_drawer.h"

namespace tarn::ui {

// The press-start screen is showing; UI thread. Nothing in this program sets it yet.
extern bool press_start_visible;

// Turns controller buttons into dialog keys, one frame at a time.
class PadKeys {
 public:
  // buttons: player 1's buttons while a system dialog shows, nothing otherwise (every held button
  // is then released). Sends the key events of what changed since the last frame.
  void Update(ImGuiIO& io, std::optional<uint16_t> buttons);
  uint16_t previous() const { return previous_; }

 private:
  uint16_t previous_ = 0;
};

// Player 1's buttons for the dialogs while a system dialog shows: nothing when none shows or there
// is no input system; 0 when the controller cannot be read.
std::optional<uint16_t> DialogButtons();

// The bridge on the drawer (keyboard navigation on); null without a drawer.
std::unique_ptr<orvix::ui::ImGuiDialog> CreatePadBridge(orvix::ui::ImGuiDrawer* drawer);

}  // namespace tarn::ui

void TarnPressStartShown();
void TarnPressStartHidden();
