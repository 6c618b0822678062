/*
 * Presents keyboard and mouse as one game controller. Window events only record held keys, the
 * Shift state and summed mouse movement; GetDeviceState turns them into buttons, triggers and
 * stick positions when it is called. Key bindings come from text settings, and a changed setting
 * just marks the parsed list stale, so the next state read rebuilds it. mutex_ guards what the
 * event handlers, the setting callbacks and the state reads share.
 */
#include "orvix/input/keyboard_driver.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "orvix/cvar.h"

namespace orvix::input {
namespace {

// Read on each state query, so switching it off takes effect at once; movement gathered meanwhile
// is still dropped.
ORVIX_FLAG(bool, mnk_mouse, true, "Input", "The mouse drives the right stick", cvar::kLifecycleLive);

enum class Effect : uint8_t { kButton, kLeftTrigger, kRightTrigger, kStick };

// One controller control: the setting that names its keys and what a held key does to it. The
// effect decides which of the remaining fields count; the table fills the unused ones with 0.
struct ControllerInput {
  cvar::Flag<std::string>* setting;
  Effect effect;
  uint16_t button;  // kButton
  int axis;         // kStick: 0 left x, 1 left y, 2 right x, 3 right y
  int direction;    // kStick: +1 or -1
};

// Declares the setting keybind_name; the help argument must be a string literal, since it is
// joined to the text before it.
#define ORVIX_KEYBIND(name, keys, help) \
  ORVIX_FLAG(std::string, keybind_##name, keys, "Input", "Keys of the controller's " help, cvar::kLifecycleLive)
ORVIX_KEYBIND(a, "Semicolon,Space", "A button");
ORVIX_KEYBIND(b, "Quote,Backspace", "B button");
ORVIX_KEYBIND(x, "L", "X button");
ORVIX_KEYBIND(y, "P", "Y button");
ORVIX_KEYBIND(left_trigger, "Q,I", "left trigger");
ORVIX_KEYBIND(right_trigger, "E,O", "right trigger");
ORVIX_KEYBIND(left_shoulder, "1", "left shoulder button");
ORVIX_KEYBIND(right_shoulder, "3", "right shoulder button");
ORVIX_KEYBIND(start, "X,Return", "Start button");
ORVIX_KEYBIND(back, "Z,Tab", "Back button");
ORVIX_KEYBIND(lstick_up, "W", "left stick up");
ORVIX_KEYBIND(lstick_down, "S", "left stick down");
ORVIX_KEYBIND(lstick_left, "A", "left stick left");
ORVIX_KEYBIND(lstick_right, "D", "left stick right");
ORVIX_KEYBIND(lstick_press, "F", "left stick click");
ORVIX_KEYBIND(rstick_up, "Up", "right stick up");
ORVIX_KEYBIND(rstick_down, "Down", "right stick down");
ORVIX_KEYBIND(rstick_left, "Left", "right stick left");
ORVIX_KEYBIND(rstick_right, "Right", "right stick right");
ORVIX_KEYBIND(rstick_press, "K", "right stick click");
// Shares its key with the right stick: while Shift is down, Up presses the d-pad and leaves the
// stick alone.
ORVIX_KEYBIND(dpad_up, "Shift+Up", "d-pad up");
ORVIX_KEYBIND(dpad_down, "Shift+Down", "d-pad down");
ORVIX_KEYBIND(dpad_left, "Shift+Left", "d-pad left");
ORVIX_KEYBIND(dpad_right, "Shift+Right", "d-pad right");
#undef ORVIX_KEYBIND

// A parsed binding refers to its entry here by index, and GetDeviceState looks the effect up again
// through that index.
const ControllerInput kInputs[] = {
    {&keybind_a, Effect::kButton, kButtonA, 0, 0},
    {&keybind_b, Effect::kButton, kButtonB, 0, 0},
    {&keybind_x, Effect::kButton, kButtonX, 0, 0},
    {&keybind_y, Effect::kButton, kButtonY, 0, 0},
    {&keybind_left_trigger, Effect::kLeftTrigger, 0, 0, 0},
    {&keybind_right_trigger, Effect::kRightTrigger, 0, 0, 0},
    {&keybind_left_shoulder, Effect::kButton, kButtonLeftShoulder, 0, 0},
    {&keybind_right_shoulder, Effect::kButton, kButtonRightShoulder, 0, 0},
    {&keybind_start, Effect::kButton, kButtonStart, 0, 0},
    {&keybind_back, Effect::kButton, kButtonBack, 0, 0},
    {&keybind_lstick_up, Effect::kStick, 0, 1, +1},
    {&keybind_lstick_down, Effect::kStick, 0, 1, -1},
    {&keybind_lstick_left, Effect::kStick, 0, 0, -1},
    {&keybind_lstick_right, Effect::kStick, 0, 0, +1},
    {&keybind_lstick_press, Effect::kButton, kButtonLeftThumb, 0, 0},
    {&keybind_rstick_up, Effect::kStick, 0, 3, +1},
    {&keybind_rstick_down, Effect::kStick, 0, 3, -1},
    {&keybind_rstick_left, Effect::kStick, 0, 2, -1},
    {&keybind_rstick_right, Effect::kStick, 0, 2, +1},
    {&keybind_rstick_press, Effect::kButton, kButtonRightThumb, 0, 0},
    {&keybind_dpad_up, Effect::kButton, kButtonDpadUp, 0, 0},
    {&keybind_dpad_down, Effect::kButton, kButtonDpadDown, 0, 0},
    {&keybind_dpad_left, Effect::kButton, kButtonDpadLeft, 0, 0},
    {&keybind_dpad_right, Effect::kButton, kButtonDpadRight, 0, 0},
};

// Used for both directions, so a stick spans -32767 to 32767 and negating a full tilt cannot
// overflow int16_t.
constexpr int16_t kFullTilt = 32767;
constexpr uint8_t kFullTrigger = 255;
// The mouse feeds the right stick: x to axis 2, y (down on screen) to axis 3 negated.
constexpr int kMouseAxisX = 2;
constexpr int kMouseAxisY = 3;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Scales movement linearly and caps it at full tilt: half of kMouseFullTiltPixels gives 0.5 *
// 32767 = 16383.5, rounded to 16384, and anything beyond the whole distance gives 32767.
int16_t MouseTilt(float pixels) {
  return int16_t(std::lround(std::clamp(pixels / kMouseFullTiltPixels, -1.0f, 1.0f) * kFullTilt));
}

}  // namespace

KeyboardDriver::KeyboardDriver() {
  for (const ControllerInput& input : kInputs) {
    // The callback captures this, so the destructor must unregister it through the stored token.
    // It does no parsing itself.
    change_callbacks_.push_back(cvar::RegisterChangeCallback(input.setting->name(), [this](std::string_view, std::string_view) {
      std::lock_guard lock(mutex_);
      bindings_stale_ = true;
    }));
  }
}

KeyboardDriver::~KeyboardDriver() {
  for (uint64_t token : change_callbacks_) cvar::UnregisterChangeCallback(token);
  if (window_) window_->RemoveInputListener(this);
}

uint32_t KeyboardDriver::Setup() { return kResultSuccess; }

void KeyboardDriver::EnumerateDevices(std::vector<DeviceInfo>& devices) {
  DeviceInfo device;
  device.id = kKeyboardDeviceId;
  device.display_name = "Keyboard and mouse";
  device.identifier = "keyboard";
  device.player_one = true;
  devices.push_back(std::move(device));
}

void KeyboardDriver::OnWindowAvailable(ui::Window* window) {
  // Attaching the same window again keeps the held keys and adds no second listener.
  if (window == window_) return;
  if (window_) window_->RemoveInputListener(this);
  window_ = window;
  // Above every other listener, and it handles nothing: each key reaches the others too.
  if (window_) window_->AddInputListener(this, INT32_MAX);
  std::lock_guard lock(mutex_);
  // Releases of keys held in the old window may never arrive here, so such keys would stay
  // pressed.
  held_.clear();
  shift_held_ = false;
  // The next move only sets the starting point; measuring it from a position in the old window
  // would make the stick jump.
  have_mouse_position_ = false;
  mouse_dx_ = mouse_dy_ = 0;
}

void KeyboardDriver::OnKeyDown(ui::KeyEvent& event) {
  std::lock_guard lock(mutex_);
  // The key is tested as well as the modifiers, so pressing Shift counts whether or not its own
  // event carries the modifier. Each key event recomputes the state.
  shift_held_ = (event.modifiers() & ui::kModifierShift) || event.key() == ui::VirtualKey::kShift;
  // Repeated key-down events add no second entry.
  if (std::find(held_.begin(), held_.end(), event.key()) == held_.end()) held_.push_back(event.key());
}

void KeyboardDriver::OnKeyUp(ui::KeyEvent& event) {
  std::lock_guard lock(mutex_);
  // Releasing Shift ends the state even if the event still reports the modifier.
  shift_held_ = (event.modifiers() & ui::kModifierShift) && event.key() != ui::VirtualKey::kShift;
  std::erase(held_, event.key());
}

void KeyboardDriver::OnMouseMove(ui::MouseEvent& event) {
  std::lock_guard lock(mutex_);
  if (have_mouse_position_) {
    // Movement adds up between state reads, so several small moves count as one larger one.
    mouse_dx_ += float(event.x() - mouse_x_);
    mouse_dy_ += float(event.y() - mouse_y_);
  }
  have_mouse_position_ = true;
  mouse_x_ = event.x();
  mouse_y_ = event.y();
}

void KeyboardDriver::ParseBindingsLocked() {
  bindings_.clear();
  for (size_t input = 0; input < std::size(kInputs); ++input) {
    // A local copy, because the pieces cut out below are views into it.
    const std::string text = kInputs[input].setting->get();
    size_t begin = 0;
    // For "Q,I" the pieces start at 0 and 2; the last one takes comma as 3, so begin becomes 4 and
    // the loop ends.
    while (begin <= text.size()) {
      size_t comma = text.find(',', begin);
      if (comma == std::string::npos) comma = text.size();
      // A piece that does not parse is skipped, and the rest of the list still binds.
      if (std::optional<ui::KeyChord> chord = ui::ParseKeyChord(Trim(std::string_view(text).substr(begin, comma - begin)))) {
        bindings_.push_back({*chord, input});
      }
      begin = comma + 1;
    }
  }
  bindings_stale_ = false;
}

uint32_t KeyboardDriver::GetDeviceState(uint32_t device_id, X_INPUT_STATE* state) {
  if (device_id != kKeyboardDeviceId) return kResultDeviceNotConnected;
  // A caller may pass null to ask only whether the device is connected; this leaves the gathered
  // mouse movement untouched.
  if (!state) return kResultSuccess;
  std::lock_guard lock(mutex_);
  if (bindings_stale_) ParseBindingsLocked();
  const auto held = [this](ui::VirtualKey key) { return std::find(held_.begin(), held_.end(), key) != held_.end(); };
  // Tells whether a Shift binding claims this key right now. It looks through the bindings of
  // every control, as the plain and the shifted use of a key usually belong to different ones.
  const auto shifted_binding_active = [&](ui::VirtualKey key) {
    return shift_held_ && std::any_of(bindings_.begin(), bindings_.end(), [key](const Binding& b) {
             return b.chord.key == key && (b.chord.modifiers & ui::kModifierShift);
           });
  };
  uint16_t buttons = 0;
  uint8_t triggers[2] = {};
  int32_t axes[4] = {};
  for (const Binding& binding : bindings_) {
    if (!held(binding.chord.key)) continue;
    const bool wants_shift = binding.chord.modifiers & ui::kModifierShift;
    // With Shift down, Up skips its plain stick binding because Shift+Up exists, while W still
    // moves the left stick since no default binding uses Shift+W.
    if (wants_shift ? !shift_held_ : shifted_binding_active(binding.chord.key)) continue;
    const ControllerInput& input = kInputs[binding.input];
    switch (input.effect) {
      case Effect::kButton: buttons |= input.button; break;
      case Effect::kLeftTrigger: triggers[0] = kFullTrigger; break;
      case Effect::kRightTrigger: triggers[1] = kFullTrigger; break;
      // Opposite keys cancel out: A and D together give -1 + 1 = 0.
      case Effect::kStick: axes[input.axis] += input.direction; break;
    }
  }
  int16_t thumbs[4];
  // Two keys bound to the same direction sum to 2, which is clamped to 1 and gives one full tilt.
  for (int axis = 0; axis < 4; ++axis) thumbs[axis] = int16_t(std::clamp(axes[axis], -1, 1) * kFullTilt);
  // A moving mouse replaces both right stick axes, including what the keys put there; without
  // movement the keys keep them.
  if (mnk_mouse.get() && (mouse_dx_ != 0 || mouse_dy_ != 0)) {
    thumbs[kMouseAxisX] = MouseTilt(mouse_dx_);
    // Moving the mouse up makes mouse_dy_ negative, and the sign change turns that into a
    // positive, upward tilt.
    thumbs[kMouseAxisY] = MouseTilt(-mouse_dy_);
  }
  // Each read uses up the movement, so the stick returns to the keys' position once the mouse
  // rests.
  mouse_dx_ = mouse_dy_ = 0;
  state->packet_number = ++packet_number_;
  state->gamepad.buttons = buttons;
  state->gamepad.left_trigger = triggers[0];
  state->gamepad.right_trigger = triggers[1];
  state->gamepad.thumb_lx = thumbs[0];
  state->gamepad.thumb_ly = thumbs[1];
  state->gamepad.thumb_rx = thumbs[2];
  state->gamepad.thumb_ry = thumbs[3];
  return kResultSuccess;
}

uint32_t KeyboardDriver::GetDeviceCapabilities(uint32_t device_id, uint32_t, X_INPUT_CAPABILITIES* capabilities) {
  if (device_id != kKeyboardDeviceId) return kResultDeviceNotConnected;
  if (!capabilities) return kResultSuccess;
  *capabilities = X_INPUT_CAPABILITIES{};
  capabilities->type = kDeviceTypeGamepad;
  capabilities->sub_type = kDeviceSubTypeGamepad;
  capabilities->gamepad.buttons = 0xFFFF;
  capabilities->gamepad.left_trigger = 0xFF;
  capabilities->gamepad.right_trigger = 0xFF;
  return kResultSuccess;
}

uint32_t KeyboardDriver::SetDeviceVibration(uint32_t device_id, X_INPUT_VIBRATION*) {
  // The request is accepted and has no effect.
  return device_id == kKeyboardDeviceId ? kResultSuccess : kResultDeviceNotConnected;
}

uint32_t KeyboardDriver::GetDeviceKeystroke(uint32_t device_id, uint32_t, X_INPUT_KEYSTROKE*) {
  // Key presses reach callers through GetDeviceState alone; this queue is always empty.
  return device_id == kKeyboardDeviceId ? kResultEmpty : kResultDeviceNotConnected;
}

}  // namespace orvix::input
