// The PC settings dialog over the game: display (fullscreen, resolution, game language) and
// controls (mouse as right stick, 24 key bindings), in five languages, saved to pc-options.toml.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "options_text.h"
#include "orvix/ui/imgui_drawer.h"

namespace tarn::ui {

class PcOptions final : public orvix::ui::ImGuiDialog {
 public:
  struct Size {
    uint32_t width;
    uint32_t height;
  };
  struct Binding {
    pc_text::Label label;
    const char* setting;
    const char* default_keys;
  };
  static constexpr size_t kSizeCount = 4;
  static constexpr std::array<Size, kSizeCount> kSizes = {{{1280, 720}, {1920, 1080}, {2560, 1440}, {3840, 2160}}};
  static constexpr std::array<const char*, kSizeCount> kSizeNames = {"720p", "1080p", "1440p", "2160p"};
  static constexpr size_t kBindingCount = 24;
  static const std::array<Binding, kBindingCount> kBindings;
  // A binding text is edited in a buffer of this size, the last byte its terminator.
  static constexpr size_t kBindingBufferSize = 128;

  // restart: starts the program again with the saved settings; true when it was started.
  PcOptions(orvix::ui::ImGuiDrawer* drawer, std::filesystem::path options_path, std::function<bool()> restart,
            bool show_shortcut_button);

  // Closes the window when it is open; otherwise loads the current settings and opens it.
  void Toggle();
  void OnDraw(ImGuiIO& io) override;
  // Writes the options file from the choices and, on success, sets the live settings.
  bool Save();

  bool open() const { return open_; }
  pc_text::Label status() const { return status_; }
  uint32_t resolution_choice() const { return resolution_; }
  uint32_t language_choice() const { return language_; }
  uint32_t saved_language() const { return saved_language_; }
  bool fullscreen_choice() const { return fullscreen_; }
  bool mouse_choice() const { return mouse_; }
  const std::string& binding_text(size_t index) const { return bindings_[index]; }
  // What the dialog's widgets do, for a caller that has no mouse on them.
  void ChooseResolution(uint32_t index) { resolution_ = index < kSizeCount ? index : resolution_; }
  void ChooseLanguage(uint32_t index) { language_ = index < pc_text::kLocaleCount ? index : language_; }
  void ChooseFullscreen(bool fullscreen) { fullscreen_ = fullscreen; }
  void EditBinding(size_t index, std::string_view text);
  void RestoreLayout();
  void PressSave();
  void PressSaveAndRestart();
  void PressClose() { open_ = false; }

  // The label's text in the chosen language, "###" and the id, which keeps the widget's identity
  // when the language changes.
  std::string Widget(pc_text::Label label, std::string_view id) const;

 private:
  void DrawShortcutButton(const ImGuiViewport& viewport);
  void DrawSettings(const ImGuiViewport& viewport);
  void DrawDisplayTab();
  void DrawControlsTab();
  std::string_view Text(pc_text::Label label) const;

  const std::filesystem::path options_path_;
  const std::function<bool()> restart_;
  const bool show_shortcut_button_;
  bool open_ = false;
  bool fullscreen_ = false;
  bool mouse_ = false;
  uint32_t resolution_ = 0;
  uint32_t language_ = 0;
  int32_t saved_resolution_ = -1;
  uint32_t saved_language_ = 0;
  std::array<std::string, kBindingCount> bindings_;
  pc_text::Label status_ = pc_text::kNone;
};

}  // namespace tarn::ui
