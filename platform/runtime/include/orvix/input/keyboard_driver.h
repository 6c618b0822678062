// The keyboard (and, with `mnk_mouse`, the mouse as the right stick) as player 1's controller.
// Each controller input is a setting `keybind_<input>` holding one or more keys separated by
// commas, a key optionally with "Shift+" ("Semicolon,Space", "Shift+Up"); while Shift is held, a
// key bound with Shift takes the place of the same key bound without it.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "orvix/input/input_driver.h"
#include "orvix/ui/ui_event.h"
#include "orvix/ui/window.h"

namespace orvix::input {

// "KBMS" as a big-endian word.
inline constexpr uint32_t kKeyboardDeviceId = 0x4B424D53;
// Mouse motion of this many pixels between two reads tilts the stick fully.
inline constexpr float kMouseFullTiltPixels = 24.0f;

class KeyboardDriver final : public InputDriver, public ui::WindowInputListener {
 public:
  KeyboardDriver();
  ~KeyboardDriver() override;

  uint32_t Setup() override;
  void EnumerateDevices(std::vector<DeviceInfo>& devices) override;
  uint32_t GetDeviceState(uint32_t device_id, X_INPUT_STATE* state) override;
  uint32_t GetDeviceCapabilities(uint32_t device_id, uint32_t flags, X_INPUT_CAPABILITIES* capabilities) override;
  uint32_t SetDeviceVibration(uint32_t device_id, X_INPUT_VIBRATION* vibration) override;
  uint32_t GetDeviceKeystroke(uint32_t device_id, uint32_t flags, X_INPUT_KEYSTROKE* keystroke) override;
  void OnWindowAvailable(ui::Window* window) override;

  void OnKeyDown(ui::KeyEvent& event) override;
  void OnKeyUp(ui::KeyEvent& event) override;
  void OnMouseMove(ui::MouseEvent& event) override;

 private:
  struct Binding {
    ui::KeyChord chord;
    size_t input;  // index into the driver's input table
  };
  void ParseBindingsLocked();

  std::mutex mutex_;
  ui::Window* window_ = nullptr;  // UI thread
  std::vector<ui::VirtualKey> held_;
  bool shift_held_ = false;
  std::vector<Binding> bindings_;
  bool bindings_stale_ = true;
  bool have_mouse_position_ = false;
  int32_t mouse_x_ = 0, mouse_y_ = 0;
  float mouse_dx_ = 0, mouse_dy_ = 0;  // motion since the last read
  uint32_t packet_number_ = 0;
  std::vector<uint64_t> change_callbacks_;
};

}  // namespace orvix::input
