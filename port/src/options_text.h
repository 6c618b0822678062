// The options dialog's texts in its five languages.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tarn::ui::pc_text {

// The values are indexes into Locale::texts, so their order must match the order of the texts in
// every locale. A new label goes before kNone, with a text at the same position in each language.
enum Label : uint32_t {
  kTitle = 0,
  kShortcut = 1,
  kDisplayTab = 2,
  kFullscreen = 3,
  kResolution = 4,
  kGameLanguage = 5,
  kRestartNote = 6,
  kControlsTab = 7,
  kMouseAsRightStick = 8,
  kRestoreLayout = 9,
  kAlternateKeysNote = 10,
  kSave = 11,
  kSaveAndRestart = 12,
  kClose = 13,
  kSaved = 14,
  kSavedNoRestart = 15,
  kSaveFailed = 16,
  kBindingA = 17,
  kBindingB = 18,
  kBindingLeftStickUp = 19,
  kBindingLeftStickDown = 20,
  kBindingLeftStickLeft = 21,
  kBindingLeftStickRight = 22,
  kBindingLeftStickClick = 23,
  kBindingRightStickUp = 24,
  kBindingRightStickDown = 25,
  kBindingRightStickLeft = 26,
  kBindingRightStickRight = 27,
  kBindingRightStickClick = 28,
  kBindingDpadUp = 29,
  kBindingDpadDown = 30,
  kBindingDpadLeft = 31,
  kBindingDpadRight = 32,
  kBindingX = 33,
  kBindingY = 34,
  kBindingLeftTrigger = 35,
  kBindingRightTrigger = 36,
  kBindingLeftShoulder = 37,
  kBindingRightShoulder = 38,
  kBindingStart = 39,
  kBindingBack = 40,
  kNone = 41,  // no text: the empty status
};
// kNone follows the last label, so its value is the number of texts: indexes 0 to 40 are valid,
// and kNone itself must not be used as an index.
inline constexpr size_t kLabelCount = kNone;

struct Locale {
  int32_t code;  // the console's language code, the value of `user_language`
  std::string_view name;
  // Too few initialisers would compile and leave empty texts at the end.
  std::array<std::string_view, kLabelCount> texts;
};

inline constexpr size_t kLocaleCount = 5;
extern const std::array<Locale, kLocaleCount> kLocales;

}  // namespace tarn::ui::pc_text
