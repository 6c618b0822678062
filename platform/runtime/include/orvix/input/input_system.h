// The runtime's input system: the window it reads, the gate that decides when the title may
// read input, the drivers that present devices and the assignment of devices to users. The
// title's input calls read a user's devices merged into one controller.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "orvix/input/input_driver.h"
#include "orvix/input/input_types.h"
#include "orvix/system/input_system.h"

namespace orvix::input {

class InputSystem : public system::IInputSystem {
 public:
  InputSystem() = default;
  ~InputSystem() override = default;

  void AttachWindow(ui::Window* window) override;
  ui::Window* window() const;
  void SetActiveCallback(std::function<bool()> is_active) override;
  bool IsActive() const override;

  // Takes the driver and sets it up (one whose set-up fails is dropped, logged); its devices join.
  void AddDriver(std::unique_ptr<InputDriver> driver);
  // Which devices drive which user; without one, a device drives the user of its user index
  // (player 1 for a player-one device).
  void SetDeviceAssignment(std::unique_ptr<DeviceAssignment> assignment);
  // Lists the drivers' devices again and tells the assignment.
  void RefreshDevices();
  std::vector<DeviceInfo> devices() const;

  // The title's calls for a user (0 to 3), any thread. The user's devices merge into one
  // controller: buttons add up, each trigger and stick axis takes the value farthest from rest,
  // packet numbers add up. While the title's input is held back (IsActive false) a device that
  // needs focus stays connected with nothing pressed. kResultDeviceNotConnected when no device of
  // the user answers.
  uint32_t GetState(uint32_t user_index, X_INPUT_STATE* state);
  uint32_t GetCapabilities(uint32_t user_index, uint32_t flags, X_INPUT_CAPABILITIES* capabilities);
  uint32_t SetVibration(uint32_t user_index, X_INPUT_VIBRATION* vibration);
  uint32_t GetKeystroke(uint32_t user_index, uint32_t flags, X_INPUT_KEYSTROKE* keystroke);
  // GetState for the runtime's own dialogs, which are drawn while the title's input is held back.
  uint32_t GetStateForUI(uint32_t user_index, X_INPUT_STATE* state);

 private:
  struct Device {
    DeviceInfo info;
    InputDriver* driver;
  };
  uint32_t ReadState(uint32_t user_index, X_INPUT_STATE* state, bool title_gate);
  // devices_mutex_ is held for these.
  void RefreshDevicesLocked();
  std::vector<const Device*> DevicesForUserLocked(uint32_t user_index);

  mutable std::mutex mutex_;
  ui::Window* window_ = nullptr;
  std::function<bool()> is_active_;

  mutable std::mutex devices_mutex_;  // taken after mutex_ where both are
  std::vector<std::unique_ptr<InputDriver>> drivers_;
  std::unique_ptr<DeviceAssignment> assignment_;
  std::vector<Device> devices_;
  std::vector<uint32_t> user_device_ids_;  // scratch of DevicesForUserLocked
};

// The input system of a title; with_window tells whether the program has a window.
std::unique_ptr<system::IInputSystem> CreateDefaultInputSystem(bool with_window);

}  // namespace orvix::input
