#include "orvix/ui/imgui_compat.h"

#include <imgui_internal.h>

namespace orvix::ui::imgui {

bool AddKeyEvent(ImGuiIO& io, int key, bool down) {
  if (key < kKeyTab || key > kKeyEscape) return false;
  const int slot = io.KeyMap[key - kKeyTab];
  if (slot < 0 || slot >= int(IM_ARRAYSIZE(io.KeysDown))) return false;
  io.KeysDown[slot] = down;
  return true;
}

void SetNavCursorVisible(bool visible) {
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (!context) return;
  context->NavDisableHighlight = !visible;
  if (visible) context->NavDisableMouseHover = true;
}

}  // namespace orvix::ui::imgui
