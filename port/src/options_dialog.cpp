/*
 * Draws a settings window and the button that opens it, and moves the user's choices from the live
 * settings to the options file. Toggle loads working copies, the widgets edit only those copies,
 * and Save writes them to the file before it touches a live setting. The saved_ members hold what
 * was last written, so reopening the window drops unsaved edits. OnDraw runs the drawing methods
 * between one balanced set of style pushes and pops.
 */
#include "options_dialog.h"

#include <algorithm>
#include <cstring>

#include "options_file.h"
#include "orvix/cvar.h"
#include "ui_pad.h"

namespace tarn::ui {
namespace {

using namespace pc_text;

struct Rgba {
  float r, g, b, a;
  ImVec4 vec() const { return ImVec4(r, g, b, a); }
};

struct ThemeColour {
  ImGuiCol colour;
  Rgba value;
};

constexpr Rgba kBackground{0.014f, 0.041f, 0.049f, 0.98f};
constexpr Rgba kDark{0.04f, 0.12f, 0.14f, 1.0f};
constexpr Rgba kMid{0.10f, 0.35f, 0.38f, 1.0f};
constexpr Rgba kBright{0.26f, 0.65f, 0.67f, 1.0f};
constexpr Rgba kText{0.77f, 0.91f, 0.91f, 1.0f};
constexpr Rgba kAccent{1.0f, 0.53f, 0.22f, 1.0f};

// By name: this Dear ImGui has fewer colours than the one the theme was drawn for, which also
// draws an overline on the selected tab (no such colour here) and calls the navigation highlight
// its cursor.
constexpr ThemeColour kTheme[] = {
    {ImGuiCol_WindowBg, kBackground},     {ImGuiCol_PopupBg, kBackground},
    {ImGuiCol_Border, kBright},           {ImGuiCol_TitleBg, kDark},
    {ImGuiCol_TitleBgActive, kDark},      {ImGuiCol_Text, kText},
    {ImGuiCol_Button, kDark},             {ImGuiCol_ButtonHovered, kMid},
    {ImGuiCol_ButtonActive, kMid},        {ImGuiCol_FrameBg, kDark},
    {ImGuiCol_FrameBgHovered, kMid},      {ImGuiCol_FrameBgActive, kMid},
    {ImGuiCol_Header, kDark},             {ImGuiCol_HeaderHovered, kMid},
    {ImGuiCol_HeaderActive, kMid},        {ImGuiCol_CheckMark, kAccent},
    {ImGuiCol_Tab, kDark},                {ImGuiCol_TabHovered, kMid},
    {ImGuiCol_TabActive, kMid},           {ImGuiCol_Separator, kMid},
    {ImGuiCol_ScrollbarGrab, kMid},       {ImGuiCol_ScrollbarGrabHovered, kBright},
    {ImGuiCol_ScrollbarGrabActive, kBright}, {ImGuiCol_NavHighlight, kAccent},
};
// Evaluated at build time by the assertion below. ImGui indexes its style colours with these
// values, so one at or past ImGuiCol_COUNT would reach outside that array.
constexpr bool ThemeColoursExist() {
  for (const ThemeColour& entry : kTheme) {
    if (entry.colour < 0 || entry.colour >= ImGuiCol_COUNT) return false;
  }
  return true;
}
static_assert(ThemeColoursExist(), "a theme colour past the colours of this Dear ImGui");

constexpr float kWideAspect = 16.0f / 9.0f;
constexpr float kShortcutLeft = 0.35f;   // of the 16:9 frame's width, left of the centre
constexpr float kShortcutBelow = 0.155f;  // of the same width, below the centre
constexpr float kSettingsWidth = 0.74f;  // of the viewport
constexpr float kSettingsHeight = 0.68f;
constexpr float kSettingsBackgroundAlpha = 0.98f;

// A setting without a value reads as an empty string, so callers compare or copy it without a
// check.
std::string Setting(const char* name) { return orvix::cvar::GetFlagByName(name).value_or(""); }

// Compares the code as decimal text, so it must match exactly; an unknown or empty code falls back
// to the first locale.
uint32_t LanguageOfCode(std::string_view code) {
  for (uint32_t i = 0; i < kLocaleCount; ++i) {
    if (code == std::to_string(kLocales[i].code)) return i;
  }
  return 0;
}

}  // namespace

// The position here is the index into bindings_, and the setting name serves as flag name, file
// key and widget id, so it must be unique. A missing entry would still compile and leave null
// strings at the end.
const std::array<PcOptions::Binding, PcOptions::kBindingCount> PcOptions::kBindings = {{
    {kBindingA, "keybind_a", "Semicolon,Space"},
    {kBindingB, "keybind_b", "Quote,Backspace"},
    {kBindingX, "keybind_x", "L"},
    {kBindingY, "keybind_y", "P"},
    {kBindingLeftTrigger, "keybind_left_trigger", "Q,I"},
    {kBindingRightTrigger, "keybind_right_trigger", "E,O"},
    {kBindingLeftShoulder, "keybind_left_shoulder", "1"},
    {kBindingRightShoulder, "keybind_right_shoulder", "3"},
    {kBindingStart, "keybind_start", "X,Return"},
    {kBindingBack, "keybind_back", "Z,Tab"},
    {kBindingLeftStickUp, "keybind_lstick_up", "W"},
    {kBindingLeftStickDown, "keybind_lstick_down", "S"},
    {kBindingLeftStickLeft, "keybind_lstick_left", "A"},
    {kBindingLeftStickRight, "keybind_lstick_right", "D"},
    {kBindingLeftStickClick, "keybind_lstick_press", "F"},
    {kBindingRightStickUp, "keybind_rstick_up", "Up"},
    {kBindingRightStickDown, "keybind_rstick_down", "Down"},
    {kBindingRightStickLeft, "keybind_rstick_left", "Left"},
    {kBindingRightStickRight, "keybind_rstick_right", "Right"},
    {kBindingRightStickClick, "keybind_rstick_press", "K"},
    {kBindingDpadUp, "keybind_dpad_up", "Shift+Up"},
    {kBindingDpadDown, "keybind_dpad_down", "Shift+Down"},
    {kBindingDpadLeft, "keybind_dpad_left", "Shift+Left"},
    {kBindingDpadRight, "keybind_dpad_right", "Shift+Right"},
}};

// The language flag is read only here. Save writes the language to the file without setting that
// flag, so from then on saved_language_ stands for it.
PcOptions::PcOptions(orvix::ui::ImGuiDrawer* drawer, std::filesystem::path options_path, std::function<bool()> restart,
                     bool show_shortcut_button)
    : ImGuiDialog(drawer),
      options_path_(std::move(options_path)),
      restart_(std::move(restart)),
      show_shortcut_button_(show_shortcut_button),
      saved_language_(LanguageOfCode(Setting("user_language"))) {
  // Assigned in the body because language_ is declared before saved_language_ and would be
  // initialised before it has its value.
  language_ = saved_language_;
}

std::string_view PcOptions::Text(Label label) const {
  return label < kLabelCount ? kLocales[language_].texts[label] : std::string_view();
}

// ImGui shows the part before "###" and derives the identity from the rest, so two widgets in the
// same scope need different ids.
std::string PcOptions::Widget(Label label, std::string_view id) const {
  std::string text(Text(label));
  text += "###";
  text += id;
  return text;
}

// Closing leaves the edits in place, but the next opening overwrites them with the current
// settings.
void PcOptions::Toggle() {
  if (open_) {
    open_ = false;
    return;
  }
  // Only the width is compared: "1920" selects index 1. A width outside kSizes leaves the earlier
  // choice standing.
  const std::string width = Setting("video_mode_width");
  for (uint32_t i = 0; i < kSizeCount; ++i) {
    if (width == std::to_string(kSizes[i].width)) resolution_ = i;
  }
  // Save does not set video_mode_width, so after a save the remembered index must override the one
  // found above; -1 means nothing has been saved yet.
  if (saved_resolution_ >= 0) resolution_ = uint32_t(saved_resolution_);
  language_ = saved_language_;
  fullscreen_ = orvix::cvar::Query<bool>("fullscreen").value_or(false);
  mouse_ = orvix::cvar::Query<bool>("mnk_mouse").value_or(false);
  for (size_t i = 0; i < kBindingCount; ++i) bindings_[i] = Setting(kBindings[i].setting);
  status_ = kNone;
  open_ = true;
}

// Cuts the text to 127 bytes, which leaves room for the terminator in the edit buffer; an index
// out of range is ignored.
void PcOptions::EditBinding(size_t index, std::string_view text) {
  if (index < kBindingCount) bindings_[index] = text.substr(0, kBindingBufferSize - 1);
}

// Changes the working copies only; the defaults take effect once Save runs.
void PcOptions::RestoreLayout() {
  mouse_ = false;
  for (size_t i = 0; i < kBindingCount; ++i) bindings_[i] = kBindings[i].default_keys;
}

bool PcOptions::Save() {
  const Size size = kSizes[resolution_];
  OptionsFileValues values;
  values.fullscreen = fullscreen_;
  values.mouse = mouse_;
  values.language_code = kLocales[language_].code;
  values.width = size.width;
  values.height = size.height;
  for (size_t i = 0; i < kBindingCount; ++i) values.bindings.emplace_back(kBindings[i].setting, bindings_[i]);
  // The file goes first: when it cannot be written, the live settings and the saved_ members keep
  // their old values.
  if (!WriteOptionsFile(options_path_, OptionsFileText(values))) {
    status_ = kSaveFailed;
    return false;
  }
  saved_resolution_ = int32_t(resolution_);
  saved_language_ = language_;
  // The display mode and the language reach the title only at its next start.
  orvix::cvar::SetFlagByName("fullscreen", fullscreen_ ? "true" : "false");
  orvix::cvar::SetFlagByName("window_width", std::to_string(size.width));
  orvix::cvar::SetFlagByName("window_height", std::to_string(size.height));
  orvix::cvar::SetFlagByName("mnk_mouse", mouse_ ? "true" : "false");
  for (size_t i = 0; i < kBindingCount; ++i) orvix::cvar::SetFlagByName(kBindings[i].setting, bindings_[i]);
  return true;
}

// On failure Save has already set kSaveFailed, which must not be overwritten.
void PcOptions::PressSave() {
  if (Save()) status_ = kSaved;
}

// The restart is attempted only after a successful save. An empty restart_ counts as a failed
// restart, since calling it would throw.
void PcOptions::PressSaveAndRestart() {
  if (Save() && !(restart_ && restart_())) status_ = kSavedNoRestart;
}

void PcOptions::OnDraw(ImGuiIO&) {
  const bool shortcut = show_shortcut_button_ && press_start_visible && !open_ &&
                        !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
  // Returns before anything is pushed, so the style stacks stay balanced.
  if (!shortcut && !open_) return;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 5.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  for (const ThemeColour& entry : kTheme) ImGui::PushStyleColor(entry.colour, entry.value.vec());
  const ImGuiViewport& viewport = *ImGui::GetMainViewport();
  // A click on the button sets open_, which is read again below, so the window appears in the same
  // frame.
  if (shortcut) DrawShortcutButton(viewport);
  if (open_) DrawSettings(viewport);
  // The pops must match the pushes above: one colour per kTheme entry and three style variables.
  ImGui::PopStyleColor(int(std::size(kTheme)));
  ImGui::PopStyleVar(3);
}

void PcOptions::DrawShortcutButton(const ImGuiViewport& viewport) {
  // The button is placed within a centred 16:9 frame, not the whole viewport. At 2560x1080 the
  // width is min(2560, 1920) = 1920, which puts the button's corner at x = 1280 - 672 = 608 and y
  // = 540 + 297.6 = 837.6.
  const float width = std::min(viewport.Size.x, viewport.Size.y * kWideAspect);
  const ImVec2 centre = viewport.GetCenter();
  ImGui::SetNextWindowPos(ImVec2(centre.x - kShortcutLeft * width, centre.y + kShortcutBelow * width), ImGuiCond_Always,
                          ImVec2(0, 0));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoBackground |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                      ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
  if (ImGui::Begin("##tarn-pc-options-button", nullptr, kFlags)) {
    ImGui::PushStyleColor(ImGuiCol_Text, kAccent.vec());
    // The saved language: the choice only counts once it is saved.
    const std::string label = std::string(kLocales[saved_language_].texts[kShortcut]) + "###shortcut";
    if (ImGui::Button(label.c_str())) Toggle();
    ImGui::PopStyleColor();
  }
  // ImGui requires End even when Begin returned false, unlike the tab and combo calls, which are
  // ended only when they began.
  ImGui::End();
}

void PcOptions::DrawSettings(const ImGuiViewport& viewport) {
  // The pivot of 0.5 centres the window on that point; setting it every frame keeps it centred
  // when the viewport changes size.
  ImGui::SetNextWindowPos(viewport.GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(viewport.Size.x * kSettingsWidth, viewport.Size.y * kSettingsHeight), ImGuiCond_Always);
  ImGui::SetNextWindowBgAlpha(kSettingsBackgroundAlpha);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
  const std::string title = Widget(kTitle, "tarn-pc-settings");
  // Passing open_ gives the title bar a close button that clears it directly, with the same effect
  // as PressClose.
  if (ImGui::Begin(title.c_str(), &open_, kFlags)) {
    if (ImGui::BeginTabBar("##tarn-settings-tabs")) {
      DrawDisplayTab();
      DrawControlsTab();
      ImGui::EndTabBar();
    }
    ImGui::Spacing();
    if (ImGui::Button(Widget(kSave, "save").c_str())) PressSave();
    ImGui::SameLine();
    if (ImGui::Button(Widget(kSaveAndRestart, "restart").c_str())) PressSaveAndRestart();
    ImGui::SameLine();
    if (ImGui::Button(Widget(kClose, "close").c_str())) PressClose();
    // The status is kept as a label and looked up each frame, so the message follows a change of
    // language. The "%s" keeps a percent sign in the text from being read as a format.
    if (status_ != kNone) ImGui::TextWrapped("%s", std::string(Text(status_)).c_str());
  }
  ImGui::End();
}

void PcOptions::DrawDisplayTab() {
  // False while another tab is selected; EndTabItem must then not be called.
  if (!ImGui::BeginTabItem(Widget(kDisplayTab, "display").c_str())) return;
  bool fullscreen = fullscreen_;
  if (ImGui::Checkbox(Widget(kFullscreen, "fullscreen").c_str(), &fullscreen)) ChooseFullscreen(fullscreen);
  int resolution = int(resolution_);
  // The combo returns a position in kSizeNames that is used as an index into kSizes, so both
  // arrays must keep the same order.
  if (ImGui::Combo(Widget(kResolution, "resolution").c_str(), &resolution, kSizeNames.data(), int(kSizeCount))) {
    ChooseResolution(uint32_t(resolution));
  }
  if (ImGui::BeginCombo(Widget(kGameLanguage, "language").c_str(), std::string(kLocales[language_].name).c_str())) {
    for (uint32_t i = 0; i < kLocaleCount; ++i) {
      // The choice changes the dialog's own texts at once, before it is saved; the ids after "###"
      // keep the widgets the same.
      if (ImGui::Selectable(std::string(kLocales[i].name).c_str(), i == language_)) ChooseLanguage(i);
    }
    ImGui::EndCombo();
  }
  ImGui::Spacing();
  ImGui::TextWrapped("%s", std::string(Text(kRestartNote)).c_str());
  ImGui::EndTabItem();
}

void PcOptions::DrawControlsTab() {
  if (!ImGui::BeginTabItem(Widget(kControlsTab, "controls").c_str())) return;
  ImGui::Checkbox(Widget(kMouseAsRightStick, "mouse").c_str(), &mouse_);
  ImGui::SameLine();
  if (ImGui::Button(Widget(kRestoreLayout, "preset").c_str())) RestoreLayout();
  ImGui::TextWrapped("%s", std::string(Text(kAlternateKeysNote)).c_str());
  // A negative height leaves that much space free below the list: three rows, under which the
  // buttons and the status are drawn.
  if (ImGui::BeginChild("##tarn-controls", ImVec2(0, -3 * ImGui::GetFrameHeightWithSpacing()))) {
    for (size_t i = 0; i < kBindingCount; ++i) {
      char buffer[kBindingBufferSize];
      // The buffer is refilled from bindings_ every frame. A text over 127 bytes is shown cut, but
      // the stored one stays whole unless the user edits it.
      const size_t length = std::min(bindings_[i].size(), sizeof(buffer) - 1);
      std::memcpy(buffer, bindings_[i].data(), length);
      buffer[length] = '\0';
      if (ImGui::InputText(Widget(kBindings[i].label, kBindings[i].setting).c_str(), buffer, sizeof(buffer))) {
        EditBinding(i, buffer);
      }
    }
  }
  // Like End, EndChild is due whatever BeginChild returned.
  ImGui::EndChild();
  ImGui::EndTabItem();
}

}  // namespace tarn::ui
