// The one place where the newer Dear ImGui calls that the system was written against meet ImGui
// 1.86: newer ImGui takes key events by named key codes (ImGuiKey 512 and up) and shows the
// navigation cursor by a call of its own; 1.86 reads keys from io.KeysDown through io.KeyMap and
// keeps the cursor's visibility in its context.
#pragma once

#include <imgui.h>

namespace orvix::ui::imgui {

// The newer named key codes that the adapter knows: Tab to Escape, in 1.86's ImGuiKey_ order.
enum NamedKey : int {
  kKeyTab = 512,
  kKeyLeftArrow = 513,
  kKeyRightArrow = 514,
  kKeyUpArrow = 515,
  kKeyDownArrow = 516,
  kKeyPageUp = 517,
  kKeyPageDown = 518,
  kKeyHome = 519,
  kKeyEnd = 520,
  kKeyInsert = 521,
  kKeyDelete = 522,
  kKeyBackspace = 523,
  kKeySpace = 524,
  kKeyEnter = 525,
  kKeyEscape = 526,
};

// io.AddKeyEvent(key, down) of newer ImGui: sets the key's slot in io.KeysDown. False for a key
// code outside Tab to Escape, which changes nothing.
bool AddKeyEvent(ImGuiIO& io, int key, bool down);
// ImGui::SetNavCursorVisible(visible) of newer ImGui, on the current context.
void SetNavCursorVisible(bool visible);

}  // namespace orvix::ui::imgui
