// What a window reports to its listeners: plain events, set-up events (size, focus, DPI) and
// keys. Keys are named by VirtualKey, independent of the window system, so that key binds and
// settings can spell them ("F3", "Backtick", "Shift+Up").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvix::ui {

class Window;

class UIEvent {
 public:
  explicit UIEvent(Window* target) : target_(target) {}
  Window* target() const { return target_; }

 private:
  Window* target_;
};

// A file the user dropped on the window, by its path.
class FileDropEvent : public UIEvent {
 public:
  FileDropEvent(Window* target, std::string path) : UIEvent(target), path_(std::move(path)) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A change of the window's state that listeners may answer by resizing or redrawing.
class UISetupEvent : public UIEvent {
 public:
  explicit UISetupEvent(Window* target, bool is_initial = false) : UIEvent(target), is_initial_(is_initial) {}
  // True for the events sent while the window opens.
  bool is_initial() const { return is_initial_; }

 private:
  bool is_initial_;
};

enum class VirtualKey : uint16_t {
  kNone = 0,
  kA = 'A', kB, kC, kD, kE, kF, kG, kH, kI, kJ, kK, kL, kM, kN, kO, kP, kQ, kR, kS, kT, kU, kV, kW, kX, kY, kZ,
  k0 = '0', k1, k2, k3, k4, k5, k6, k7, k8, k9,
  kF1 = 0x100, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kUp = 0x120, kDown, kLeft, kRight,
  kReturn = 0x130, kEscape, kTab, kSpace, kBackspace, kInsert, kDelete, kHome, kEnd, kPageUp, kPageDown,
  kBacktick = 0x140, kMinus, kEquals, kLeftBracket, kRightBracket, kBackslash, kSemicolon, kQuote, kComma,
  kPeriod, kSlash,
  kShift = 0x160, kControl, kAlt, kSuper,
};

// Modifier bits of a key event and of a bound key.
enum KeyModifiers : uint8_t {
  kModifierNone = 0,
  kModifierShift = 1,
  kModifierControl = 2,
  kModifierAlt = 4,
  kModifierSuper = 8,
};

// A key and the modifiers held with it.
struct KeyChord {
  VirtualKey key = VirtualKey::kNone;
  uint8_t modifiers = kModifierNone;
  friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// "F3", "Backtick", "A", "1", "Shift+Up", "Ctrl+Alt+Delete"; names and modifiers without case.
// Nothing for an empty or unknown name.
std::optional<KeyChord> ParseKeyChord(std::string_view text);
// The name that ParseKeyChord reads back ("Shift+Up"); empty for kNone.
std::string KeyChordName(const KeyChord& chord);
std::string_view VirtualKeyName(VirtualKey key);

class KeyEvent : public UIEvent {
 public:
  KeyEvent(Window* target, VirtualKey key, uint8_t modifiers, bool is_repeat)
      : UIEvent(target), key_(key), modifiers_(modifiers), is_repeat_(is_repeat) {}
  VirtualKey key() const { return key_; }
  uint8_t modifiers() const { return modifiers_; }
  KeyChord chord() const { return {key_, modifiers_}; }
  bool is_repeat() const { return is_repeat_; }
  // A handled event goes to no further listener.
  bool is_handled() const { return handled_; }
  void set_handled(bool handled) { handled_ = handled; }

 private:
  VirtualKey key_;
  uint8_t modifiers_;
  bool is_repeat_;
  bool handled_ = false;
};

// Text typed into the window (UTF-8), for text fields of the dialogs.
class TextInputEvent : public UIEvent {
 public:
  TextInputEvent(Window* target, std::string text) : UIEvent(target), text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  bool is_handled() const { return handled_; }
  void set_handled(bool handled) { handled_ = handled; }

 private:
  std::string text_;
  bool handled_ = false;
};

class MouseEvent : public UIEvent {
 public:
  enum class Button : uint8_t { kNone, kLeft, kRight, kMiddle };
  // x and y in physical pixels of the window; scroll in notches (positive: away from the user).
  MouseEvent(Window* target, Button button, int32_t x, int32_t y, float scroll_x = 0, float scroll_y = 0)
      : UIEvent(target), button_(button), x_(x), y_(y), scroll_x_(scroll_x), scroll_y_(scroll_y) {}
  Button button() const { return button_; }
  int32_t x() const { return x_; }
  int32_t y() const { return y_; }
  float scroll_x() const { return scroll_x_; }
  float scroll_y() const { return scroll_y_; }
  bool is_handled() const { return handled_; }
  void set_handled(bool handled) { handled_ = handled; }

 private:
  Button button_;
  int32_t x_;
  int32_t y_;
  float scroll_x_;
  float scroll_y_;
  bool handled_ = false;
};

}  // namespace orvix::ui
