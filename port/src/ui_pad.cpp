/*
 * Translates controller state into ImGui key events once per drawn frame. PadBridge's OnDraw first
 * applies the window scale, then passes what DialogButtons reads to PadKeys, which compares it
 * with the previous frame and sends only the differences. A missing reading counts as no buttons,
 * so a key can't stay down after the dialog closes.
 */
#include "ui_pad.h"

#include "orvix/input/input_system.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/kernel/xam.h"
#include "orvix/log.h"
#include "orvix/ui/imgui_compat.h"
#include "ui_style.h"

namespace tarn::ui {

bool press_start_visible = false;

namespace {

namespace imgui = orvix::ui::imgui;
using namespace orvix::input;

struct ButtonKey {
  uint16_t button;
  int key;
};
// In the order the key events go out.
constexpr ButtonKey kButtonKeys[] = {
    {kButtonA, imgui::kKeyEnter},         {kButtonB, imgui::kKeyEscape},        {kButtonDpadUp, imgui::kKeyUpArrow},
    {kButtonDpadDown, imgui::kKeyDownArrow}, {kButtonDpadLeft, imgui::kKeyLeftArrow}, {kButtonDpadRight, imgui::kKeyRightArrow},
};

class PadBridge final : public orvix::ui::ImGuiDialog {
 public:
  explicit PadBridge(orvix::ui::ImGuiDrawer* drawer) : ImGuiDialog(drawer) {}

  void OnDraw(ImGuiIO& io) override {
    ApplyWindowScale(io);
    keys_.Update(io, DialogButtons());
  }

 private:
  PadKeys keys_;
};

}  // namespace

void PadKeys::Update(ImGuiIO& io, std::optional<uint16_t> read) {
  const uint16_t buttons = read.value_or(0);
  // One bit per button that differs: from 011 to 110 gives 101, so one key goes up, one goes down,
  // and the button held throughout sends nothing.
  const uint16_t changes = buttons ^ previous_;
  // Only a new press brings up the navigation cursor; releases and held buttons leave it alone.
  if (read && (buttons & changes)) imgui::SetNavCursorVisible(true);
  for (const ButtonKey& row : kButtonKeys) {
    if (changes & row.button) imgui::AddKeyEvent(io, row.key, (buttons & row.button) != 0);
  }
  if (buttons != 0 && previous_ == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "TARN: controller to dialog keys {:04X}", buttons);
  }
  previous_ = buttons;
}

std::optional<uint16_t> DialogButtons() {
  if (!orvix::kernel::xam::vnXamIsUIActive()) return std::nullopt;
  orvix::kernel::KernelState* kernel_state = orvix::system::kernel_state();
  auto* input = kernel_state ? dynamic_cast<InputSystem*>(kernel_state->input_system()) : nullptr;
  if (!input) return std::nullopt;
  X_INPUT_STATE state{};
  // A failed read is 0 rather than nothing, and Update releases the held keys for either.
  if (input->GetStateForUI(0, &state) != kResultSuccess) return uint16_t{0};
  return uint16_t(state.gamepad.buttons);
}

std::unique_ptr<orvix::ui::ImGuiDialog> CreatePadBridge(orvix::ui::ImGuiDrawer* drawer) {
  if (!drawer) return nullptr;
  // Without this flag ImGui would receive the key events but not move its focus with them.
  drawer->GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  return std::make_unique<PadBridge>(drawer);
}

}  // namespace tarn::ui

void TarnPressStartShown() { tarn::ui::press_start_visible = true; }
void TarnPressStartHidden() { tarn::ui::press_start_visible = false; }
