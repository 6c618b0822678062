// The runtime's own dialogs (message boxes, the on-screen keyboard) on a large window: a dialog
// font rasterised large once, and style and font scaled with the window's height every frame.
#pragma once

#include <imgui.h>

#include <optional>
#include <string_view>

namespace tarn::ui {

// The dialog font when `tarn_ui_font` is empty.
inline constexpr const char* kDefaultDialogFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The font is rasterised at this size and scaled down to the setting.
inline constexpr float kDialogFontRasterSize = 72.0f;
// The setting's size holds at a window this high.
inline constexpr float kReferenceWindowHeight = 720.0f;
inline constexpr float kSmallestWindowScale = 0.5f;

// The text of `tarn_ui_font_size`: a finite number, white space allowed before it only.
std::optional<double> ParseFontSize(std::string_view text);
float DialogFontSize();

// The fonts hook: adds the dialog font as the default font, or logs why the 10 px one stays.
void AddFonts(ImFontAtlas* atlas);
// The style hook: sizes scaled to the font, kept as the base of the window scaling.
void ScaleStyle(ImGuiStyle& style);
// Once per frame with the dialog layer's context current.
void ApplyWindowScale(ImGuiIO& io);
// The scale ApplyWindowScale last applied to the style; 0 before the first.
float LastWindowScale();

}  // namespace tarn::ui
