/*
 * Translates key chords to and from text such as "Ctrl+Shift+F5". Parsing ignores case and the
 * spaces around each part, and gives nothing if one part is unknown. Printing uses the same two
 * tables, so the text printed for a chord with a named key can be parsed again.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "orvix/ui/ui_event.h"

namespace orvix::ui {
namespace {

struct NamedKey {
  VirtualKey key;
  std::string_view name;
};

// Keys beyond letters and digits. The first name of a key is the one printed.
constexpr std::array kNamedKeys = {
    NamedKey{VirtualKey::kF1, "F1"},           NamedKey{VirtualKey::kF2, "F2"},
    NamedKey{VirtualKey::kF3, "F3"},           NamedKey{VirtualKey::kF4, "F4"},
    NamedKey{VirtualKey::kF5, "F5"},           NamedKey{VirtualKey::kF6, "F6"},
    NamedKey{VirtualKey::kF7, "F7"},           NamedKey{VirtualKey::kF8, "F8"},
    NamedKey{VirtualKey::kF9, "F9"},           NamedKey{VirtualKey::kF10, "F10"},
    NamedKey{VirtualKey::kF11, "F11"},         NamedKey{VirtualKey::kF12, "F12"},
    NamedKey{VirtualKey::kUp, "Up"},           NamedKey{VirtualKey::kDown, "Down"},
    NamedKey{VirtualKey::kLeft, "Left"},       NamedKey{VirtualKey::kRight, "Right"},
    NamedKey{VirtualKey::kReturn, "Return"},   NamedKey{VirtualKey::kReturn, "Enter"},
    NamedKey{VirtualKey::kEscape, "Escape"},   NamedKey{VirtualKey::kTab, "Tab"},
    NamedKey{VirtualKey::kSpace, "Space"},     NamedKey{VirtualKey::kBackspace, "Backspace"},
    NamedKey{VirtualKey::kInsert, "Insert"},   NamedKey{VirtualKey::kDelete, "Delete"},
    NamedKey{VirtualKey::kHome, "Home"},       NamedKey{VirtualKey::kEnd, "End"},
    NamedKey{VirtualKey::kPageUp, "PageUp"},   NamedKey{VirtualKey::kPageDown, "PageDown"},
    NamedKey{VirtualKey::kBacktick, "Backtick"}, NamedKey{VirtualKey::kMinus, "Minus"},
    NamedKey{VirtualKey::kEquals, "Equals"},   NamedKey{VirtualKey::kLeftBracket, "LeftBracket"},
    NamedKey{VirtualKey::kRightBracket, "RightBracket"}, NamedKey{VirtualKey::kBackslash, "Backslash"},
    NamedKey{VirtualKey::kSemicolon, "Semicolon"}, NamedKey{VirtualKey::kQuote, "Quote"},
    NamedKey{VirtualKey::kComma, "Comma"},     NamedKey{VirtualKey::kPeriod, "Period"},
    NamedKey{VirtualKey::kSlash, "Slash"},     NamedKey{VirtualKey::kShift, "Shift"},
    NamedKey{VirtualKey::kControl, "Ctrl"},    NamedKey{VirtualKey::kAlt, "Alt"},
    NamedKey{VirtualKey::kSuper, "Super"},
};

struct NamedModifier {
  uint8_t bit;
  std::string_view name;
};
// KeyChordName picks rows 0, 1, 3 and 4 by index, leaving out "Control" so that the bit is not
// printed twice. Moving or adding a row means changing those indices too.
constexpr std::array kModifierNames = {
    NamedModifier{kModifierShift, "Shift"}, NamedModifier{kModifierControl, "Ctrl"},
    NamedModifier{kModifierControl, "Control"}, NamedModifier{kModifierAlt, "Alt"},
    NamedModifier{kModifierSuper, "Super"},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts are needed because std::tolower is undefined for negative values, which bytes
    // above 0x7F would be where char is signed.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Returns a view into the caller's text, which must outlive it; text of only spaces gives an empty
// view.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::optional<VirtualKey> ParseKey(std::string_view name) {
  // Letters and digits use their ASCII code as the key value: "k" becomes 'K', 0x4B, and is cast
  // directly. Other single characters fall through to the table, which has no one-character names,
  // so ";" is refused and "Semicolon" is needed.
  if (name.size() == 1) {
    const auto c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(name[0])));
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<VirtualKey>(c);
  }
  for (const NamedKey& named : kNamedKeys) {
    if (SameIgnoringCase(named.name, name)) return named.key;
  }
  return std::nullopt;
}

}  // namespace

// The result points into static storage, so it stays valid and nothing is allocated. A key without
// a name gives an empty view.
std::string_view VirtualKeyName(VirtualKey key) {
  static constexpr std::string_view kCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const auto code = static_cast<uint16_t>(key);
  if (code >= 'A' && code <= 'Z') return kCharacters.substr(code - 'A', 1);
  // Digits follow the 26 letters: '7' gives 26 + 7 = 33, the index of "7" in kCharacters.
  if (code >= '0' && code <= '9') return kCharacters.substr(26 + code - '0', 1);
  for (const NamedKey& named : kNamedKeys) {
    if (named.key == key) return named.name;
  }
  return {};
}

std::optional<KeyChord> ParseKeyChord(std::string_view text) {
  KeyChord chord;
  text = Trim(text);
  // Every part before the last '+' is a modifier; a lone "+" is not a key we name.
  while (true) {
    // Splits at the first plus each time. "ctrl + shift+f5" yields "ctrl", then "shift", and
    // leaves "f5" for the key. A repeated modifier does no harm, since bits are combined with OR.
    const size_t plus = text.find('+');
    if (plus == std::string_view::npos) break;
    const std::string_view part = Trim(text.substr(0, plus));
    const auto* modifier = std::find_if(kModifierNames.begin(), kModifierNames.end(),
                                        [&](const NamedModifier& m) { return SameIgnoringCase(m.name, part); });
    // An empty part matches no modifier, so "Ctrl++" fails here on its second plus.
    if (modifier == kModifierNames.end()) return std::nullopt;
    chord.modifiers |= modifier->bit;
    text = Trim(text.substr(plus + 1));
  }
  // What follows the last plus must be a key, even if it is also a modifier's name: "Ctrl+Shift"
  // gives the key kShift with only the Control bit set. Empty text fails.
  const std::optional<VirtualKey> key = ParseKey(text);
  if (!key) return std::nullopt;
  chord.key = *key;
  return chord;
}

std::string KeyChordName(const KeyChord& chord) {
  // Without a key the result is empty, even when modifier bits are set.
  if (chord.key == VirtualKey::kNone) return {};
  std::string name;
  // The order is that of the table, not the one typed: "Ctrl+Shift+F5" prints as "Shift+Ctrl+F5".
  for (const NamedModifier& modifier : {kModifierNames[0], kModifierNames[1], kModifierNames[3], kModifierNames[4]}) {
    if (chord.modifiers & modifier.bit) {
      name += modifier.name;
      name += '+';
    }
  }
  name += VirtualKeyName(chord.key);
  return name;
}

}  // namespace orvix::ui
