/*
 * Hands the attached window to the input drivers and tells callers whether input is active. The
 * factory at the end adds the keyboard driver only when a window is in use.
 */
#include "orvix/input/input_system.h"

#include "orvix/input/keyboard_driver.h"

namespace orvix::input {

void InputSystem::AttachWindow(ui::Window* window) {
  std::lock_guard lock(mutex_);
  window_ = window;
  // Held together with mutex_, so window() waits until the drivers have the new window.
  std::lock_guard devices_lock(devices_mutex_);
  for (const std::unique_ptr<InputDriver>& driver : drivers_) driver->OnWindowAvailable(window);
}

ui::Window* InputSystem::window() const {
  std::lock_guard lock(mutex_);
  return window_;
}

void InputSystem::SetActiveCallback(std::function<bool()> is_active) {
  std::lock_guard lock(mutex_);
  is_active_ = std::move(is_active);
}

bool InputSystem::IsActive() const {
  std::function<bool()> is_active;
  {
    // Copied out so the callback runs unlocked.
    std::lock_guard lock(mutex_);
    is_active = is_active_;
  }
  return !is_active || is_active();
}

std::unique_ptr<system::IInputSystem> CreateDefaultInputSystem(bool with_window) {
  auto input = std::make_unique<InputSystem>();
  if (with_window) input->AddDriver(std::make_unique<KeyboardDriver>());
  return input;
}

}  // namespace orvix::input
