/*
 * Loads one large dialog font and keeps dialog sizes in proportion to the window. AddFonts and
 * ScaleStyle prepare the font and a base style in shared state, and ApplyWindowScale does nothing
 * until both have succeeded. After that it derives each frame's font scale from the window height
 * and the current setting, and rebuilds the style from the base when the window scale changes.
 */
#include "ui_style.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "font_file.h"
#include "orvix/cvar.h"
#include "orvix/log.h"

namespace {

std::atomic<double> font_size{24.0};

orvix::cvar::FlagEntry FontSizeEntry() {
  orvix::cvar::FlagEntry entry;
  entry.name = "tarn_ui_font_size";
  entry.type = orvix::cvar::FlagType::kDouble;
  entry.category = "TARN";
  entry.help =
      "Font size of the runtime's own dialogs (save name, message boxes) at a 720-pixel-high window, scaled with the "
      "window's height; 0 = the SDK's 10 px default";
  entry.parse = [](std::string_view text) {
    const std::optional<double> value = tarn::ui::ParseFontSize(text);
    if (value) font_size.store(*value, std::memory_order_relaxed);
    return value.has_value();
  };
  entry.print = [] { return orvix::cvar::detail::PrintValue(font_size.load(std::memory_order_relaxed)); };
  entry.set_default = [] { font_size.store(24.0, std::memory_order_relaxed); };
  entry.lifecycle = orvix::cvar::kLifecycleLive;
  entry.default_text = "24";
  return entry;
}
orvix::cvar::FlagRegistrar font_size_registrar{FontSizeEntry()};

ORVIX_FLAG(std::string, tarn_ui_font, "", "TARN",
           "TrueType font of the runtime's own dialogs; empty = DejaVu Sans of the system's fonts",
           orvix::cvar::kLifecycleLive);

// UI thread only, where the dialog layer builds its fonts and draws.
struct DialogStyleState {
  bool font_loaded = false;
  bool style_saved = false;
  ImGuiStyle base_style;
  // The scale is never below kSmallestWindowScale, so 0 can't match and the first frame always
  // applies the style.
  float last_scale = 0;
};
DialogStyleState& State() {
  static DialogStyleState* state = new DialogStyleState;
  return *state;
}

constexpr float kStyleSizeReference = 13.0f;  // the font size ImGui's default sizes suit

// Pairs of first and last character, ended by 0. The atlas keeps the pointer rather than a copy,
// so the table must be static.
const ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF,  // Basic Latin and Latin-1
    0x0100, 0x017F,  // Latin Extended-A
    0,
};

}  // namespace

namespace tarn::ui {

std::optional<double> ParseFontSize(std::string_view text) {
  // Zero and negative numbers are accepted here; AddFonts and ScaleStyle then leave the default
  // font and style in place.
  double value = 0;
  // "nan", "inf" and "1e999" convert, but no font has such a size.
  if (!orvix::cvar::ParseDouble(text, &value) || !std::isfinite(value)) return std::nullopt;
  return value;
}

float DialogFontSize() { return float(font_size.load(std::memory_order_relaxed)); }

void AddFonts(ImFontAtlas* atlas) {
  const float size = DialogFontSize();
  if (!(size > 0) || !atlas) return;
  const std::string chosen = tarn_ui_font.get();
  const std::string path = chosen.empty() ? kDefaultDialogFont : chosen;
  std::error_code error;
  ImFont* font = nullptr;
  // The overload with an error code is used so that an unreadable path counts as missing instead
  // of throwing.
  if (std::filesystem::exists(path, error)) {
    std::string reason;
    if (std::optional<std::vector<uint8_t>> bytes = ReadFontFile(path, &reason)) {
      // The atlas owns and frees the data; the slack after it is zero.
      const size_t size = bytes->size();
      // ImGui's own allocator is needed because the atlas releases the block with the matching
      // free.
      auto* data = static_cast<uint8_t*>(IM_ALLOC(size + kFontReadSlack));
      std::memcpy(data, bytes->data(), size);
      std::memset(data + size, 0, kFontReadSlack);
      ImFontConfig config;
      config.OversampleH = 2;
      config.OversampleV = 2;
      font = atlas->AddFontFromMemoryTTF(data, int(size), kDialogFontRasterSize, &config, kGlyphRanges);
    } else {
      ORVIX_LOG_WARN(orvix::log::core(), "TARN: dialog font {} cannot be used: {}", path, reason);
    }
  }
  if (!font) {
    ORVIX_LOG_WARN(orvix::log::core(), "TARN: no system font found; dialogs keep the SDK's 10 px font");
    return;
  }
  ImGui::GetIO().FontDefault = font;
  // Set only with the large font in place: the scale in ApplyWindowScale divides by its raster
  // size and would shrink any other font.
  State().font_loaded = true;
  ORVIX_LOG_INFO(orvix::log::core(), "TARN: dialog font {} at {} px per 720 window pixels", path, size);
}

void ScaleStyle(ImGuiStyle& style) {
  const float size = DialogFontSize();
  if (!(size > 0)) return;
  // With the setting at 24 the sizes grow by 24 / 13, about 1.85.
  style.ScaleAllSizes(size / kStyleSizeReference);
  // Saved after the scaling, so the base already fits the font at the reference window height.
  State().base_style = style;
  State().style_saved = true;
}

void ApplyWindowScale(ImGuiIO& io) {
  DialogStyleState& state = State();
  if (!state.font_loaded || !state.style_saved || !(io.DisplaySize.y > 0)) return;
  // A window 1080 high gives 1.5; one 300 high would give 0.42 and is held at 0.5.
  const float scale = std::max(io.DisplaySize.y / kReferenceWindowHeight, kSmallestWindowScale);
  // At scale 1.5 and size 24 this is 1.5 * 24 / 72 = 0.5, so glyphs show at 36 pixels. It is set
  // before the early return below, so a changed font size takes effect without a resize.
  io.FontGlobalScale = scale * DialogFontSize() / kDialogFontRasterSize;
  if (scale == state.last_scale) return;
  ImGuiStyle& style = ImGui::GetStyle();
  // Starts from the base each time, because ScaleAllSizes multiplies what is there and repeated
  // calls would compound. Other changes made to the style since are overwritten.
  style = state.base_style;
  style.ScaleAllSizes(scale);
  state.last_scale = scale;
}

float LastWindowScale() { return State().last_scale; }

}  // namespace tarn::ui
