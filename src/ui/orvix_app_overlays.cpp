// The shell's overlays: the dialog layer on the window, the four toggled dialogs with their key
// binds, the achievement toast, and the gate that keeps input from the title while a dialog uses
// it.
#include "orvix/kernel/kernel_state.h"
#include "orvix/ui/console_dialog.h"
#include "orvix/ui/key_binds.h"
#include "orvix/ui/settings_dialog.h"
#include "ui/log_capture_sink.h"
#include "ui/orvix_app.h"

namespace orvix {
namespace {

// The dialog layer's order among the window's drawers.
constexpr size_t kDialogDrawerOrder = 64;

}  // namespace

// The drawer comes first because the binds and the title's hook below work on it. The presenter
// may be null; the immediate drawer is passed on as given.
void OrvixApp::SetupOverlays(ui::Presenter* presenter, ui::ImmediateDrawer* drawer) {
  // Drops an earlier drawer before the next is constructed; the assignment alone would have both
  // alive on the same window for a moment.
  imgui_drawer_.reset();
  imgui_drawer_ = std::make_unique<ui::ImGuiDrawer>(
      window_.get(), kDialogDrawerOrder, [this](ImFontAtlas* atlas) { OnConfigureFonts(atlas); },
      [this](ImGuiStyle& style, ui::Style& ui_style) { OnConfigureStyle(style, ui_style); });
  imgui_drawer_->SetPresenter(presenter);
  imgui_drawer_->SetImmediateDrawer(drawer);
  // The callback's argument is ignored: the whole gate is worked out again from the drawer's and
  // the window's present state.
  imgui_drawer_->SetInputCaptureCallback([this](bool) { PublishInputGate(); });

  // The handlers capture this, so the binds must not outlive the shell.
  ui::RegisterBind("bind_debug_overlay", "F3", "Toggle debug overlay", [this] { ToggleDebugOverlay(); });
  ui::RegisterBind("bind_console", "Backtick", "Toggle console overlay", [this] { ToggleConsole(); });
  ui::RegisterBind("bind_settings", "F4", "Toggle settings overlay", [this] { ToggleSettings(); });
  ui::RegisterBind("bind_achievements", "F7", "Toggle achievements overlay", [this] { ToggleAchievements(); });
  binds_registered_ = true;

  // Runs before the gate is published, so that dialogs the title opens here are already counted.
  OnCreateDialogs(imgui_drawer_.get());
  PublishInputGate();
}

// The pointer itself is the open state: set means shown, null means closed. The gate is published
// after either change.
void OrvixApp::ToggleDebugOverlay() {
  if (debug_overlay_) {
    debug_overlay_.reset();
  } else {
    debug_overlay_ = std::make_unique<ui::DebugOverlayDialog>(imgui_drawer_.get(), frame_stats_);
  }
  PublishInputGate();
}

void OrvixApp::ToggleConsole() {
  if (console_) {
    console_.reset();
  } else {
    console_ = std::make_unique<ui::ConsoleDialog>(imgui_drawer_.get(), log_capture_);
  }
  PublishInputGate();
}

void OrvixApp::ToggleSettings() {
  if (settings_dialog_) {
    settings_dialog_.reset();
  } else {
    settings_dialog_ = std::make_unique<ui::SettingsDialog>(imgui_drawer_.get(), config_path_);
  }
  PublishInputGate();
}

void OrvixApp::ToggleAchievements() {
  if (achievements_overlay_) {
    achievements_overlay_.reset();
  } else {
    // The factory may answer null, for instance before the runtime exists; the overlay then stays
    // closed and the next key press tries again.
    achievements_overlay_ = CreateAchievementsOverlay();
  }
  PublishInputGate();
}

std::unique_ptr<ui::ImGuiDialog> OrvixApp::CreateAchievementsOverlay() {
  if (!runtime_ || !runtime_->kernel_state() || !imgui_drawer_ || !immediate_drawer_) return nullptr;
  return std::make_unique<ui::AchievementsOverlayDialog>(imgui_drawer_.get(), immediate_drawer_.get(), runtime_.get(),
                                                         achievements());
}

std::unique_ptr<ui::AchievementToastDialog> OrvixApp::CreateAchievementNotificationDialog() {
  if (!imgui_drawer_ || !immediate_drawer_ || !runtime_) return nullptr;
  return std::make_unique<ui::AchievementToastDialog>(imgui_drawer_.get(), immediate_drawer_.get(), runtime_.get());
}

// Collects the state in a local word and stores it once, so a reader on another thread never sees
// half an update. An open, focused window and a drawer without dialogs give 1 + 2 + 4 + 8 = 15.
void OrvixApp::PublishInputGate() {
  uint32_t gate = 0;
  if (window_) {
    gate |= kGateWindowExists;
    if (window_->IsOpen()) gate |= kGateWindowOpen;
    if (window_->HasFocus()) gate |= kGateWindowFocused;
  }
  if (imgui_drawer_) {
    gate |= kGateDrawerExists;
    // Any dialog of the layer, the title's own included: keys typed into one must not also play.
    if (imgui_drawer_->has_dialogs()) gate |= kGateDialogOpen;
    if (imgui_drawer_->wants_input()) gate |= kGateDialogCapturing;
  }
  input_gate_.store(gate, std::memory_order_release);
}

// Works from the published word alone and touches no UI object, which is what lets any thread call
// it. 15 answers true, 11 (focus lost) false, 31 (dialog open, not capturing) true, 63 (capturing)
// false.
bool OrvixApp::IsInputActive() const {
  const uint32_t gate = input_gate_.load(std::memory_order_acquire);
  // Without a window the focus test is skipped, so a gate of 0 lets input through.
  if ((gate & kGateWindowExists) && (!(gate & kGateWindowOpen) || !(gate & kGateWindowFocused))) return false;
  if ((gate & kGateDrawerExists) && (gate & kGateDialogOpen)) return !(gate & kGateDialogCapturing);
  return true;
}

}  // namespace orvix
