// The dialog font's file, checked before the dialog layer's rasteriser sees it: the rasteriser
// trusts every offset in a font, so a file that is no font, or a truncated one, would make it read
// past the data or stop the program when the first frame builds the font atlas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarn::ui {

// Fonts of every script fit; a file past this is no dialog font.
inline constexpr size_t kFontFileLimit = 64u << 20;
// Zero bytes to keep after a font's data for the rasteriser: simple glyphs' outlines and
// character-map searches are not checked, and one that runs past its table then reads zeros
// instead of memory past the data (at most this far, with 16-bit counts and offsets).
inline constexpr size_t kFontReadSlack = 512u << 10;

// The rasteriser recurses once per composite glyph level, with no bound of its own, and draws
// every part of a composite. Real fonts nest two or three deep and compose a glyph of a handful of
// parts.
inline constexpr uint32_t kCompositeDepthLimit = 8;
inline constexpr uint32_t kCompositePartLimit = 1024;

// Why a font is refused, or nothing when the rasteriser can use it: a TrueType font (or the first
// font of a collection) whose table directory, tables and glyph index lie inside the data, with
// the tables the rasteriser reads, a Unicode character map of a format it reads, and composite
// glyphs within the limits above, none containing itself, each part placed by an offset and
// every record inside its glyph.
std::optional<std::string> FontProblem(std::span<const uint8_t> bytes);

// The bytes of a regular file of at most kFontFileLimit bytes that passes FontProblem; nothing,
// with the reason, otherwise. Never blocks on a FIFO.
std::optional<std::vector<uint8_t>> ReadFontFile(const std::string& path, std::string* reason);

}  // namespace tarn::ui
